/*
 * Exercises message delivery between threads. A target belongs to the thread that made it:
 * messages from other threads are queued until that owner pumps, a send blocks for the handler's
 * result, and a post returns at once. Detaching or destroying the target must free blocked
 * senders. The recorder, by contrast, answers on the calling thread without a pump.
 */
#include "Platform/MessageTarget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using namespace platform;
using namespace std::chrono_literals;

TEST(ThreadMessageTarget, SendFromAnotherThreadWaitsForTheOwnerToPump) {
    std::atomic<std::thread::id> handledOn{};
    ThreadMessageTarget target([&](const Message& m) -> LRESULT {
        handledOn = std::this_thread::get_id();
        return static_cast<LRESULT>(m.wParam * 2);
    });

    auto result = std::async(std::launch::async, [&] { return SendMessageA(&target, WM_USER + 4, 21, 0); });
    EXPECT_EQ(result.wait_for(50ms), std::future_status::timeout) << "Send must not return before the pump";

    // The owner has to keep pumping, as the handler runs inside the pump and the sender stays
    // blocked until then. It answers 21 * 2 = 42.
    while (result.wait_for(1ms) != std::future_status::ready) {
        PumpThreadMessages();
    }
    EXPECT_EQ(result.get(), 42);
    EXPECT_EQ(handledOn.load(), std::this_thread::get_id());
}

TEST(ThreadMessageTarget, SendOnTheOwnerThreadCallsTheHandlerDirectly) {
    int calls = 0;
    ThreadMessageTarget target([&](const Message& m) -> LRESULT {
        ++calls;
        return m.lParam;
    });
    // Nobody pumps here, so a send that queued its message would wait for ever.
    EXPECT_EQ(SendMessageA(&target, WM_USER, 0, 7), 7);
    EXPECT_EQ(calls, 1);
}

TEST(ThreadMessageTarget, PostsAndSendsAreDeliveredInOrderWithTheirPayloadCopies) {
    std::vector<std::string> seen;
    ThreadMessageTarget target([&](const Message& m) -> LRESULT {
        seen.push_back(std::to_string(m.wParam) + ":" + m.payload);
        return 0;
    });
    std::thread sender([&] {
        std::string status = "first";
        PostMessageWithPayload(&target, WM_USER + 4, 2, 0, status);
        status = "overwritten after posting"; // the message keeps its own copy
        SendMessageA(&target, WM_USER + 4, 3, 0);
    });
    // The handler runs on this thread, inside Pump, so the vector needs no lock. The sender is
    // joined after the loop because its send cannot return before a pump.
    while (seen.size() < 2) {
        target.Pump();
        std::this_thread::sleep_for(1ms);
    }
    sender.join();
    EXPECT_EQ(seen, (std::vector<std::string>{"2:first", "3:"}));
}

TEST(ThreadMessageTarget, DetachReleasesWaitingSendersAndRefusesLaterMessages) {
    ThreadMessageTarget target([](const Message&) -> LRESULT { return 99; });
    std::promise<void> queued;
    // A promise can be set once, so just one message may be queued under this wakeup.
    target.SetWakeup([&] { queued.set_value(); });
    auto waiting = std::async(std::launch::async, [&] { return SendMessageA(&target, WM_USER, 0, 0); });
    queued.get_future().wait();
    target.Detach();
    // 0 rather than 99 shows that the handler never ran for the released send.
    EXPECT_EQ(waiting.get(), 0);
    EXPECT_EQ(SendMessageA(&target, WM_USER, 0, 0), 0);
    EXPECT_FALSE(PostMessageA(&target, WM_USER, 0, 0));
}

TEST(ThreadMessageTarget, DestroyingTheTargetReleasesAWaitingSender) {
    auto target = std::make_unique<ThreadMessageTarget>([](const Message&) -> LRESULT { return 5; });
    std::promise<void> queued;
    target->SetWakeup([&] { queued.set_value(); });
    // The raw pointer is taken here, before the reset, so the sending thread never touches the
    // unique_ptr.
    auto waiting =
        std::async(std::launch::async, [t = target.get()] { return SendMessageA(t, WM_USER, 0, 0); });
    queued.get_future().wait(); // the Send is queued and waiting: the target may go now
    target.reset();
    EXPECT_EQ(waiting.get(), 0);
}

TEST(ThreadMessageTarget, WakeupRunsWhenSomethingIsQueued) {
    std::atomic<int> wakeups{0};
    ThreadMessageTarget target([](const Message&) -> LRESULT { return 0; });
    target.SetWakeup([&] { ++wakeups; });
    // The join can finish before any pump because a post does not wait; the wakeup has run by
    // then.
    std::thread([&] { PostMessageA(&target, WM_USER, 0, 0); }).join();
    EXPECT_EQ(wakeups.load(), 1);
    EXPECT_EQ(target.Pump(), 1u);
}

TEST(MessageTarget, NoTargetDoesNothing) {
    EXPECT_EQ(SendMessageA(nullptr, WM_USER, 1, 2), 0);
    EXPECT_FALSE(PostMessageA(nullptr, WM_USER, 1, 2));
}

TEST(MessageRecorder, RecordsFromAnyThreadAndAnswersThroughItsResponder) {
    MessageRecorder recorder([](const Message& m) -> LRESULT { return m.id == WM_USER + 3 ? 1 : 0; });
    std::thread([&] {
        PostMessageWithPayload(&recorder, WM_USER + 4, 2, 0, "status");
        // The 1 comes from the responder, with no pump running anywhere.
        EXPECT_EQ(SendMessageA(&recorder, WM_USER + 3, 0, 1), 1);
    }).join();
    ASSERT_TRUE(recorder.WaitFor([](const auto& all) { return all.size() == 2; }, 1s));
    const auto statuses = recorder.MessagesWithId(WM_USER + 4);
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses[0].payload, "status");
}
