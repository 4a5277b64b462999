#include "App/CQuadrixDlg.h"

#include "App/QuadrixDlgCommon.h"
#include "Settings/sGlobalSetting.h"
#include "Common/Log/GetAppLogger.h"

using namespace quadrixdlg;

void CQuadrixDlg::ChangeSpeechTessaronAndPellockMode() {
    Trace("CQuadrixDlg::ChangeSpeechTessaronAndPellockMode");
    const bool offline = m_tabs.GetCurSel() == 1;
    for (sPage& page : m_pages) {
        if (page.row->followTab != nullptr && page.page != nullptr) {
            page.row->followTab(*page.page, offline, -1);
        }
    }
    // The pages' new paths decide what the check looks for and whether the SPI-flash row is usable.
    TimerAction();
    UpdateChipSettingsFromObj(true);
    CheckSPIFlashRow(true);
    Trace("CQuadrixDlg::ChangeSpeechTessaronAndPellockMode, end");
}

void CQuadrixDlg::OnTabChange(int tab) {
    // The toolkit may tell others of the change first: the tab is taken before anything reads it.
    if (tab >= 0) {
        m_tabs.SetCurSel(tab);
    }
    ModeRefresh();
}

int CQuadrixDlg::IcpPageMode() {
    CMyDialog* page = WriterPage(sWriterPageRow::kICP);
    const sWriterPageRow* row = Row(sWriterPageRow::kICP);
    return page != nullptr && row->icpMode != nullptr ? row->icpMode(*page) : 0;
}

LRESULT CQuadrixDlg::OnICPModeChangeMsg(WPARAM mode) {
    // The ICP page found another path: the offline tab keeps it offline, else it takes the path.
    GetAppLogger()->LogAt("%s SetICPMode-Start", 5, __FILE__, __LINE__, "CQuadrixDlg::OnICPModeChangeMsg");
    if (IsICPChip(g_GlobalSetting.CurrentChip.SeriesEnum)) {
        for (sPage& page : m_pages) {
            if (page.row->kind == sWriterPageRow::kICP && page.row->followTab != nullptr &&
                page.page != nullptr) {
                page.row->followTab(*page.page, m_tabs.GetCurSel() == 1, static_cast<int>(mode));
            }
        }
        UpdateChipSettingsFromObj(true);
        CheckSPIFlashRow(true);
    }
    GetAppLogger()->LogAt("%s SetICPMode-End", 5, __FILE__, __LINE__, "CQuadrixDlg::OnICPModeChangeMsg");
    return 1;
}
