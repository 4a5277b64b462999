#include "Writers/CToolPageWorker.h"

#include "App/sGlobalSetting.h"

void CToolPageWorker::Start() {
    if (g_GlobalSetting.Mode == 1) {
        m_bStopping = false;
        m_frame.StartWorker();
    }
}

void CToolPageWorker::Stop() {
    m_bStopping = true;
    m_frame.StopAll(m_pageName);
    m_bStopping = false;
}

void CToolPageWorker::Finish() {
    m_bStopping = true;
    m_frame.EndWorker(m_pageName);
}
