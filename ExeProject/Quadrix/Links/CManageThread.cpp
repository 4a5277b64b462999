#include "Links/CManageThread.h"

#include "Platform/MessageTarget.h"

#include <limits.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>

namespace {

// The wait slice between two deliveries of the waiting thread's messages.
constexpr std::chrono::milliseconds kStopSlice{10};

// The object whose callable runs on this thread, so it knows it cannot wait for itself.
thread_local const CManageThread* t_pRunningWorker = nullptr;

// pthread_attr for the stored size; a size below the system's minimum gets the minimum,
// as a too small request gets the smallest stack elsewhere.
class ThreadAttributes {
public:
    explicit ThreadAttributes(DWORD stackSize) {
        m_ok = pthread_attr_init(&m_attr) == 0;
        if (m_ok && stackSize != 0) {
            const size_t minimum = PTHREAD_STACK_MIN;
            m_ok = pthread_attr_setstacksize(&m_attr, std::max<size_t>(stackSize, minimum)) == 0;
        }
    }
    ~ThreadAttributes() { pthread_attr_destroy(&m_attr); }
    ThreadAttributes(const ThreadAttributes&) = delete;
    ThreadAttributes& operator=(const ThreadAttributes&) = delete;

    bool Ok() const { return m_ok; }
    const pthread_attr_t* Get() const { return &m_attr; }

private:
    pthread_attr_t m_attr{};
    bool m_ok = false;
};

} // namespace

CManageThread::~CManageThread() {
    m_bRun = 0;
    if (t_pRunningWorker == this) {
        // Destroyed by its own worker: nothing can wait here, let the thread go.
        pthread_detach(pthread_self());
        t_pRunningWorker = nullptr;
        return;
    }
    if (m_bHasThread) {
        WaitForEnd();
    }
}

BOOL CManageThread::SetStackSize(const DWORD& size) {
    m_dwStackSize = size;
    return 1;
}

BOOL CManageThread::SetLoop(const BOOL& loop) {
    m_bLoop = loop;
    return 1;
}

BOOL CManageThread::Start() {
    if (Stop() == 0 && t_pRunningWorker == this) {
        // Started from its own worker, which cannot end itself first: one thread at a time.
        m_bRun = 0;
        return 0;
    }
    m_bRun = 1;
    {
        std::lock_guard guard(m_endLock);
        m_bEnded = false;
    }
    const ThreadAttributes attributes(m_dwStackSize);
    if (!attributes.Ok() || m_pfnCreateThread(&m_hThread, attributes.Get(), &ThreadRoutine, this) != 0) {
        m_bRun = 0;
        return 0;
    }
    m_bHasThread = true;
    return 1;
}

BOOL CManageThread::Stop() {
    m_bRun = 0;
    if (t_pRunningWorker == this) {
        return 0;
    }
    if (m_bHasThread) {
        WaitForEnd();
    }
    return 1;
}

BOOL CManageThread::IsRunning() {
    return m_bRun;
}

BOOL CManageThread::IsLoop() {
    return m_bLoop;
}

void* CManageThread::ThreadRoutine(void* self) noexcept {
    auto* thread = static_cast<CManageThread*>(self);
    t_pRunningWorker = thread;
    thread->RunBody();
    if (t_pRunningWorker == nullptr) {
        return nullptr; // the callable destroyed its own object
    }
    t_pRunningWorker = nullptr;
    {
        std::lock_guard guard(thread->m_endLock);
        thread->m_bEnded = true;
    }
    // The waiter joins before the object can go, so it is still here.
    thread->m_endSignal.notify_all();
    return nullptr;
}

void CManageThread::RunBody() {
    if (!m_BoundFunction) {
        return;
    }
    if (IsLoop() != 1) {
        m_BoundFunction();
        return;
    }
    while (IsRunning() == 1) {
        m_BoundFunction();
        if (IsRunning() != 1 || IsLoop() != 1) {
            break;
        }
    }
}

void CManageThread::WaitForEnd() {
    for (;;) {
        {
            std::unique_lock guard(m_endLock);
            if (m_endSignal.wait_for(guard, kStopSlice, [this] { return m_bEnded; })) {
                break;
            }
        }
        // The worker may be waiting in a Send to this thread; it ends only once that is handled.
        platform::PumpThreadMessages();
    }
    pthread_join(m_hThread, nullptr);
    m_bHasThread = false;
}
