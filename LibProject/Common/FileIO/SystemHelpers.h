// Resource message boxes, the running system's version text, and loading libraries and entry
// points with a readable error box.
#pragma once

#include "Common/Strings/C_CUString.h"
#include "Platform/DynamicLibrary.h"
#include "Platform/MessageTarget.h"
#include "Platform/WinTypes.h"

// Kinds of ShowResourceMessage that add an icon (and, for the first two, a prefix).
inline constexpr int kResMessageError = 2048;       // stop icon, prefix resource 2048
inline constexpr int kResMessageWarning = 2049;     // exclamation icon, prefix resource 2049
inline constexpr int kResMessageInformation = 2050; // information icon

// Shows the text resource `textId` formatted with the arguments (511 characters at most) in a
// message box captioned with the executable's path. Kinds 2048 and 2049 put the string resource
// of that number before the text ("Error: " when it does not exist). The style gets the icon of
// the kind. The first argument is not used. Returns the box's answer.
int ShowResourceMessage(int unused, int kind, UINT textId, UINT style, ...);

// The running system's version in the layout "<system> <machine> version <major>.<minor>
// <kernel version> (Build <kernel release>)\n", copied into `text` cut to `size` (terminated).
// The platform id is 2; major and minor come from the kernel release. Each out may be null.
// 1, or 0 when the version cannot be read.
int GetOSVersionText(DWORD* platformId, char* text, DWORD size, DWORD* major, DWORD* minor);

// The Windows folders do not exist here: nothing is found, `path` is emptied and the result is 0.
int FindWindowsTool(const char* fileName, C_CUString& path);

// Loads the library ("X.dll" is the file "X.so"; "\" is taken as "/"). On failure with `report`
// set, a box "Load '<path>' failed !\r\nError Code <code>: <loader's text>" captioned `caption`
// ("Load Dll Library" for null) over `owner`. The library, or null.
HLIBRARY LoadLibraryReport(const char* path, const char* caption, HWND owner, int report);

// The entry's address; null for a null module. On a missing entry with `report` set, a box
// "Get '<name>()' address from '<library file>' failed !\r\nError Code <code>: <loader's text>"
// captioned `caption` ("Get Procedure Address" for null) over `owner`.
FARPROC GetProcAddressReport(HLIBRARY module, const char* name, const char* caption, HWND owner, int report);
