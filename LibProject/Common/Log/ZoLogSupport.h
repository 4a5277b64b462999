// Pieces the loggers share: where their settings are, and writing a line in one piece.
#pragma once

#include <string>
#include <string_view>

namespace zolog {

// What an integer key reads as when it is absent (or empty).
inline constexpr int kMissing = 0x7FFFFFFF;

// The module's folder (the file of the module held in g_hInstance), without a trailing "/".
std::string ModuleFolder();
// The module's file name without folder and extension: the section of ZoLog.ini and the name of
// the default log file.
std::string ModuleName();
// ZoLog.ini in the module's folder.
std::string SettingsPath();

// The integer key of the module's section, or `defaultValue`.
int ReadInt(const std::string& settings, const char* key, int defaultValue);

// Writes the whole text, retrying after interruptions and short writes. False on failure.
bool WriteAll(int fd, std::string_view text);

// Opens the log file for appending (created, mode 0666 less the umask, when missing): without
// blocking, regular files only, and under the output rules of Platform/ProtectedLinks.h (no link
// of another user, no file another user planted in a shared sticky folder). The descriptor, or -1
// with the reason (naming the file) in `reason`; `refused` (optional) tells whether those rules
// refused it, rather than the file failing to open.
int OpenForAppend(const std::string& path, std::string* reason = nullptr, bool* refused = nullptr);

// Opens the file as above, writes the text in one write and closes it. False, with the reason,
// when the file cannot be opened or written.
bool AppendToFile(const std::string& path, std::string_view text, std::string* reason = nullptr,
                  bool* refused = nullptr);

// One "Warning: " line on standard error: the logger's own trouble, said where a person sees it.
void Warn(std::string_view text);
// One "Error: " line on standard error, and the text kept for RefusedLogFile: a log file the
// output rules refused is another user's doing, which the run must not pass over.
void RefuseLogFile(std::string_view text);
// The last log file this process refused under the output rules; empty when none was.
std::string RefusedLogFile();

} // namespace zolog
