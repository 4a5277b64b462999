/*
 * Watches real files with CWatchFile and checks the lines it sends to a message target. StartWatch
 * reports from a thread of its own; a recorder gathers the messages, and the tests wait on a
 * condition over them instead of sleeping for a fixed time. Expected lines are built by LineFor
 * from the file's present state, so it must be called after the last change to the file. The later
 * tests count the threads of the process and the order of messages to show that a restart ends the
 * old watch before the new one begins.
 */
#include "Links/CWatchFile.h"

#include "Links/WholeFileHelpers.h"
#include "Platform/MessageTarget.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::Message;
using platform::MessageRecorder;
using testsupport::TempDir;

namespace {

// Upper limit for one wait, kept generous because a report depends on the watcher's polling and on
// the load of the machine.
constexpr auto kWait = 10000ms;

// The line the watcher shows for the file as it is now.
std::string LineFor(const std::string& path, const std::string& sums, const std::string& length) {
    struct stat status {};
    // EXPECT is used because a fatal ASSERT can only stand in a function that returns void.
    EXPECT_EQ(::stat(path.c_str(), &status), 0);
    std::tm local{};
    ::localtime_r(&status.st_mtim.tv_sec, &local);
    char time[64];
    // The time is shown to the minute, so two changes within one minute can be told apart only by
    // the sums or the length.
    std::strftime(time, sizeof time, "%Y/%m/%d %H:%M", &local);
    return std::string("Modify Time:") + time + "\tChecksum/CRC32:" + sums + "\tLength:" + length;
}

std::vector<std::string> Texts(const std::vector<Message>& messages) {
    std::vector<std::string> texts;
    for (const Message& message : messages) {
        texts.push_back(message.payload);
    }
    return texts;
}

bool HasText(const std::vector<Message>& messages, const std::string& text) {
    for (const Message& message : messages) {
        if (message.payload == text) {
            return true;
        }
    }
    return false;
}

// Counts exact matches, where HasText only tells whether there is one.
size_t CountText(const std::vector<Message>& messages, const std::string& text) {
    size_t count = 0;
    for (const Message& message : messages) {
        count += message.payload == text ? 1 : 0;
    }
    return count;
}

// Linux keeps one entry in this folder for each thread of the process. The figure covers the whole
// test program, so it means something only when compared with a count taken before.
size_t ThreadCount() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task")) {
        ++count;
    }
    return count;
}

// Ends the test program when a step that must not block does (a deadlock would otherwise only
// show as the suite's time-out).
class Watchdog {
public:
    // The thread sleeps until the destructor sets m_finished or the limit passes. wait_for returns
    // the value of the condition, so false means that time ran out with the guarded step still
    // going, and the program is aborted.
    explicit Watchdog(std::chrono::seconds limit)
        : m_thread([this, limit] {
              std::unique_lock guard(m_lock);
              if (!m_done.wait_for(guard, limit, [this] { return m_finished; })) {
                  std::fputs("watchdog: the watcher deadlocked\n", stderr);
                  std::abort();
              }
          }) {}
    ~Watchdog() {
        {
            // The flag is set under the lock, so the change cannot fall between the thread's test
            // of the condition and its going to sleep, where the notification would be lost.
            std::lock_guard guard(m_lock);
            m_finished = true;
        }
        m_done.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_done;
    bool m_finished = false;
    // Declared last, because members are built in this order: the thread starts at once and uses
    // the lock, the condition and the flag.
    std::thread m_thread;
};

// Checks, while each report is being handled, that wParam points at the report's text.
class CheckedRecorder {
public:
    // The pointer in wParam is compared while the message is being handled, and null is ruled out
    // before the text is read. Mismatches are counted instead of asserted here, and the test looks
    // at the count at the end.
    MessageRecorder recorder{[this](const Message& message) {
        const auto* text = reinterpret_cast<const char*>(message.wParam);
        if (message.id != CWatchFile::kReportMessage || text == nullptr || message.payload != text) {
            ++badReports;
        }
        return LRESULT{0};
    }};
    // Atomic because the handler may run on the watcher's thread while the test runs on its own.
    std::atomic<int> badReports{0};
};

} // namespace

