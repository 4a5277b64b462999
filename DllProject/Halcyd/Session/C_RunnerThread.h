// The session's runner thread. It is stopped by the runnable's flag and joined, never terminated.
#pragma once

#include "Session/I_Runnable.h"

#include <atomic>
#include <memory>
#include <thread>

class C_RunnerThread {
public:
    ~C_RunnerThread() { CleanUp(); }

    // Forgets any previous thread (stopping it) and keeps the runnable.
    void Start(I_Runnable* runnable);
    // Prepares the runnable and starts the thread.
    void Begin();
    // Asks the runnable to stop and, with `wait`, joins the thread.
    bool Stop(bool wait);
    void CleanUp();
    // A thread whose run has ended is not running, though it waits to be joined.
    bool IsRunning() const { return m_thread.joinable() && m_finished && !*m_finished; }

private:
    // Waits for the thread in 4 ms slices, saying so in the debugger output after each slice.
    void Join();

    I_Runnable* m_runnable = nullptr;
    std::thread m_thread;
    std::shared_ptr<std::atomic<bool>> m_finished;
};
