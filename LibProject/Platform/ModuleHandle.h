// Module identity: which file a piece of code was loaded from.
//
// Each deliverable (the program, each shared object) links its own copy of this code, so
// ThisModule() names the deliverable the call is compiled into. A null handle means "unset":
// paths then refer to the executable.
#pragma once

#include <string>

using HINSTANCE = const void*;
using HMODULE = HINSTANCE;

namespace platform {

// A handle for the module this function is linked into (an address inside it).
HINSTANCE ThisModule();

// Full path of the module's file with symbolic links resolved; the executable for a null
// handle or an address inside the main program. Empty when the module cannot be identified.
std::string ModuleFilePath(HINSTANCE module);

// Full path of the running executable (/proc/self/exe resolved).
std::string ExecutablePath();

// True when the handle is an address inside this very module.
bool IsThisModule(HINSTANCE module);

} // namespace platform

// Win32 shape: the module's file name into a caller buffer, cut to size-1 and terminated.
// Returns the number of characters copied (0 on failure).
uint32_t GetModuleFileNameA(HMODULE module, char* buffer, uint32_t size);
