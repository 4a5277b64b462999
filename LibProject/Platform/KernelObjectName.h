// Names of named kernel objects (mutexes, shared memory) turned into names a Linux file system
// accepts. Shared by the named-lock and shared-memory stand-ins so both read a name alike.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// "Global\X" and "Local\X" both mean X: a user's processes share one namespace here, so the
// session prefixes carry nothing. Only one leading prefix is dropped, and case matters.
std::string_view StripKernelNamespace(std::string_view name);

// A file-name-safe spelling of a name: [A-Za-z0-9_.-] stay as they are, every other byte
// becomes %XX (so '/' never makes a path and '%' itself is escaped), and so does a leading
// '.' (no hidden files, no "." or ".."). Decoding is unique, so different names never meet.
std::string EscapeKernelObjectName(std::string_view name);

} // namespace platform
