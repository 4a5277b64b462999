#include "Common/ObjFile/I_StampSource.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace {

class C_SystemStampSource final : public I_StampSource {
public:
    std::chrono::system_clock::time_point Now() const override { return std::chrono::system_clock::now(); }

    std::string UserName() const override {
        // The account of the effective user, as the logon name is on the original system; the
        // environment only when the account database has no entry (e.g. in a bare container).
        long bufferSize = ::sysconf(_SC_GETPW_R_SIZE_MAX);
        std::vector<char> buffer(bufferSize > 0 ? static_cast<size_t>(bufferSize) : 16384);
        passwd entry{};
        passwd* found = nullptr;
        if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
            found != nullptr && found->pw_name != nullptr) {
            return found->pw_name;
        }
        for (const char* name : {"USER", "LOGNAME"}) {
            if (const char* value = std::getenv(name); value != nullptr && *value != '\0') {
                return value;
            }
        }
        return {};
    }
};

} // namespace

const I_StampSource& SystemStampSource() {
    static const C_SystemStampSource source;
    return source;
}
