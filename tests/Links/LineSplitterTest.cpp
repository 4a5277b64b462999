#include "Links/CChildProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using Mode = CChildProcess::LineSplitter::Mode;

namespace {

struct LinesCase {
    std::string stream;
    std::vector<std::string> lines;
};

// Feeds the pieces one after the other, taking lines as they become known, then ends.
std::vector<std::string> Split(Mode mode, const std::vector<std::string>& pieces) {
    CChildProcess::LineSplitter splitter(mode);
    std::vector<std::string> lines;
    std::string line;
    for (const auto& piece : pieces) {
        splitter.Append(piece);
        while (splitter.Next(line)) {
            lines.push_back(line);
        }
    }
    splitter.MarkEnd();
    while (splitter.Next(line)) {
        lines.push_back(line);
    }
    return lines;
}

// The lines must not depend on how the stream arrives: whole, cut once anywhere, byte by byte.
void ExpectLines(Mode mode, const LinesCase& c) {
    SCOPED_TRACE(testing::PrintToString(c.stream));
    EXPECT_EQ(Split(mode, {c.stream}), c.lines);
    for (size_t cut = 0; cut <= c.stream.size(); ++cut) {
        EXPECT_EQ(Split(mode, {c.stream.substr(0, cut), c.stream.substr(cut)}), c.lines) << "cut at " << cut;
    }
    std::vector<std::string> bytes;
    for (char ch : c.stream) {
        bytes.emplace_back(1, ch);
    }
    EXPECT_EQ(Split(mode, bytes), c.lines) << "byte by byte";
}

} // namespace

TEST(LineSplitter, ToolOutputIsCutAtLineEndsAndBackspaceRuns) {
    const LinesCase cases[] = {
        {"", {}},
        {"12%\b\b\b\b13%\b\b\b\bDone\r\n", {"12%", "13%", "Done"}},
        {"first\nsecond\n", {"first", "second"}},
        {"first\r\nlast", {"first", "last"}},
        {"a\r\n\r\nb\r\n", {"a", "", "b"}},
        {"\r\n", {""}},
        // A run of returns and feeds other than "\r\n" ends one line, as the line pattern says.
        {"a\n\nb\n", {"a", "b"}},
        {"a\n\r\nb", {"a", "b"}},
        {"a\r\r\nb", {"a", "b"}},
        {"50%\r51%\r", {"50%", "51%"}},
        {"x\r", {"x"}},
        // Five backspaces: one run of four, the fifth starts the next line.
        {"\b\b\b\b\b", {"", "\b"}},
        {"ab\b\b\b\n", {"ab\b\b\b"}},
        // A lone feed before a "\r\n" ends its own line.
        {"one\ntwo\r\nthree\n", {"one", "two", "three"}},
    };
    for (const auto& c : cases) {
        ExpectLines(Mode::Tool, c);
    }
}

TEST(LineSplitter, PlainOutputIsCutAtLineEndsOnly) {
    const LinesCase cases[] = {
        {"", {}},
        {"one\ntwo\r\nthree", {"one", "two", "three"}},
        {"a\r\n\r\nb\n", {"a", "", "b"}},
        {"\n", {""}},
        {"a\rb\n", {"a\rb"}},
        {"12%\b\b\b\b13%\r\n", {"12%\b\b\b\b13%"}},
        {"last\r", {"last\r"}},
    };
    for (const auto& c : cases) {
        ExpectLines(Mode::Plain, c);
    }
}

TEST(LineSplitter, ClearForgetsTextAndAnEndedStream) {
    CChildProcess::LineSplitter splitter(Mode::Tool);
    std::string line;
    splitter.Append("half");
    splitter.MarkEnd();
    splitter.Clear();
    EXPECT_FALSE(splitter.Next(line));
    splitter.Append("new");
    EXPECT_FALSE(splitter.Next(line)) << "a cleared splitter waits for a line end again";
    splitter.Append("\r\n");
    ASSERT_TRUE(splitter.Next(line));
    EXPECT_EQ(line, "new");
}

// A tool's output costs its length, whatever its line ends: 4 MB without any, or 4 MB of short
// lines, arriving in the runners' 256-byte reads. Cut with quadratic cost, each took minutes.
TEST(LineSplitter, LongOutputIsSplitInLinearTime) {
    const std::string unbroken(4 << 20, 'x');
    std::string shortLines;
    size_t units = 0;
    for (; shortLines.size() < (4u << 20); ++units) {
        shortLines += "12%\b\b\b\bline\r\n";
    }
    const struct {
        const char* name;
        const std::string& stream;
        size_t lines;
    } cases[] = {{"no line ends", unbroken, 1}, {"short lines", shortLines, units * 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const Mode mode : {Mode::Tool, Mode::Plain}) {
            const auto started = std::chrono::steady_clock::now();
            CChildProcess::LineSplitter splitter(mode);
            std::string line;
            size_t lines = 0;
            size_t length = 0;
            for (size_t at = 0; at < c.stream.size(); at += 256) {
                splitter.Append(std::string_view(c.stream).substr(at, 256));
                for (; splitter.Next(line); ++lines) {
                    length += line.size();
                }
            }
            splitter.MarkEnd();
            for (; splitter.Next(line); ++lines) {
                length += line.size();
            }
            EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
            if (mode == Mode::Tool) {
                EXPECT_EQ(lines, c.lines);
            }
            EXPECT_GT(length, c.stream.size() / 3);
        }
    }
}
