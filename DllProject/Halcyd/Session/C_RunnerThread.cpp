/*
 * Runs one I_Runnable at a time on its own thread. Start first ends any earlier run, Begin
 * launches the new one, and a shared flag tells the owner when Run has returned.
 */
#include "Session/C_RunnerThread.h"

#include "Platform/DebugOutput.h"
#include "Platform/Sleep.h"

void C_RunnerThread::Start(I_Runnable* runnable) {
    CleanUp();
    m_runnable = runnable;
}

void C_RunnerThread::Begin() {
    if (m_runnable == nullptr || m_thread.joinable()) {
        return;
    }
    m_runnable->Prepare();
    I_Runnable* runnable = m_runnable;
    // The lambda holds its own pointer and its own share of the flag, so the thread never touches
    // this object's members.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    m_finished = finished;
    m_thread = std::thread([runnable, finished] {
        runnable->Run();
        *finished = true;
    });
}

bool C_RunnerThread::Stop(bool wait) {
    if (m_runnable != nullptr) {
        m_runnable->RequestStop();
    }
    if (wait && m_thread.joinable()) {
        m_thread.join();
    }
    return true;
}

void C_RunnerThread::Join() {
    while (m_finished && !*m_finished) {
        platform::ProgramWait(4);
        if (!*m_finished) {
            OutputDebugStringA("!! ReEntry ICE Driver Multi-Thread.(Q217x.dll)\n");
        }
    }
    m_thread.join();
}

// The pointer is cleared only after the join, because the thread may still be using the runnable.
void C_RunnerThread::CleanUp() {
    if (m_thread.joinable()) {
        if (m_runnable != nullptr) {
            m_runnable->RequestStop();
        }
        Join();
    }
    m_runnable = nullptr;
    m_finished.reset();
}
