// A worker thread around one bound callable, run once or over and over while the run flag
// stays set. The pages use it for their device work; the UI thread stops a worker through
// it while it keeps handling what the worker sends to it.
#pragma once

#include "Platform/WinTypes.h"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

class CManageThread {
public:
    CManageThread() = default;
    // Stops the thread as Stop does. A subclass that overrides IsRunning or IsLoop stops the
    // thread in its own destructor, since the thread calls them. The callable never destroys
    // its own object (if it does, the thread is let go rather than waited for).
    virtual ~CManageThread();
    CManageThread(const CManageThread&) = delete;
    CManageThread& operator=(const CManageThread&) = delete;

    // Bytes of stack for the next Start; 0 keeps the default. Always 1.
    virtual BOOL SetStackSize(const DWORD& size);
    // 1 calls the callable again and again while the run flag stays set. Always 1.
    virtual BOOL SetLoop(const BOOL& loop);
    // Ends a thread left from an earlier start, sets the run flag and creates the thread.
    // 1 when it runs; 0 (run flag cleared) when no thread could be created.
    virtual BOOL Start();
    // Clears the run flag and waits for the thread in 10 ms slices, delivering the messages
    // queued for the calling thread in between, so a worker blocked in a Send to this thread
    // can finish. 1 when the thread has ended or none ran; 0 when called from the worker
    // itself (it cannot wait for its own end; a later Stop from another thread still joins).
    virtual BOOL Stop();
    virtual BOOL IsRunning();
    virtual BOOL IsLoop();

    // The owner assigns it before Start and leaves it alone while the thread runs.
    std::function<void()> m_BoundFunction;

protected:
    // Thread creation; a test replaces it to see a creation fail.
    int (*m_pfnCreateThread)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) = &pthread_create;

private:
    static void* ThreadRoutine(void* self) noexcept;
    void RunBody();
    // Joins the thread, delivering the caller's messages while it runs.
    void WaitForEnd();

    DWORD m_dwStackSize = 0;
    pthread_t m_hThread{};
    bool m_bHasThread = false;
    std::atomic<BOOL> m_bRun{0};
    std::atomic<BOOL> m_bLoop{0};

    // Set by the thread when its routine is done, so the waiter can join without blocking.
    std::mutex m_endLock;
    std::condition_variable m_endSignal;
    bool m_bEnded = false;
};
