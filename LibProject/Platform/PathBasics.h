// Path text rules every stand-in shares.
//
// The separator is "/". Files and settings written on the old system carry "\", so "\" is
// accepted wherever a path comes in and turned into "/". There are no drive letters: a path is
// rooted when it starts with "/". Case is kept and compared byte for byte (file names on Linux
// are case-sensitive).
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The path with every "\" turned into "/".
std::string ToSlashPath(std::string_view path);

// True when the path starts with a separator ("/" or "\").
bool IsRootedPath(std::string_view path);

// The path without the "/" at its end ("/" itself stays).
std::string WithoutTrailingSlashes(std::string_view path);

} // namespace platform
