/*
 * Starts, stops and feeds the page's worker, with one stop flag that the tool runners poll through
 * StopCheck.
 */
#include "Writers/CToolPageWorker.h"

#include "Platform/Prompt.h"
#include "Settings/sGlobalSetting.h"

void CToolPageWorker::Start() {
    if (g_GlobalSetting.Mode == 1) {
        m_bStopping = false;
        m_frame.StartWorker();
    }
}

void CToolPageWorker::Stop() {
    // Raised before the frame stops the worker, so a running tool gives up, and lowered afterwards
    // so a later run isn't stopped at once. Finish leaves it raised.
    m_bStopping = true;
    m_frame.StopAll(m_pageName);
    m_bStopping = false;
}

void CToolPageWorker::Finish() {
    m_bStopping = true;
    m_frame.EndWorker(m_pageName);
}

bool CToolPageWorker::RequestRun(int command, const sToolRunOptions& options) {
    // Checked before the settings are written, so a request refused here leaves them as they were.
    if (m_frame.IsRunPendingOrRunning()) {
        return false;
    }
    sGlobalSetting& setting = g_GlobalSetting;
    setting.Erase = options.Erase ? 1 : 0;
    setting.Download = options.Download ? 1 : 0;
    setting.Verify = options.Verify ? 1 : 0;
    // The window's line now; the run empties the page's own status when it starts.
    m_frame.PostCode(CWriterPageFrame::kCodeStatus, static_cast<LPARAM>(m_frame.Shown().StatusColor));
    return m_frame.RequestRun(command, options);
}

void CToolPageWorker::RefuseStart() {
    MessageBoxA(m_frame.Window(), "Please check device and board exists.", "", MB_OK | MB_ICONERROR);
}
