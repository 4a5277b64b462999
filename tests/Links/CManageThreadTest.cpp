#include "Links/CManageThread.h"

#include "Platform/MessageTarget.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Waits until the condition holds; false after the time-out.
template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds timeout = 5000ms) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

size_t StackSizeOfThisThread() {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) {
        return 0;
    }
    size_t size = 0;
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
    return size;
}

} // namespace

TEST(CManageThread, StopWithoutAStartedThreadReturnsAtOnce) {
    CManageThread worker;
    EXPECT_EQ(worker.Stop(), 1);
    EXPECT_EQ(worker.IsRunning(), 0);
    EXPECT_EQ(worker.IsLoop(), 0);
}

TEST(CManageThread, RunsTheCallableOnceOnAThreadOfItsOwn) {
    CManageThread worker;
    std::atomic<int> calls{0};
    std::thread::id ranOn;
    worker.m_BoundFunction = [&] {
        ranOn = std::this_thread::get_id();
        ++calls;
    };
    ASSERT_EQ(worker.Start(), 1);
    EXPECT_EQ(worker.Stop(), 1);
    EXPECT_EQ(calls, 1);
    EXPECT_NE(ranOn, std::this_thread::get_id());
}

TEST(CManageThread, LoopedCallableRunsUntilStoppedAndNeverAfter) {
    CManageThread worker;
    std::atomic<int> calls{0};
    worker.m_BoundFunction = [&] { ++calls; };
    worker.SetLoop(1);
    ASSERT_EQ(worker.Start(), 1);
    ASSERT_TRUE(WaitUntil([&] { return calls >= 100; }));
    EXPECT_EQ(worker.Stop(), 1);
    EXPECT_EQ(worker.IsRunning(), 0);
    const int atStop = calls;
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(calls, atStop);
}

TEST(CManageThread, ClearingTheLoopFlagEndsTheLoopAfterThePass) {
    CManageThread worker;
    std::atomic<int> calls{0};
    worker.m_BoundFunction = [&] {
        if (++calls == 3) {
            worker.SetLoop(0);
        }
    };
    worker.SetLoop(1);
    ASSERT_EQ(worker.Start(), 1);
    ASSERT_TRUE(WaitUntil([&] { return calls >= 3; }));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(worker.IsRunning(), 1) << "the loop ended by itself, not through Stop";
    EXPECT_EQ(worker.Stop(), 1);
}

TEST(CManageThread, StartingAgainEndsTheFirstThreadBeforeTheSecond) {
    CManageThread worker;
    std::atomic<int> inside{0};
    std::atomic<int> mostInside{0};
    std::atomic<int> calls{0};
    std::atomic<int> threads{0};
    worker.m_BoundFunction = [&] {
        const int now = ++inside;
        mostInside = std::max(mostInside.load(), now);
        thread_local bool counted = false; // fresh on every new thread
        if (!counted) {
            counted = true;
            ++threads;
        }
        ++calls;
        std::this_thread::sleep_for(1ms);
        --inside;
    };
    worker.SetLoop(1);
    ASSERT_EQ(worker.Start(), 1);
    ASSERT_TRUE(WaitUntil([&] { return calls >= 3; }));
    ASSERT_EQ(worker.Start(), 1);
    const int afterRestart = calls;
    ASSERT_TRUE(WaitUntil([&] { return calls >= afterRestart + 3; }));
    EXPECT_EQ(worker.Stop(), 1);
    EXPECT_EQ(mostInside, 1);
    EXPECT_EQ(threads, 2);
}

TEST(CManageThread, WithoutACallableTheThreadEndsAtOnce) {
    CManageThread worker;
    worker.SetLoop(1);
    EXPECT_EQ(worker.Start(), 1);
    EXPECT_EQ(worker.Stop(), 1);
}

