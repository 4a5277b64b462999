/*
 * Checks what becomes of a single log line: whether its level lets it through, how it is laid out,
 * and what happens when the logger's lock is taken. The level and layout tests write ZoLog.ini
 * first and create the logger afterwards, then read the log file back. The lock test needs no
 * settings and uses a sink of its own that stays inside Write for two seconds.
 */
#include "Common/Log/C_ZoLogger.h"
#include "Common/Log/C_ZoMultiLogger.h"
#include "LogModule.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

using namespace logtest;
using namespace std::chrono_literals;

namespace {

// Gives the current local time in the form of a line's stamp, with the space that follows the
// bracket. strftime returns the length it wrote, which becomes the length of the string.
std::string StampNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char stamp[64];
    return std::string(stamp, std::strftime(stamp, sizeof stamp, "[%Y/%m/%d %H:%M:%S] ", &local));
}

// The precision pads with zeros to five digits, so 42 becomes "00042", while a longer id keeps all
// its digits.
std::string Pid() {
    char text[32];
    std::snprintf(text, sizeof text, "%.5d", static_cast<int>(::getpid()));
    return text;
}

} // namespace

TEST(ZoLogLevelName, SixNamedLevelsAndNoneBeyond) {
    const std::vector<const char*> names = {"FETAL", "ERROR", "WARNING", "INFO", "DEBUG", "TRACE"};
    for (int level = 0; level < 6; ++level) {
        EXPECT_STREQ(GetLevelName(level), names[static_cast<size_t>(level)]) << level;
    }
    // Outside 0 to 5 the result is null, not an empty string, so it must be checked before use as
    // text.
    EXPECT_EQ(GetLevelName(6), nullptr);
    EXPECT_EQ(GetLevelName(-1), nullptr);
}

TEST(ZoLoggerLine, ConfiguredLevelLetsThroughOnlyLevelsUpToIt) {
    const LogModule module;
    const struct {
        const char* level;
        std::vector<std::string> expected;
    } cases[] = {
        {"5",
         {"FETAL:line 0", "ERROR:line 1", "WARNING:line 2", "INFO:line 3", "DEBUG:line 4", "TRACE:line 5"}},
        {"3", {"FETAL:line 0", "ERROR:line 1", "WARNING:line 2", "INFO:line 3"}},
        {"0", {"FETAL:line 0"}},
        {"-1", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        // Without this the next case would also read the lines of the one before.
        std::filesystem::remove(module / "PlatformProbe.log");
        module.Settings(std::string("Level=") + c.level + "\r\nType=1\r\n");
        C_ZoMultiLogger logger;
        for (int level = 0; level <= 5; ++level) {
            // The first level is the line's own, the second fills the "%d".
            logger.Log("line %d", level, level);
        }
        EXPECT_EQ(Bodies(module.Read("PlatformProbe.log")), c.expected);
    }
}

TEST(ZoLoggerLine, LayoutOfLogAndLogAtLines) {
    const LogModule module;
    // Level 9 lets the unnamed levels 6 and 7 through, which are then shown as "Lv6" and "Lv7".
    module.Settings("Level=9\r\nShowPID=1\r\nType=1\r\n");
    C_ZoMultiLogger logger;
    // The clock may move to the next second while the lines are written, so a stamp may match the
    // time taken before or after them.
    const std::string before = StampNow();
    logger.LogAt("%s", 5, "src/Drv/C_WIce.cpp", 42, "C_WIce::GetIceInfo");
    logger.Log("%d%%", 7, 50);
    logger.Log("%s", 6, "first level without a name");
    logger.Log("%s", -1, "below the named levels");
    // Text from data stays as it is, % signs and all, since it only ever fills a "%s".
    logger.LogAt("%s", 1, "a.cpp", 7, "100% %s %n");
    const std::string after = StampNow();

    const auto lines = Lines(module.Read("PlatformProbe.log"));
    const std::string pid = "[PID_" + Pid() + "]";
    const std::vector<std::string> expected = {
        "TRACE:" + pid + "C_WIce::GetIceInfo(src/Drv/C_WIce.cpp:42)",
        "Lv7:" + pid + "50%",
        "Lv6:" + pid + "first level without a name",
        "Lv-1:" + pid + "below the named levels",
        "ERROR:" + pid + "100% %s %n(a.cpp:7)",
    };
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        EXPECT_TRUE(line.rfind(before, 0) == 0 || line.rfind(after, 0) == 0)
            << line << " is not stamped with the local time " << before;
        EXPECT_EQ(WithoutStamp(line), expected[i]);
    }
    EXPECT_GE(Pid().size(), 5u);
}

