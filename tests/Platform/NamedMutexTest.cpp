/*
 * Tests a named lock that excludes other processes as well as other threads, and that its owning
 * thread may take repeatedly. The fixture points the run-time folder at a temporary one, so locks
 * taken here do not meet those of other runs. Helper processes play the other side: one kind tries
 * a lock and reports the outcome, another holds a lock until its input is closed or it is killed.
 * A helper's "locked" line must be read before the test relies on the lock being taken.
 */
#include "Platform/NamedMutex.h"
#include "Platform/RuntimeDirectory.h"

#include "HelperProcess.h"
#include "ScopedEnvironment.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace platform;
using namespace std::chrono_literals;
using testsupport::HelperProcess;
using testsupport::RunHelper;
using testsupport::ScopedEnvironment;
using testsupport::TempDir;

namespace {

// Each test gets a run-time folder of its own, inherited by the helper processes it starts.
class NamedMutexTest : public ::testing::Test {
protected:
    void SetUp() override { m_env.Set(RuntimeDirectory::kOverrideVariable, m_temp / "run"); }

    // What another process gets when it tries the lock for `milliseconds`: "acquired" or
    // "timedout", with the time it waited in *waited.
    static std::string OtherProcessTries(const std::string& name, int milliseconds, long* waited = nullptr) {
        const auto lines = RunHelper({"trylock", name, std::to_string(milliseconds)});
        if (lines.size() != 1) {
            return "no answer";
        }
        // The helper answers with a word and a number, as in "timedout 300": the word is returned
        // and the number goes to *waited. Without a space, substr(0, npos) returns the whole line
        // and *waited keeps its value.
        const auto space = lines[0].find(' ');
        if (waited != nullptr && space != std::string::npos) {
            *waited = std::stol(lines[0].substr(space + 1));
        }
        return lines[0].substr(0, space);
    }

    // Members are destroyed in reverse order, so m_env goes before the folder its variable points
    // into.
    TempDir m_temp;
    ScopedEnvironment m_env;
};

long MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count());
}

} // namespace

TEST_F(NamedMutexTest, AnotherProcessTimesOutAfterItsWaitWhileTheLockIsHeld) {
    NamedMutex mutex("QuadrixK210");
    ASSERT_EQ(mutex.Lock(0ms), WaitResult::Acquired);

    long waited = 0;
    EXPECT_EQ(OtherProcessTries("QuadrixK210", 300, &waited), "timedout");
    // Only a lower bound is checked, because a loaded machine can stretch a wait but must not
    // shorten it.
    EXPECT_GE(waited, 300);
    EXPECT_EQ(OtherProcessTries("QuadrixOTP", 0), "acquired") << "another name is another lock";

    ASSERT_TRUE(mutex.Unlock());
    EXPECT_EQ(OtherProcessTries("QuadrixK210", 0), "acquired");
}

TEST_F(NamedMutexTest, WaitsForAnotherProcessAndGetsTheLockWhenItLetsGo) {
    HelperProcess holder({"lock", "K210TessaronICE"});
    ASSERT_EQ(holder.ReadLine(), "locked");

    NamedMutex mutex("K210TessaronICE");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(mutex.Lock(200ms), WaitResult::TimedOut);
    EXPECT_GE(MillisecondsSince(start), 200);
    EXPECT_FALSE(mutex.IsHeldByThisThread());

    // The main thread is about to block in Lock, so a second thread has to close the holder's
    // input. The 100 ms delay makes it likely that Lock is already waiting when the release comes.
    std::thread release([&] {
        std::this_thread::sleep_for(100ms);
        holder.CloseInput();
    });
    EXPECT_EQ(mutex.Lock(10s), WaitResult::Acquired);
    release.join();
    EXPECT_EQ(holder.Wait(), 0);
    EXPECT_TRUE(mutex.Unlock());
}

