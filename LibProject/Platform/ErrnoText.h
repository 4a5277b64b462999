// The system's text for an errno value, for error messages that name what failed and why.
#pragma once

#include <string>
#include <system_error>

namespace platform {

inline std::string ErrnoText(int error) {
    return std::generic_category().message(error);
}

} // namespace platform
