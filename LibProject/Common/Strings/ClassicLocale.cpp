#include "Common/Strings/ClassicLocale.h"

namespace strings {

locale_t ClassicLocale() {
    // Kept for the life of the process on purpose: loggers format texts during static
    // destruction too, so the object must outlive every other static.
    static const locale_t classic = newlocale(LC_ALL_MASK, "C", nullptr);
    return classic;
}

ClassicLocaleScope::ClassicLocaleScope() {
    if (locale_t classic = ClassicLocale(); classic != nullptr) {
        m_previous = uselocale(classic);
    }
}

ClassicLocaleScope::~ClassicLocaleScope() {
    if (m_previous != nullptr) {
        uselocale(m_previous);
    }
}

} // namespace strings