TEST_F(NamedMutexTest, SessionPrefixNamesTheSameLock) {
    NamedMutex mutex("Global\\Pellock");
    ASSERT_TRUE(mutex.TryLock());
    EXPECT_EQ(OtherProcessTries("Pellock", 0), "timedout");
    EXPECT_EQ(OtherProcessTries("Local\\Pellock", 0), "timedout");
    // The lock file's name is the part after the session prefix, which is why both prefixes and
    // the bare name meet in one file.
    EXPECT_EQ(mutex.LockFilePath(), m_temp / "run/Pellock.lock");
    mutex.Unlock();
}

TEST_F(NamedMutexTest, OwningThreadRelocksAndMustReleaseAsOftenAsItLocked) {
    NamedMutex page("KVD5WriterProcess");
    NamedMutex sameName("KVD5WriterProcess");
    ASSERT_EQ(page.Lock(0ms), WaitResult::Acquired);
    ASSERT_EQ(page.Lock(0ms), WaitResult::Acquired) << "relock through the same object";
    ASSERT_EQ(sameName.Lock(0ms), WaitResult::Acquired) << "relock through another object";

    // Holds are counted per name and thread, not per object: three locks through two objects need
    // three releases. After one release through each object, one hold is left and other processes
    // are still kept out.
    EXPECT_TRUE(page.Unlock());
    EXPECT_TRUE(sameName.Unlock());
    EXPECT_TRUE(page.IsHeldByThisThread());
    EXPECT_EQ(OtherProcessTries("KVD5WriterProcess", 0), "timedout") << "one hold is left";

    EXPECT_TRUE(page.Unlock());
    EXPECT_FALSE(page.IsHeldByThisThread());
    EXPECT_EQ(OtherProcessTries("KVD5WriterProcess", 0), "acquired");
    EXPECT_FALSE(page.Unlock()) << "more releases than locks";
}

// The second thread may use the very object the first one locked (a page's worker and its
// console path) or an object of its own with the same name.
class NamedMutexThreadTest : public NamedMutexTest, public ::testing::WithParamInterface<bool> {};

TEST_P(NamedMutexThreadTest, SecondThreadWaitsAsAnotherProcessWould) {
    const bool sharedObject = GetParam();
    NamedMutex mine("SonavelWriter");
    // With a shared object, other stays null and theirs refers to mine; otherwise theirs is a
    // second object with the same name.
    auto other = sharedObject ? nullptr : std::make_unique<NamedMutex>("SonavelWriter");
    NamedMutex& theirs = sharedObject ? mine : *other;

    ASSERT_EQ(mine.Lock(0ms), WaitResult::Acquired);
    // Joined at once, so this thread's timeout and refused release are over before the waiter
    // starts, and mine is still held.
    std::thread([&] {
        EXPECT_EQ(theirs.Lock(100ms), WaitResult::TimedOut);
        EXPECT_FALSE(theirs.Unlock()) << "a thread that does not hold it cannot release it";
    }).join();

    std::atomic<bool> acquired{false};
    std::thread waiter([&] {
        EXPECT_EQ(theirs.Lock(), WaitResult::Acquired);
        acquired = true;
        std::this_thread::sleep_for(50ms);
        EXPECT_TRUE(theirs.Unlock());
    });
    // Long enough for the waiter to reach Lock and wrongly get in, if the lock let it; acquired is
    // read before mine is released.
    std::this_thread::sleep_for(150ms);
    EXPECT_FALSE(acquired) << "the second thread went in while the first one held the lock";
    EXPECT_TRUE(mine.Unlock());
    waiter.join();
    EXPECT_TRUE(acquired);
    // The waiter was joined after its own release, so the lock is free again and the first thread
    // can retake it.
    EXPECT_EQ(mine.Lock(1s), WaitResult::Acquired);
    mine.Unlock();
}

INSTANTIATE_TEST_SUITE_P(SharedOrOwnObject, NamedMutexThreadTest, ::testing::Bool());

