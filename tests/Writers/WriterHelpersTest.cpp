/*
 * Covers two helpers: ConsolePrint, which sends a text to standard output or to a log file
 * according to the global command parameters, and QueryFileLength, which reports a file's size
 * through an output argument. The print tests set those parameters directly, capture standard
 * output around each call and read the log back from a temporary folder. Because the parameters
 * are shared by the whole process, the fixture resets them after each test.
 */
#include "Settings/ProgramHelpers.h"

#include "Settings/sGlobalSetting.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

using testsupport::ReadAll;
using testsupport::TempDir;

namespace {

class ConsolePrintTest : public ::testing::Test {
protected:
    void TearDown() override {
        // TearDown runs before m_dir is destroyed, so the log is closed before its folder goes
        // away.
        sCommandParam& param = g_GlobalSetting.CommandParam;
        param.Console = 0;
        param.LogToFile = 0;
        param.LogFile.reset();
    }

    // What ConsolePrint wrote to standard output.
    static std::string PrintToStdout(const std::string& text) {
        ::testing::internal::CaptureStdout();
        ConsolePrint(text);
        return ::testing::internal::GetCapturedStdout();
    }

    TempDir m_dir;
};

} // namespace

TEST_F(ConsolePrintTest, WindowModePrintsNothing) {
    EXPECT_EQ(PrintToStdout("Information:  Connected \r\n"), "");
}

TEST_F(ConsolePrintTest, ConsoleModePrintsTheTextAsItIs) {
    g_GlobalSetting.CommandParam.Console = 1;
    EXPECT_EQ(PrintToStdout("Information:  Connected \r\n"), "Information:  Connected \r\n");
    // The length 3 is given because the text holds a zero byte; output that treated it as a C
    // string would end after "a".
    EXPECT_EQ(PrintToStdout(std::string("a\0b", 3)), std::string("a\0b", 3));
}

TEST_F(ConsolePrintTest, RedirectionSendsEveryLineToTheFileInsteadOfStdout) {
    sCommandParam& param = g_GlobalSetting.CommandParam;
    const std::string path = m_dir / "out.log";
    param.Console = 1;
    param.LogFile.reset(std::fopen(path.c_str(), "wb"));
    ASSERT_TRUE(param.LogFile);
    param.LogToFile = 1;

    EXPECT_EQ(PrintToStdout("Progress:  10 % \r\n"), "");
    // Flushed at once: the file holds the line while it is still open.
    EXPECT_EQ(ReadAll(path), "Progress:  10 % \r\n");
    EXPECT_EQ(PrintToStdout("Error:  Open device fail \r\n"), "");
    EXPECT_EQ(ReadAll(path), "Progress:  10 % \r\nError:  Open device fail \r\n");
}

TEST_F(ConsolePrintTest, RedirectionWithoutAnOpenFileFallsBackToStdout) {
    sCommandParam& param = g_GlobalSetting.CommandParam;
    param.Console = 1;
    param.LogToFile = 1;
    EXPECT_EQ(PrintToStdout("Information:  x \r\n"), "Information:  x \r\n");

    // An open file that the option does not name yet: the line still goes to stdout.
    const std::string path = m_dir / "out.log";
    param.LogToFile = 0;
    param.LogFile.reset(std::fopen(path.c_str(), "wb"));
    EXPECT_EQ(PrintToStdout("Information:  y \r\n"), "Information:  y \r\n");
    EXPECT_EQ(ReadAll(path), "");
}

TEST(QueryFileLength, GivesTheLengthOfAnExistingFileOnly) {
    TempDir dir;
    const std::string path = dir.Write("a.bin", std::string(1234, 'x'));
    uint64_t length = 7;
    EXPECT_TRUE(QueryFileLength(path, length));
    EXPECT_EQ(length, 1234u);

    dir.Write("sub/empty.bin", "");
    // Backslashes must work as separators too, also mixed with the platform's own in one path.
    std::string backslashed = dir.Path().string() + "\\sub\\empty.bin";
    EXPECT_TRUE(QueryFileLength(backslashed, length));
    EXPECT_EQ(length, 0u);

    EXPECT_FALSE(QueryFileLength(dir / "missing.bin", length));
}

TEST(QueryFileLength, TellsLengthsPastFourGigabytes) {
    TempDir dir;
    const std::string path = dir / "large.bin";
    // 0x140000010 is 5 GiB plus 16 bytes; a length cut to 32 bits would come back as 0x40000010.
    std::filesystem::resize_file(dir.Write("large.bin", ""), 0x140000010ull); // sparse
    uint64_t length = 0;
    EXPECT_TRUE(QueryFileLength(path, length));
    EXPECT_EQ(length, 0x140000010ull);
}
