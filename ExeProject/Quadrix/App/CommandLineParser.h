// The command line of a console run: each option is checked, its value taken into the
// command-line record (g_GlobalSetting.CommandParam) or the settings record, and what was
// understood is printed. Options are "/Name" or "/Name:value" ("-" may stand for "/", "=" for
// ":"); names compare without regard to case.
#pragma once

#include "Settings/sChipInfo.h"

#include <span>
#include <string>
#include <string_view>

// `argv` is the program's argument vector, the program name first. With no argument after the
// name nothing changes (a window run) and the result is 1. Otherwise the run is a console run:
// the operation flags are cleared, the record is reset, /LogToFile is taken first, then every
// other option in order until one fails. 1 to go on; 0 after an error line, and the program ends.
int ParseCommandLine(std::span<const std::string> argv);

// True when an argument asks for the program's version ("--version", "-version" or "/Version",
// any case) and none asks for an operation: the answer of every comparable tool, before settings
// or boxes are looked at. Beside an operation it is false, and ParseCommandLine refuses the pair
// with an error line (as it refuses /Help beside an operation).
bool AsksForVersion(std::span<const std::string> argv);
// "Flashpress <version>", the version of this build.
std::string VersionText();

// Takes one option by its id with the text after its separator. 1 when taken; 0 after an error
// line.
int HandleOption(int id, std::string_view value);

// Resets the command-line record to its defaults, closing the console output file.
void ResetCommandParam();

// True when every character is a decimal digit (also for the empty text).
bool IsDigitString(std::string_view text);

// True when the folder exists or could be made, missing folders above it first. "\" is taken as
// "/"; a path without a separator fails, and so does one through another user's link (the link
// rule of Platform/ProtectedLinks.h), before anything is made.
bool CreateFolderPath(std::string_view path);

// True for the chips programmed in circuit (by their series code).
bool IsIcpChip(const sChipInfo& chipInfo);