// The page's worker sends to the page window (code 4 waits for the UI thread), and the UI
// thread stops the worker: the stop must keep delivering, or both wait for ever.
TEST(CManageThread, StopDeliversWhatTheWorkerSendsToTheStoppingThread) {
    const auto stopper = std::this_thread::get_id();
    std::atomic<int> handled{0};
    std::atomic<bool> handledElsewhere{false};
    platform::ThreadMessageTarget window([&](const platform::Message& m) -> LRESULT {
        handledElsewhere = handledElsewhere || std::this_thread::get_id() != stopper;
        ++handled;
        return static_cast<LRESULT>(m.wParam);
    });
    std::atomic<int> sent{0};
    std::atomic<int> answeredWrong{0};
    CManageThread worker;
    worker.m_BoundFunction = [&] {
        ++sent;
        if (SendMessageA(&window, WM_USER + 4, 4, 0) != 4) {
            ++answeredWrong;
        }
    };
    worker.SetLoop(1);
    ASSERT_EQ(worker.Start(), 1);
    // The worker is now blocked in its first Send: nobody has pumped yet.
    ASSERT_TRUE(WaitUntil([&] { return sent >= 1; }));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(handled, 0);

    // Should the stop not deliver, the watchdog detaches the window so the test fails
    // instead of hanging: the worker's Send then returns 0.
    std::atomic<bool> stopped{false};
    std::thread watchdog([&] {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!stopped && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
        if (!stopped) {
            window.Detach();
        }
    });
    EXPECT_EQ(worker.Stop(), 1);
    stopped = true;
    watchdog.join();
    EXPECT_EQ(handled, sent);
    EXPECT_EQ(answeredWrong, 0);
    EXPECT_FALSE(handledElsewhere);
}

TEST(CManageThread, StackSizeIsHonoured) {
    struct Case {
        DWORD requested;
        size_t atLeast;
    };
    const size_t minimum = PTHREAD_STACK_MIN;
    for (const Case& c : {Case{0x8000000, 0x8000000}, Case{1, minimum}}) {
        SCOPED_TRACE(c.requested);
        CManageThread worker;
        std::atomic<size_t> size{0};
        worker.m_BoundFunction = [&] { size = StackSizeOfThisThread(); };
        worker.SetStackSize(c.requested);
        ASSERT_EQ(worker.Start(), 1);
        ASSERT_EQ(worker.Stop(), 1);
        EXPECT_GE(size, c.atLeast);
        EXPECT_LT(size, std::max<size_t>(c.atLeast, 0x10000) * 2);
    }
}

TEST(CManageThread, FailedStartLeavesTheRunFlagCleared) {
    struct FailingThread : CManageThread {
        FailingThread() {
            m_pfnCreateThread = [](pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) {
                return EAGAIN;
            };
        }
    } worker;
    bool called = false;
    worker.m_BoundFunction = [&] { called = true; };
    worker.SetLoop(1);
    EXPECT_EQ(worker.Start(), 0);
    EXPECT_EQ(worker.IsRunning(), 0);
    EXPECT_EQ(worker.Stop(), 1);
    EXPECT_FALSE(called);
}

TEST(CManageThread, TheLoopAsksTheOverriddenFlags) {
    struct ThreePasses : CManageThread {
        std::atomic<int> asked{0};
        BOOL IsRunning() override { return ++asked <= 5 ? CManageThread::IsRunning() : 0; }
        ~ThreePasses() override { Stop(); }
    } worker;
    std::atomic<int> calls{0};
    worker.m_BoundFunction = [&] { ++calls; };
    worker.SetLoop(1);
    ASSERT_EQ(worker.Start(), 1);
    ASSERT_TRUE(WaitUntil([&] { return worker.asked >= 6; }));
    // Asked before the first pass and after each: passes end when the sixth answer is 0.
    EXPECT_EQ(calls, 3);
}

TEST(CManageThread, AWorkerCannotWaitForItselfButItsOwnerStillJoinsIt) {
    CManageThread worker;
    std::atomic<int> selfStop{-1};
    std::atomic<int> selfStart{-1};
    worker.m_BoundFunction = [&] {
        selfStop = worker.Stop();
        selfStart = worker.Start();
    };
    ASSERT_EQ(worker.Start(), 1);
    ASSERT_TRUE(WaitUntil([&] { return selfStart != -1; }));
    EXPECT_EQ(selfStop, 0);
    EXPECT_EQ(selfStart, 0);
    EXPECT_EQ(worker.IsRunning(), 0);
    EXPECT_EQ(worker.Stop(), 1);
}

TEST(CManageThread, DestructionStopsAndJoinsTheThread) {
    std::atomic<int> calls{0};
    std::atomic<bool> inside{false};
    {
        CManageThread worker;
        worker.m_BoundFunction = [&] {
            inside = true;
            ++calls;
            std::this_thread::sleep_for(2ms);
            inside = false;
        };
        worker.SetLoop(1);
        ASSERT_EQ(worker.Start(), 1);
        ASSERT_TRUE(WaitUntil([&] { return calls >= 2; }));
    }
    EXPECT_FALSE(inside);
    const int atEnd = calls;
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(calls, atEnd);
}
