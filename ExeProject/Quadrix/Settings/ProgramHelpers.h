// Services every layer of the program uses: console output, file length, the last system error,
// byte sums.
#pragma once

#include "Platform/WinTypes.h"

#include <cstdint>
#include <string_view>

// In console mode writes the text in one write and flushes it: to the console output file while
// /LogToFile redirects the output there, else to standard output. In every mode the text is then
// logged at level 3. Callers end their lines with "\r\n".
// A write to the console output file that fails is said on standard error (with the file and the
// system's reason) and recorded in the record's LogFileError; the run then fails.
void ConsolePrint(std::string_view text);

struct sCommandParam;
// Records a failed write or close of the console output file and says so on standard error.
void ReportLogFileError(sCommandParam& param, int error);

// What a console line starts with, by its kind; closing lines put the word "Terminated" after
// the prefix, and every line ends with kConsoleLineEnd.
inline constexpr const char* kConsoleInformation = "Information: ";
inline constexpr const char* kConsoleWarning = "Warning: ";
inline constexpr const char* kConsoleError = "Error: ";
inline constexpr const char* kConsoleProgress = "Progress: ";
inline constexpr const char* kConsoleTerminated = "Terminated";
inline constexpr const char* kConsoleLineEnd = "\r\n";

// A line of the system through ConsolePrint: prefix, blank, message, blank, line end.
void ConsolePrintLine(const char* prefix, std::string_view message);

// True with the file's length when a regular file (links followed) is at the path and opens for
// reading; false for anything else: nothing there, a folder, a pipe, FIFO, socket or device.
// "\" is taken as "/".
bool QueryFileLength(std::string_view path, uint64_t& length);

// Logs the system's text for the last error (errno) at level 1.
void PrintLastError();

// Sum of the bytes as unsigned values, modulo 65536; 0 for a count of 0 or less.
WORD GetByteSum16(const void* bytes, int64_t count);

// True when the text is exactly one backslash.
bool IsSingleBackslash(std::string_view text);
