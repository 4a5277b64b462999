/*
 * Holds the common part of two gang pages: both box command blocks report into the frame's one
 * page record, project-file work goes to the SPI-flash fields, and a console run takes the same
 * download path as the worker.
 */
#include "Writers/CSonavelGangPage.h"

#include "Settings/sGlobalSetting.h"

#include "Common/FileIO/CZoIniFile.h"
#include "Common/Log/GetAppLogger.h"

CSonavelGangPage::CSonavelGangPage(std::string_view mutexName, const char* pageName,
                                   std::span<const int32_t> supportSeries)
    : m_frame(mutexName), m_spiFlash(supportSeries), m_pageName(pageName) {
    sGangPage& page = m_frame.Page();
    m_K2XXCmd.SetPage(&page);
    m_M4Cmd.SetPage(&page);
}

void CSonavelGangPage::SaveConfig(CZoIniFile& ini) {
    const C_CUString path = ini.GetFilePath();
    if (!m_spiFlash.SaveConfig(path.str())) {
        // A failed write is only logged; the caller isn't told.
        GetAppLogger()->LogAt("%s::SaveConfig, cannot write %s", 1, __FILE__, __LINE__, m_pageName, path.c_str());
    }
}

void CSonavelGangPage::LoadConfig(CZoIniFile& ini) {
    m_spiFlash.LoadConfig(ini);
}

// The choices go through the global settings and stay there after the run, replacing what was set
// before.
int CSonavelGangPage::RunOperation(bool erase, bool program, bool verify) {
    g_GlobalSetting.Erase = erase ? 1 : 0;
    g_GlobalSetting.Download = program ? 1 : 0;
    g_GlobalSetting.Verify = verify ? 1 : 0;
    return DoDownloadProcess();
}

void CSonavelGangPage::OnStart() {
    m_frame.OnStart([this] {
        m_spiFlash.ReadEdits();
        return true;
    });
}
