#include "Session/C_RunnerThread.h"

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
    m_thread = std::thread([runnable] { runnable->Run(); });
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

void C_RunnerThread::CleanUp() {
    if (m_thread.joinable()) {
        if (m_runnable != nullptr) {
            m_runnable->RequestStop();
        }
        m_thread.join();
    }
    m_runnable = nullptr;
}