TEST(CWatchFile, ReportsTimeSumsAndLengthAndFollowsChanges) {
    TempDir dir;
    const std::string path = dir.Write("image.bin", "abc");
    CheckedRecorder target;
    CWatchFile watcher(&target.recorder, 3);
    ASSERT_EQ(watcher.StartWatch(path), 1);

    // The first sum adds up the bytes: 97 + 98 + 99 = 294, shown as 0x0126. The second is the
    // CRC32 of "abc".
    const std::string first = LineFor(path, "0x0126/0x352441C2", "3");
    EXPECT_TRUE(target.recorder.WaitFor([&](const auto& m) { return HasText(m, first); }, kWait)) << first;

    // 292 bytes 0xFF and one 0x69 sum to 0x12345: only the last four digits show.
    const std::string bytes = std::string(292, '\xFF') + "\x69";
    dir.Write("image.bin", bytes);
    DWORD crc = 0;
    std::string text;
    ASSERT_EQ(GetFileCRC32(path, crc, text), 1);
    char sums[32];
    std::snprintf(sums, sizeof sums, "0x2345/0x%X", crc);
    const std::string second = LineFor(path, sums, "293");
    EXPECT_TRUE(target.recorder.WaitFor([&](const auto& m) { return HasText(m, second); }, kWait)) << second;

    dir.Write("image.bin", std::string(1234567, 'a'));
    EXPECT_TRUE(target.recorder.WaitFor(
        [&](const auto& m) { return !m.empty() && m.back().payload.ends_with("\tLength:1,234,567"); },
        kWait));

    // The number given to the constructor comes back as lParam with each report.
    for (const Message& message : target.recorder.Messages()) {
        EXPECT_EQ(message.lParam, 3);
    }
    EXPECT_EQ(target.badReports.load(), 0);
}

// Nothing but the bytes tells this rewrite: the same file, size and time. The sums are read at
// every poll.
TEST(CWatchFile, ARewriteInPlaceWithItsTimePutBackIsSeen) {
    TempDir dir;
    constexpr size_t kSize = 4096;
    const std::string path = dir.Write("image.bin", std::string(kSize, 'a'));
    // An hour in the past is set before the watch starts and again after the rewrite, so the
    // file's time is the same on both sides of the change.
    const auto past = fs::last_write_time(path) - 1h;
    fs::last_write_time(path, past);
    MessageRecorder target;
    CWatchFile watcher(&target, 1);
    ASSERT_EQ(watcher.StartWatch(path), 1);
    ASSERT_TRUE(target.WaitFor([](const auto& m) { return !m.empty(); }, kWait));

    {
        // Opening for both input and output does not cut the file, so the bytes are replaced in
        // place and the size stays at 4096.
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file << std::string(kSize, 'b');
    }
    fs::last_write_time(path, past);
    DWORD crc = 0;
    std::string text;
    ASSERT_EQ(GetFileCRC32(path, crc, text), 1);
    char sums[32];
    // 4096 times 'b' (0x62) is 0x62000, of which the last four digits are kept: 0x2000.
    std::snprintf(sums, sizeof sums, "0x%04X/0x%X", static_cast<unsigned>((kSize * 'b') & 0xFFFF), crc);
    const std::string line = LineFor(path, sums, "4,096");
    EXPECT_TRUE(target.WaitFor([&](const auto& m) { return HasText(m, line); }, kWait)) << line;
}

TEST(CWatchFile, AnEmptyFileShowsFail) {
    TempDir dir;
    const std::string path = dir.Write("empty.bin", "");
    MessageRecorder target;
    CWatchFile watcher(&target, 1);
    ASSERT_EQ(watcher.StartWatch(path), 1);
    // With no bytes to sum, the word Fail stands where the two sums would be, while the time and
    // the length 0 are still shown.
    const std::string line = LineFor(path, "Fail", "0");
    EXPECT_TRUE(target.WaitFor([&](const auto& m) { return HasText(m, line); }, kWait)) << line;
}

