/*
 * Checks how the settings in ZoLog.ini decide where a logger's lines go: to the log file, to
 * standard error, to both or nowhere. In each test the settings are written before the logger is
 * created, and standard error is captured around the logger's whole life, so that output from its
 * construction counts too.
 */
#include "Common/Log/C_ZoMultiLogger.h"
#include "LogModule.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

#include <string>
#include <vector>

using namespace logtest;

TEST(ZoMultiLogger, TypeChoosesFileConsoleOrBoth) {
    const LogModule module;
    const std::vector<std::string> both = {"ERROR:one", "TRACE:two"};
    // Type works as a set of bits, 1 for the file and 2 for the console, and higher bits change
    // nothing: 5 is 4 + 1 and gives the file alone, 4 gives neither.
    const struct {
        const char* type;
        bool file;
        bool console;
    } cases[] = {
        {"Type=0\r\n", false, false}, {"Type=1\r\n", true, false},  {"Type=2\r\n", false, true},
        {"Type=3\r\n", true, true},   {"Type=4\r\n", false, false}, {"Type=5\r\n", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        std::filesystem::remove(module / "PlatformProbe.log");
        module.Settings(std::string("Level=5\r\n") + c.type);
        StderrCapture console;
        {
            C_ZoMultiLogger logger;
            logger.Log("%s", 1, "one");
            logger.Log("%s", 5, "two");
        }
        const std::string printed = console.Stop();
        EXPECT_EQ(Bodies(printed), c.console ? both : std::vector<std::string>{});
        // With the file sink off, the log must not even be created empty.
        EXPECT_EQ(module.Exists("PlatformProbe.log"), c.file);
        if (c.file) {
            EXPECT_EQ(Bodies(module.Read("PlatformProbe.log")), both);
        }
    }
}

TEST(ZoMultiLogger, WithoutSettingsLevelOrTypeNothingIsWrittenAnywhere) {
    const LogModule module;
    const struct {
        const char* name;
        const char* settings; // null: no ZoLog.ini at all
    } cases[] = {
        {"no ZoLog.ini", nullptr},
        {"no Level", "[PlatformProbe]\r\nType=3\r\nShowPID=1\r\n"},
        {"empty Level", "[PlatformProbe]\r\nLevel=\r\nType=3\r\n"},
        {"no Type", "[PlatformProbe]\r\nLevel=5\r\n"},
        {"another module's section", "[Flashpress]\r\nLevel=5\r\nType=3\r\n"},
        {"section with the extension", "[PlatformProbe.so]\r\nLevel=5\r\nType=3\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without settings, so the null case really has none.
        std::filesystem::remove(module / "ZoLog.ini");
        if (c.settings != nullptr) {
            module.SettingsText(c.settings);
        }
        StderrCapture console;
        {
            C_ZoMultiLogger logger;
            logger.Log("%s", 0, "nowhere");
            logger.LogAt("%s", 1, "a.cpp", 1, "nowhere");
        }
        EXPECT_EQ(console.Stop(), "");
        // Created lists whatever is in the folder besides the module and its settings, so a log
        // under an unexpected name would show up as well.
        EXPECT_EQ(module.Created(), std::vector<std::string>{});
    }
}

// Logger settings too large to be settings are not read at all (a gigabyte took minutes before
// the run started): nothing is logged, and one line says which file and why.
TEST(ZoMultiLogger, SettingsBeyondTheirBoundAreRefusedWithOneWarning) {
    const LogModule module;
    module.Settings("Level=5\r\nType=1\r\n");
    // Grows the file to 1 << 30 = 1073741824 bytes. Its start still holds valid settings that turn
    // the file log on, so a logger that read them would create the log checked for below.
    ASSERT_EQ(::truncate((module / "ZoLog.ini").c_str(), off_t{1} << 30), 0);
    StderrCapture console;
    {
        C_ZoMultiLogger logger;
        logger.Log("%s", 1, "one");
    }
    const std::string said = console.Stop();
    EXPECT_EQ(said.rfind("Warning: " + (module / "ZoLog.ini") + " is 1073741824 bytes, more than the ", 0), 0u)
        << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_FALSE(module.Exists("PlatformProbe.log"));
}