TEST(ZoLoggerLine, ProcessIdOnlyWhenShowPidIsOne) {
    const LogModule module;
    const struct {
        const char* setting;
        std::string expected;
    } cases[] = {
        {"", "INFO:text"},
        {"ShowPID=0\r\n", "INFO:text"},
        {"ShowPID=2\r\n", "INFO:text"},
        {"ShowPID=1\r\n", "INFO:[PID_" + Pid() + "]text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        std::filesystem::remove(module / "PlatformProbe.log");
        module.Settings(std::string("Level=5\r\nType=1\r\n") + c.setting);
        C_ZoMultiLogger logger;
        logger.Log("%s", 3, "text");
        EXPECT_EQ(Bodies(module.Read("PlatformProbe.log")), std::vector<std::string>{c.expected});
    }
}

namespace {

// A sink that keeps its lines and sits on the lock while it writes a line holding "slow".
class SlowSink : public C_ZoLogger {
public:
    // Runs with the logger's lock held, so the sleep here keeps other threads from logging. The
    // line is stored before the flag goes up.
    void Write(const char* line) override {
        const std::string text(line);
        {
            // This lock guards only the list and is let go before the sleep, so Lines need not
            // wait two seconds.
            std::lock_guard guard(m_linesLock);
            m_lines.push_back(text);
        }
        if (text.find("slow") != std::string::npos) {
            m_holding = true;
            std::this_thread::sleep_for(2s);
        }
    }
    bool Holding() const { return m_holding; }
    std::vector<std::string> Lines() {
        std::lock_guard guard(m_linesLock);
        return m_lines;
    }

private:
    // Written by the logging thread while the test's thread polls it, hence atomic; it stays true
    // once set.
    std::atomic<bool> m_holding{false};
    std::mutex m_linesLock;
    std::vector<std::string> m_lines;
};

} // namespace

TEST(ZoLoggerLock, LineThatCannotGetTheLockWithinHalfASecondVanishes) {
    SlowSink sink; // level 1, as every logger starts
    std::thread holder([&] { sink.Log("%s", 1, "slow"); });
    // Waits until "slow" is surely inside Write; otherwise "fast" could get the lock first and
    // would not be dropped.
    while (!sink.Holding()) {
        std::this_thread::sleep_for(1ms);
    }

    auto start = std::chrono::steady_clock::now();
    // Level 2 is above the starting level 1, so this line must be dropped before the lock is
    // tried.
    sink.Log("%s", 2, "filtered before the lock");
    const auto filtered = std::chrono::steady_clock::now() - start;

    start = std::chrono::steady_clock::now();
    sink.Log("%s", 1, "fast");
    const auto waited = std::chrono::steady_clock::now() - start;
    // The lock is free again once the holder has ended, so "after" gets through and shows that a
    // dropped line does no lasting harm.
    holder.join();
    sink.Log("%s", 1, "after");

    EXPECT_LT(filtered, 300ms) << "a suppressed line must not wait for the lock";
    EXPECT_GE(waited, 490ms);
    // The holder sleeps for 2 s, so a wait near 0.5 s means giving up, and one near 2 s means
    // waiting for the lock.
    EXPECT_LT(waited, 1700ms) << "the line waited for the holder instead of giving up";
    const auto lines = sink.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(WithoutStamp(lines[0]), "ERROR:slow\n");
    EXPECT_EQ(WithoutStamp(lines[1]), "ERROR:after\n");
}
