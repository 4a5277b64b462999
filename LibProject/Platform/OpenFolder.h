// Shows a folder in the desktop's file manager: "xdg-open" with the folder, started as a child
// process of its own (an argument vector, never a shell) and not waited for by the caller.
#pragma once

#include <string>

namespace platform {

// True when the opener was started. False with a text naming the folder and why (no folder at
// the path, no "xdg-open" on the PATH, the start failed).
bool OpenFolder(const std::string& folder, std::string* error = nullptr);

} // namespace platform