TEST_F(NamedMutexTest, ManyThreadsNeverHoldTogether) {
    std::vector<std::unique_ptr<NamedMutex>> mutexes;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each thread gets its own object with the same name, so exclusion has to come from the
        // name. The vector is filled before any thread starts, since growing it while threads read
        // it would be a data race.
        mutexes.push_back(std::make_unique<NamedMutex>("QuadrixSonavel1"));
    }
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 25; ++round) {
                NamedMutex::ScopedLock hold(*mutexes[t], 10s);
                // A failed ASSERT in a lambda returns from the lambda only: this thread stops its
                // rounds while the others go on.
                ASSERT_TRUE(hold);
                // The counter is raised only under the lock, so a value of 2 or more means that
                // two threads are inside together. The short sleep widens the window in which such
                // an overlap would show.
                if (++inside > 1) {
                    ++overlaps;
                }
                std::this_thread::sleep_for(200us);
                --inside;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(overlaps, 0);
}

TEST_F(NamedMutexTest, ScopedLockReleasesOnlyWhatItTook) {
    NamedMutex mutex("QuadrixSonavel2");
    HelperProcess holder({"lock", "QuadrixSonavel2"});
    ASSERT_EQ(holder.ReadLine(), "locked");
    {
        // The helper still holds the lock, so this guard times out, and its destructor has nothing
        // to release.
        NamedMutex::ScopedLock hold(mutex, 50ms);
        EXPECT_FALSE(hold);
        EXPECT_EQ(hold.Result(), WaitResult::TimedOut);
    }
    holder.CloseInput();
    ASSERT_EQ(holder.Wait(), 0);
    {
        NamedMutex::ScopedLock hold(mutex, 1s);
        ASSERT_TRUE(hold);
        EXPECT_EQ(OtherProcessTries("QuadrixSonavel2", 0), "timedout");
    }
    // The guard that did get the lock has left its scope, so another process can take it without
    // an explicit Unlock.
    EXPECT_EQ(OtherProcessTries("QuadrixSonavel2", 0), "acquired");
}

TEST_F(NamedMutexTest, KilledHolderLeavesTheLockFree) {
    HelperProcess holder({"lock", "QuadrixOTP"});
    ASSERT_EQ(holder.ReadLine(), "locked");
    NamedMutex mutex("QuadrixOTP");
    ASSERT_FALSE(mutex.TryLock());

    holder.Kill(SIGKILL);
    // Death by a signal is reported as the negative signal number, which tells it from the 0 of a
    // helper that ended normally.
    EXPECT_EQ(holder.Wait(), -SIGKILL);
    EXPECT_EQ(mutex.Lock(2000ms), WaitResult::Acquired);
    mutex.Unlock();
}

TEST_F(NamedMutexTest, StartedProgramDoesNotInheritTheLockFile) {
    NamedMutex mutex("QuadrixK210");
    ASSERT_TRUE(mutex.TryLock());
    // A descriptor opened without O_CLOEXEC shows that the check can see an inherited one.
    const std::string control = m_temp.Write("control", "x");
    const int inherited = ::open(control.c_str(), O_RDONLY);
    ASSERT_GE(inherited, 0);

    // The helper lists its open files while the mutex is held and the control descriptor is open;
    // closing either earlier would leave nothing to inherit.
    const auto open = RunHelper({"fds"});
    ::close(inherited);
    mutex.Unlock();
    EXPECT_NE(std::find(open.begin(), open.end(), control), open.end()) << "the check sees nothing";
    EXPECT_EQ(std::find(open.begin(), open.end(), mutex.LockFilePath()), open.end());
}

TEST_F(NamedMutexTest, NamesThatCannotBeLockFilesFail) {
    // An empty name, a prefix with nothing after it, and 300 characters, more than the 255 bytes
    // Linux file systems commonly allow in a file name.
    for (const std::string& name : {std::string(), std::string("Global\\"), std::string(300, 'x')}) {
        NamedMutex mutex(name);
        std::string error;
        EXPECT_EQ(mutex.Lock(0ms, &error), WaitResult::Failed) << name;
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(mutex.Unlock());
    }
}
