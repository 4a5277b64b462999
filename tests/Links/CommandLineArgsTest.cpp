/*
 * Feeds SplitCommandLine a table of command lines and compares the arguments it returns, covering
 * blanks, quotes, backslashes and the separate rules for the program name.
 */
#include "Links/CommandLineArgs.h"

#include <gtest/gtest.h>

namespace {

struct SplitCase {
    const char* line;
    std::vector<std::string> args;
};

} // namespace

TEST(SplitCommandLine, CutsAsAWindowsProgramsRuntimeDoes) {
    // Before a quote, two backslashes make one and an odd one left over makes the quote literal:
    // three and a quote give one backslash and a quote character. Without a quote after them they
    // stay as written. Inside quotes, a doubled quote gives one quote character and the quoted
    // part goes on, so blanks after it still belong to the argument.
    const SplitCase cases[] = {
        {"", {}},
        {" \t ", {}},
        {"tool -l", {"tool", "-l"}},
        {"  tool\t a  \t", {"tool", "a"}},
        // The tools' own command lines.
        {R"("/a b/ZoLink.exe" -w APROM "/x y/f.bin")", {"/a b/ZoLink.exe", "-w", "APROM", "/x y/f.bin"}},
        {R"(tool /Console /Device:7 /ObjBinFile:"/a b/c.bin" /Option:ep /Auto)",
         {"tool", "/Console", "/Device:7", "/ObjBinFile:/a b/c.bin", "/Option:ep", "/Auto"}},
        {R"("unz" x "/p/a.zip" -o"/d e" -p730264 -y)", {"unz", "x", "/p/a.zip", "-o/d e", "-p730264", "-y"}},
        // Empty arguments and quotes inside quotes.
        {R"(tool "" end)", {"tool", "", "end"}},
        {R"(tool "a""b")", {"tool", "a\"b"}},
        {R"(tool a"b"" c d)", {"tool", "ab\" c d"}},
        {R"(tool "unterminated  blank)", {"tool", "unterminated  blank"}},
        // Backslashes count only before a quote.
        {R"(tool a\b c\\d e\)", {"tool", R"(a\b)", R"(c\\d)", R"(e\)"}},
        {R"(tool a\"b)", {"tool", "a\"b"}},
        {R"(tool a\\"b c")", {"tool", R"(a\b c)"}},
        {R"(tool a\\\"b)", {"tool", R"(a\"b)"}},
        {R"(tool "\\")", {"tool", R"(\)"}},
        // The program name: quotes group, backslashes stay.
        {R"("C:\Tools\x.exe" -l)", {R"(C:\Tools\x.exe)", "-l"}},
        {R"(C:\a"b c"\x.exe y)", {R"(C:\ab c\x.exe)", "y"}},
        {R"(C:\dir\"x" y)", {R"(C:\dir\x)", "y"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SplitCommandLine(c.line), c.args) << "line: " << c.line;
    }
}
