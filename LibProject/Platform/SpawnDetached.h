// Starting a program beside ours: an argument vector (never a shell, so no text is read as shell
// syntax), a child process that runs on its own, reaped on a thread of its own so that the caller
// (the user-interface thread) never waits for it.
#pragma once

#include <string>
#include <vector>

namespace platform {

// True when the program started; false with a text naming the program and why. `arguments[0]`
// is the program, looked up on the PATH when it holds no "/".
bool SpawnDetached(const std::vector<std::string>& arguments, std::string* error = nullptr);

// The desktop's opener for a folder or a document: "xdg-open", or the program named by
// FLASHPRESS_OPENER, with the one path (made absolute, so it never reads as an option).
bool OpenWithDesktop(const std::string& path, std::string* error = nullptr);

} // namespace platform
