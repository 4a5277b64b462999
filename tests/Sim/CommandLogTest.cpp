#include "Sim/CommandLog.h"

#include "Platform/WholeFile.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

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

// Four processes append at once to a log that is cut while they do: every line stays
// whole, and of each writer's lines the log keeps an unbroken run in the order written (a cut
// that raced an append would lose a line in the middle of it, or put it before older ones).
TEST(CommandLog, WritersInSeveralProcessesKeepWholeLinesInOrderAcrossCuts) {
    // Large enough that a cut (copying half of it) takes a while: the other writers append
    // meanwhile. The log passes the cap once or twice, so what was appended around the cuts is
    // what the log keeps.
    constexpr uint64_t kCap = 1 << 20;
    constexpr int kLines = 25000;
    const std::vector<std::string> names = {"A", "B", "C", "D"};
    // A cut meets another writer's line only when the writers run at once: a few rounds make sure
    // of it on a busy machine.
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        testsupport::TempDir folder;
        // The writers start together, so their lines and cuts meet.
        int start[2];
        ASSERT_EQ(::pipe(start), 0);
        std::vector<pid_t> writers;
        for (const std::string& name : names) {
            const pid_t child = ::fork();
            if (child == 0) {
                ::close(start[1]);
                char byte = 0;
                (void)!::read(start[0], &byte, 1);
                int code = 0;
                try {
                    sim::CommandLog log(folder.Path().string(), kCap);
                    for (int i = 0; i < kLines; ++i) {
                        log.Write(name + " note " + std::to_string(i));
                    }
                } catch (...) {
                    code = 1;
                }
                ::_exit(code);
            }
            ASSERT_GT(child, 0);
            writers.push_back(child);
        }
        ::close(start[0]);
        ::close(start[1]);
        for (const pid_t writer : writers) {
            int status = 0;
            ASSERT_EQ(::waitpid(writer, &status, 0), writer);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        std::string text;
        ASSERT_EQ(platform::ReadWholeFile(folder / sim::CommandLog::kFileName, text),
                  platform::ReadStatus::Ok);
        // Each writer looks at the size at least once per sixteenth of the cap it appended.
        EXPECT_LE(text.size(), kCap + 4 * (kCap / 16) + 64);
        std::map<std::string, int> last;
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream words(line);
            std::string box;
            std::string note;
            int number = -1;
            ASSERT_TRUE(words >> box >> note >> number && note == "note" && words.eof()) << line;
            if (const auto it = last.find(box); it != last.end()) {
                ASSERT_EQ(number, it->second + 1) << "after " << box << " note " << it->second;
            }
            last[box] = number;
        }
        for (const std::string& name : names) {
            if (last.count(name) != 0) {
                EXPECT_EQ(last[name], kLines - 1) << name;
            }
        }
        EXPECT_FALSE(last.empty());
    }
}

} // namespace
