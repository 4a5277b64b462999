// Number texts are read and written in the "C" locale whatever the process locale is: the GUI
// toolkit may switch LC_NUMERIC, and a decimal comma must never reach an INI file or a parser.
#pragma once

#include <locale.h>

namespace strings {

// The process-wide "C" locale object (created once, never changed).
locale_t ClassicLocale();

// Switches the calling thread to the "C" locale for its lifetime (other threads are untouched).
class ClassicLocaleScope {
public:
    ClassicLocaleScope();
    ~ClassicLocaleScope();
    ClassicLocaleScope(const ClassicLocaleScope&) = delete;
    ClassicLocaleScope& operator=(const ClassicLocaleScope&) = delete;

private:
    locale_t m_previous = nullptr;
};

} // namespace strings
