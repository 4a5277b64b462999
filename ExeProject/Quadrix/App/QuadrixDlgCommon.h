// What the main window's files share: the numbers of the file rows, the object-file test and
// the trace of the window's steps in the program's log.
#pragma once

#include <string>

namespace quadrixdlg {

constexpr int kRowAPROM = 1;
constexpr int kRowLDROM = 2;
constexpr int kRowSPIFlash = 3;
constexpr int kRowDataFlash = 4;

// An ".obj" file (any case).
bool HasObjExtension(const std::string& path);
// A step of the window, logged at level 5.
void Trace(const char* text);

} // namespace quadrixdlg
