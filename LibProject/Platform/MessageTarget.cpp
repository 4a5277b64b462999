/*
 * Carries messages between threads through a locked queue per target, which the owner thread
 * empties by pumping. Post leaves its message in the queue and returns, while Send from another
 * thread queues a pointer to a record on its own stack and sleeps until Pump or Detach marks it
 * done. A process-wide registry finds the targets of a thread for PumpThreadMessages. The recorder
 * uses no queue or owner: it stores messages on the calling thread.
 */
#include "Platform/MessageTarget.h"

#include <deque>
#include <map>

namespace platform {

// `lock` guards the queue, wakeup, detached and the fields of queued PendingSends; handler and
// owner are set at construction and read without it.
struct ThreadMessageTarget::State {
    explicit State(Handler h) : handler(std::move(h)), owner(std::this_thread::get_id()) {}

    // A Send waiting for the owner thread; it lives on the sender's stack.
    struct PendingSend {
        const Message* message = nullptr;
        LRESULT result = 0;
        bool done = false;
    };

    struct QueueEntry {
        Message posted; // used when send == nullptr
        PendingSend* send = nullptr;
    };

    Handler handler;
    const std::thread::id owner;
    std::mutex lock;
    std::condition_variable handled;
    std::deque<QueueEntry> queue;
    std::function<void()> wakeup;
    // Goes from false to true once and is never reset.
    bool detached = false;