TEST(CWatchFile, AMissingFileIsReportedAndNotWatched) {
    TempDir dir;
    const std::string path = dir / "missing.obj";
    MessageRecorder target;
    // Taken before the watcher exists, so a thread started by its constructor would show up as
    // well.
    const size_t before = ThreadCount();
    {
        CWatchFile watcher(&target, 2);
        EXPECT_EQ(watcher.StartWatch(path), 0);
        // No watcher thread: nothing can look for the file, now or once it is there.
        EXPECT_EQ(ThreadCount(), before);
        dir.Write("missing.obj", "now here");
    }
    // Exactly one message is expected: no empty text precedes it, as there was no earlier watch to
    // clear, and no line follows for the file created afterwards.
    ASSERT_EQ(Texts(target.Messages()), std::vector<std::string>{"File " + path + " not found"});
    EXPECT_EQ(target.Messages()[0].lParam, 2);
}

TEST(CWatchFile, ADeletedFileIsReportedOnceUntilItsFolderChanges) {
    TempDir dir;
    const std::string path = dir.Write("image.bin", "abc");
    const std::string notFound = "File " + path + " not found";
    MessageRecorder target;
    CWatchFile watcher(&target, 1);
    ASSERT_EQ(watcher.StartWatch(path), 1);
    ASSERT_TRUE(target.WaitFor([](const auto& m) { return !m.empty(); }, kWait));

    fs::remove(path);
    ASSERT_TRUE(target.WaitFor([&](const auto& m) { return HasText(m, notFound); }, kWait));
    // A watcher of a file that stays, elsewhere, reports at once and then at every poll: its fourth
    // report comes three polls later, polls the first watcher let pass without a report.
    TempDir elsewhere;
    MessageRecorder polls;
    CWatchFile clock(&polls, 2);
    ASSERT_EQ(clock.StartWatch(elsewhere.Write("steady.bin", "abc")), 1);
    ASSERT_TRUE(polls.WaitFor([](const auto& m) { return m.size() >= 4; }, kWait));
    auto messages = target.Messages();
    EXPECT_EQ(CountText(messages, notFound), 1u);
    // The last message is still the missing report, so no line of the deleted file came after it.
    EXPECT_EQ(messages.back().payload, notFound);

    // Something else changes in the folder. Writing it raises several events, and the watcher may
    // wake for a late one again, so the file can be reported missing more than once more.
    dir.Write("other.txt", "x");
    EXPECT_TRUE(target.WaitFor([&](const auto& m) { return CountText(m, notFound) >= 2; }, kWait));

    dir.Write("image.bin", "abc");
    const std::string line = LineFor(path, "0x0126/0x352441C2", "3");
    // The last message must be the new line, not just one of them: the wait lasts through late
    // missing reports until the returned file is shown.
    EXPECT_TRUE(target.WaitFor([&](const auto& m) { return m.back().payload == line; }, kWait)) << line;
}

TEST(CWatchFile, RestartingEndsTheOldWatchFirstInOneThread) {
    TempDir dir;
    const std::string a = dir.Write("a.bin", "abc");
    const std::string b = dir.Write("b.bin", "abcde");
    MessageRecorder target;
    CWatchFile watcher(&target, 1);
    const size_t before = ThreadCount();

    ASSERT_EQ(watcher.StartWatch(a), 1);
    ASSERT_TRUE(target.WaitFor([](const auto& m) { return !m.empty(); }, kWait));
    EXPECT_EQ(ThreadCount(), before + 1);
    // Starting on the same path again is a full restart too, with its own clear of the row.
    ASSERT_EQ(watcher.StartWatch(a), 1);
    EXPECT_EQ(ThreadCount(), before + 1) << "a second StartWatch must not leave a second thread";

    ASSERT_EQ(watcher.StartWatch(b), 1);
    EXPECT_EQ(ThreadCount(), before + 1);
    ASSERT_TRUE(target.WaitFor([](const auto& m) { return m.back().payload.ends_with("Length:5"); }, kWait));

    // Each restart clears the row once, and nothing about a file follows the clear of its watch.
    const auto texts = Texts(target.Messages());
    size_t clears = 0;
    size_t lastOfA = 0;
    size_t secondClear = 0;
    for (size_t i = 0; i < texts.size(); ++i) {
        // The counter goes up only for an empty text, and the index is kept when it reaches 2.
        // With the texts L3, "", L3, "", L5 the second clear is at 3 and the last line of a.bin at
        // 2, so the order holds.
        if (texts[i].empty() && ++clears == 2) {
            secondClear = i;
        }
        if (texts[i].ends_with("Length:3")) {
            lastOfA = i;
        }
    }
    EXPECT_EQ(clears, 2u);
    EXPECT_LT(lastOfA, secondClear);
}

