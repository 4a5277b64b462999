// Window messages without windows: a page, the main dialog or a host reports to a message
// target. A target belongs to one thread (its "window thread"); Post queues a message for
// that thread, Send waits until that thread has handled it.
#pragma once

#include "Platform/WinTypes.h"

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform {

struct Message {
    UINT id = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    // A copy of the text or record handed over with the message; the message owns it, so the
    // receiver never reads a buffer the sender is still writing.
    std::string payload;
};

class IMessageTarget {
public:
    virtual ~IMessageTarget() = default;
    // Queues the message and returns at once; false when the target no longer takes messages.
    virtual bool Post(Message message) = 0;
    // Returns after the target has handled the message, with the handler's result; 0 when the
    // target is detached. The message (and what lParam points to) stays valid for the call only.
    virtual LRESULT Send(const Message& message) = 0;
};

// A target whose handler runs on the thread that created it. Messages from other threads
// wait in a queue until that thread calls Pump (its event loop does, and so does a thread
// that waits for a worker to stop, through PumpThreadMessages).
class ThreadMessageTarget final : public IMessageTarget {
public:
    using Handler = std::function<LRESULT(const Message&)>;

    explicit ThreadMessageTarget(Handler handler);
    ~ThreadMessageTarget() override;
    ThreadMessageTarget(const ThreadMessageTarget&) = delete;
    ThreadMessageTarget& operator=(const ThreadMessageTarget&) = delete;

    bool Post(Message message) override;
    LRESULT Send(const Message& message) override;

    // Delivers everything queued so far, in order; call on the owner thread. Returns the count.
    size_t Pump();
    // Stops taking messages: waiting and later Sends return 0, queued posts are dropped.
    void Detach();
    // Called from any thread whenever a message is queued, so an event loop can wake up.
    void SetWakeup(std::function<void()> wakeup);
    std::thread::id OwnerThread() const;

    struct State; // shared with waiting senders, so a target may go while they wait

private:
    std::shared_ptr<State> m_state;
};

// Delivers the queued messages of every ThreadMessageTarget owned by the calling thread.
size_t PumpThreadMessages();

// A target for tests: records every message (payload copied) on whatever thread sends it,
// and answers Sends through an optional responder.
class MessageRecorder final : public IMessageTarget {
public:
    using Responder = std::function<LRESULT(const Message&)>;

    explicit MessageRecorder(Responder responder = {});

    bool Post(Message message) override;
    LRESULT Send(const Message& message) override;

    std::vector<Message> Messages() const;
    std::vector<Message> MessagesWithId(UINT id) const;
    void Clear();
    // Waits until the predicate holds over the recorded messages or the time-out passes.
    bool WaitFor(const std::function<bool(const std::vector<Message>&)>& predicate,
                 std::chrono::milliseconds timeout) const;

private:
    void Record(Message message);

    Responder m_responder;
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::vector<Message> m_messages;
};

} // namespace platform

// A window handle is a message target; null is "no window".
using HWND = platform::IMessageTarget*;

BOOL PostMessageA(HWND target, UINT id, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageA(HWND target, UINT id, WPARAM wParam, LPARAM lParam);

namespace platform {
// Post carrying a copy of a text or record.
BOOL PostMessageWithPayload(HWND target, UINT id, WPARAM wParam, LPARAM lParam, std::string payload);
} // namespace platform
