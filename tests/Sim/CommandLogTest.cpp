#include "Sim/CommandLog.h"

#include "Platform/WholeFile.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string NoteOf(int number) {
    return "Box note line " + std::to_string(number);
}

TEST(CommandLog, PastItsCapKeepsTheLatestWholeLines) {
    testsupport::TempDir folder;
    constexpr uint64_t kCap = 400;
    sim::CommandLog log(folder.Path().string(), kCap);
    for (int i = 0; i < 200; ++i) {
        log.Write(NoteOf(i));
    }
    std::string text;
    ASSERT_EQ(platform::ReadWholeFile(folder / sim::CommandLog::kFileName, text), platform::ReadStatus::Ok);
    EXPECT_LE(text.size(), kCap);
    EXPECT_GE(text.size(), kCap / 4);
    // The newest line is there, the text starts at a line's start and every line is whole.
    EXPECT_EQ(text.substr(text.size() - NoteOf(199).size() - 1), NoteOf(199) + "\n");
    EXPECT_EQ(text.rfind("Box note line ", 0), 0u) << text;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        EXPECT_EQ(text.compare(start, 14, "Box note line "), 0) << text.substr(start, end - start);
        start = end + 1;
    }
    // A second writer on the same file (another process) keeps appending after the cut.
    sim::CommandLog other(folder.Path().string(), kCap);
    other.Write(NoteOf(200));
    ASSERT_EQ(platform::ReadWholeFile(folder / sim::CommandLog::kFileName, text), platform::ReadStatus::Ok);
    EXPECT_EQ(text.substr(text.size() - NoteOf(200).size() - 2), "\n" + NoteOf(200) + "\n");
}

} // namespace
