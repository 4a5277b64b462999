#include "Sim/CommandLog.h"

#include "Platform/WholeFile.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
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

TEST(CommandLog, WritersThatEachStayBelowTheCapStillCutTheLogTheyShare) {
    // Two writers (two processes), each with half the lines: neither one's own lines pass the
    // cap, together they pass it four times over.
    testsupport::TempDir folder;
    constexpr uint64_t kCap = 64 * 1024;
    sim::CommandLog first(folder.Path().string(), kCap);
    sim::CommandLog second(folder.Path().string(), kCap);
    const std::string path = folder / sim::CommandLog::kFileName;
    uint64_t largest = 0;
    for (int i = 0; i < 12000; ++i) {
        (i % 2 == 0 ? first : second).Write(NoteOf(i));
        largest = std::max<uint64_t>(largest, std::filesystem::file_size(path));
    }
    // Each writer looks at the size at least once per sixteenth of the cap it appended.
    EXPECT_LE(largest, kCap + 2 * (kCap / 16) + 32);
    std::string text;
    ASSERT_EQ(platform::ReadWholeFile(path, text), platform::ReadStatus::Ok);
    EXPECT_EQ(text.rfind("Box note line ", 0), 0u);
    EXPECT_EQ(text.substr(text.size() - NoteOf(11999).size() - 1), NoteOf(11999) + "\n");
}

} // namespace
