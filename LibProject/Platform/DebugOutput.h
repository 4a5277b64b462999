// Debugger output: texts go to a hook that the logger installs; until then they vanish.
#pragma once

#include <functional>
#include <string_view>

namespace platform {

using DebugOutputHook = std::function<void(std::string_view)>;

// Installs the receiver of debugger output (an empty hook silences it again).
void SetDebugOutputHook(DebugOutputHook hook);

} // namespace platform

void OutputDebugStringA(const char* text);