TEST(CWatchFile, StartingOnAMissingFileEndsTheWatchOfTheOldOne) {
    TempDir dir;
    const std::string a = dir.Write("a.bin", "abc");
    const std::string missing = dir / "b.bin";
    MessageRecorder target;
    CWatchFile watcher(&target, 4);
    const size_t before = ThreadCount();
    ASSERT_EQ(watcher.StartWatch(a), 1);
    ASSERT_TRUE(target.WaitFor([](const auto& m) { return !m.empty(); }, kWait));

    EXPECT_EQ(watcher.StartWatch(missing), 0);
    // The old watch's thread is joined: no line of it can follow.
    EXPECT_EQ(ThreadCount(), before);
    const auto texts = Texts(target.Messages());
    // At least three texts: a line of the old file, the clear of its row and the report of the
    // missing one. The last two are checked by position, which fixes their order.
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(texts[texts.size() - 2], "");
    EXPECT_EQ(texts.back(), "File " + missing + " not found") << "the old file's lines must not come back";
}

TEST(CWatchFile, RestartAndDestructionOnTheTargetsOwnThreadDoNotDeadlock) {
    // Declared first and so destroyed last: the limit also covers the end of the watcher and of
    // the target, should the test leave early.
    const Watchdog watchdog(std::chrono::seconds(60));
    TempDir dir;
    const std::string a = dir.Write("a.bin", "abc");
    const std::string b = dir.Write("b.bin", "abcde");
    std::vector<std::string> handled;
    std::atomic<int> queued{0};
    platform::ThreadMessageTarget target([&](const Message& message) {
        handled.push_back(reinterpret_cast<const char*>(message.wParam)); // valid during the call
        return LRESULT{0};
    });
    // The wake-up only counts. Nothing is delivered by it, so the watcher's message stays queued
    // until this thread handles it.
    target.SetWakeup([&] { ++queued; });
    auto watcher = std::make_unique<CWatchFile>(&target, 1);

    ASSERT_EQ(watcher->StartWatch(a), 1);
    // The watcher now waits in its send until this thread delivers it.
    for (int slice = 0; slice < 1000 && queued.load() == 0; ++slice) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(queued.load(), 1);
    // StartWatch has to end the old thread, which is itself waiting for this thread. It can return
    // only if the waiting message is handled on the way, which is why the line of a.bin is found
    // before the clear.
    ASSERT_EQ(watcher->StartWatch(b), 1);
    ASSERT_GE(handled.size(), 2u);
    EXPECT_TRUE(handled.front().ends_with("Length:3"));
    EXPECT_EQ(handled.back(), "");

    const size_t afterRestart = handled.size();
    for (int slice = 0; slice < 1000 && queued.load() < 2; ++slice) {
        std::this_thread::sleep_for(10ms);
    }
    // The count is exactly 2, one for the first line of each file: the clear sent from this thread
    // was handled without a wake-up.
    ASSERT_EQ(queued.load(), 2);
    watcher.reset();
    // Destruction adds two messages in this order: the waiting line of b.bin, then the clear of
    // the row.
    ASSERT_EQ(handled.size(), afterRestart + 2);
    EXPECT_TRUE(handled[afterRestart].ends_with("Length:5"));
    EXPECT_EQ(handled.back(), "");
    EXPECT_EQ(target.Pump(), 0u) << "nothing may arrive after the watcher is gone";
}
