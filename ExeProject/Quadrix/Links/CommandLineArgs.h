// A tool's command line as one text, cut into the argument vector the tool receives: the
// rules a Windows program's C runtime applies to its command line, so quotes and blanks in
// the lines we build reach the tool as they were meant.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The whole line: the program name first (up to an unquoted blank or tab; quotes only group,
// backslashes are kept as they are), then the arguments as SplitCommandArguments cuts them.
// Blanks before the program name are skipped. An empty or blank line gives no vector.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

// Arguments only: separated by unquoted blanks and tabs; a double quote starts or ends a
// quoted stretch and is dropped; "" inside a quoted stretch is one literal quote; 2n
// backslashes before a quote give n backslashes (the quote then counts as above), 2n+1 give
// n backslashes and a literal quote; other backslashes are kept. "" alone is an empty argument.
std::vector<std::string> SplitCommandArguments(std::string_view arguments);

// True when SplitCommandArguments cuts `text` into exactly the one argument `expected`: what a
// caller checks before it puts a file or an id into a tool's command line, so the tool never gets
// a value cut in two or merged with the next argument.
bool IsSingleArgument(std::string_view text, std::string_view expected);