    size_t Pump();
    void Detach();
};

namespace {

// Targets by owner thread, for PumpThreadMessages.
struct TargetsByThread {
    std::mutex lock;
    std::multimap<std::thread::id, std::weak_ptr<ThreadMessageTarget::State>> targets;
};

TargetsByThread& TheRegistry() {
    static TargetsByThread registry;
    return registry;
}

} // namespace

// Takes one entry per pass, so a message the handler posts is delivered in the same call: one
// queued message whose handler posts a second gives 2. A handler that always posts another keeps
// this from returning.
size_t ThreadMessageTarget::State::Pump() {
    size_t delivered = 0;
    for (;;) {
        QueueEntry entry;
        {
            std::lock_guard guard(lock);
            if (queue.empty() || detached) {
                return delivered;
            }
            entry = std::move(queue.front());
            queue.pop_front();
        }
        // The handler runs unlocked: it may send or post to this target again.
        if (entry.send != nullptr) {
            const LRESULT result = handler ? handler(*entry.send->message) : 0;
            // The sender tests `done` under this same lock, so it cannot miss the wake-up or leave
            // with its record half written. All senders share one condition variable, hence
            // notify_all: waking a single one could pick a sender whose record is not done.
            std::lock_guard guard(lock);
            entry.send->result = result;
            entry.send->done = true;
            handled.notify_all();
        } else if (handler) {
            handler(entry.posted);
        }
        ++delivered;
    }
}

// Frees the senders still in the queue. A send that Pump has already taken out is not among them;
// its sender waits until the handler returns.
void ThreadMessageTarget::State::Detach() {
    std::lock_guard guard(lock);
    detached = true;
    for (auto& entry : queue) {
        if (entry.send != nullptr) {
            entry.send->result = 0;
            entry.send->done = true;
        }
    }
    queue.clear();
    handled.notify_all();
}

ThreadMessageTarget::ThreadMessageTarget(Handler handler)
    : m_state(std::make_shared<State>(std::move(handler))) {
    auto& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    // The registry keeps a weak pointer, so an entry here does not prolong the state's life.
    registry.targets.emplace(m_state->owner, m_state);
}

ThreadMessageTarget::~ThreadMessageTarget() {
    m_state->Detach();
    auto& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    auto [first, last] = registry.targets.equal_range(m_state->owner);
    for (auto it = first; it != last; ++it) {
        // A thread may own several targets under the same key, so the state pointer picks out this
        // one.
        if (it->second.lock() == m_state) {
            registry.targets.erase(it);
            break;
        }
    }
}

bool ThreadMessageTarget::Post(Message message) {
    std::function<void()> wakeup;
    {
        std::lock_guard guard(m_state->lock);
        if (m_state->detached) {
            return false;
        }
        m_state->queue.push_back(State::QueueEntry{std::move(message), nullptr});
        // Copied out so that it runs after the lock is released: a callback that posts to or pumps
        // this target would otherwise deadlock.
        wakeup = m_state->wakeup;
    }
    if (wakeup) {
        wakeup();
    }
    return true;
}

LRESULT ThreadMessageTarget::Send(const Message& message) {
    const std::shared_ptr<State> state = m_state; // outlives this object while we wait
    // The owner would wait for a pump that only it can run, so it calls the handler directly,
    // ahead of messages already queued.
    if (std::this_thread::get_id() == state->owner) {
        {
            std::lock_guard guard(state->lock);
            if (state->detached) {
                return 0;
            }
        }
        return state->handler ? state->handler(message) : 0;
    }
    State::PendingSend pending{&message};
    std::function<void()> wakeup;
    {
        std::lock_guard guard(state->lock);
        if (state->detached) {
            return 0;
        }
        state->queue.push_back(State::QueueEntry{Message{}, &pending});
        wakeup = state->wakeup;
    }
    if (wakeup) {
        wakeup();
    }
    std::unique_lock guard(state->lock);
    // Returns at once if the owner handled the message before the wait began. There is no
    // time-out, so the owner must pump or detach.
    state->handled.wait(guard, [&] { return pending.done; });
    return pending.result;
}

size_t ThreadMessageTarget::Pump() {
    return m_state->Pump();
}

void ThreadMessageTarget::Detach() {
    m_state->Detach();
}

void ThreadMessageTarget::SetWakeup(std::function<void()> wakeup) {
    std::lock_guard guard(m_state->lock);
    m_state->wakeup = std::move(wakeup);
}

std::thread::id ThreadMessageTarget::OwnerThread() const {
    return m_state->owner;
}

size_t PumpThreadMessages() {
    // Collected first and pumped after the registry lock is released, because a handler may create
    // or destroy targets, which takes that lock. A target destroyed meanwhile is detached and
    // delivers nothing.
    std::vector<std::shared_ptr<ThreadMessageTarget::State>> mine;
    {
        auto& registry = TheRegistry();
        std::lock_guard guard(registry.lock);
        auto [first, last] = registry.targets.equal_range(std::this_thread::get_id());
        for (auto it = first; it != last; ++it) {
            if (auto state = it->second.lock()) {
                mine.push_back(std::move(state));
            }
        }
    }
    size_t delivered = 0;
    for (auto& state : mine) {
        delivered += state->Pump();
    }
    return delivered;
}

MessageRecorder::MessageRecorder(Responder responder) : m_responder(std::move(responder)) {}

void MessageRecorder::Record(Message message) {
    std::lock_guard guard(m_lock);
    m_messages.push_back(std::move(message));
    m_changed.notify_all();
}

bool MessageRecorder::Post(Message message) {
    Record(std::move(message));
    return true;
}

LRESULT MessageRecorder::Send(const Message& message) {
    // The responder sees the live message (lParam may point at the sender's record).
    const LRESULT result = m_responder ? m_responder(message) : 0;
    // Recorded after the responder returns, so a thread in WaitFor sees the message only once its
    // answer is known.
    Record(message);
    return result;
}

std::vector<Message> MessageRecorder::Messages() const {
    std::lock_guard guard(m_lock);
    return m_messages;
}

std::vector<Message> MessageRecorder::MessagesWithId(UINT id) const {
    std::lock_guard guard(m_lock);
    std::vector<Message> found;
    for (const auto& m : m_messages) {
        if (m.id == id) {
            found.push_back(m);
        }
    }
    return found;
}

void MessageRecorder::Clear() {
    std::lock_guard guard(m_lock);
    m_messages.clear();
}

// The predicate runs with m_lock held, so it must use the vector it is given and not call the
// recorder's own methods.
bool MessageRecorder::WaitFor(const std::function<bool(const std::vector<Message>&)>& predicate,
                              std::chrono::milliseconds timeout) const {
    std::unique_lock guard(m_lock);
    return m_changed.wait_for(guard, timeout, [&] { return predicate(m_messages); });
}

BOOL PostMessageWithPayload(HWND target, UINT id, WPARAM wParam, LPARAM lParam, std::string payload) {
    if (target == nullptr) {
        return FALSE;
    }
    return target->Post(Message{id, wParam, lParam, std::move(payload)}) ? TRUE : FALSE;
}

} // namespace platform

BOOL PostMessageA(HWND target, UINT id, WPARAM wParam, LPARAM lParam) {
    // With an empty payload nothing behind lParam is copied, so what it points to must last until
    // the handler has run.
    return platform::PostMessageWithPayload(target, id, wParam, lParam, {});
}

LRESULT SendMessageA(HWND target, UINT id, WPARAM wParam, LPARAM lParam) {
    if (target == nullptr) {
        return 0;
    }
    // The temporary message lives until Send returns, which keeps the pointer queued for the owner
    // valid.
    return target->Send(platform::Message{id, wParam, lParam, {}});
}
