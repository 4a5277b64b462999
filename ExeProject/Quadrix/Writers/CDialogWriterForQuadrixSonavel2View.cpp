#include "Writers/CDialogWriterForQuadrixSonavel2View.h"

#include "App/sGlobalSetting.h"
#include "Dialogs/CMyEditView.h"
#include "Dialogs/WxTextView.h"

#include <wx/textctrl.h>

CDialogWriterForQuadrixSonavel2View::CDialogWriterForQuadrixSonavel2View(
    wxWindow* parent, CDialogWriterForQuadrixSonavel2& page, wxWindowID id)
    : CGangWriterPageView(parent, page, page.Frame(), id), m_writer(page) {
    sGlobalSetting& setting = g_GlobalSetting;
    auto* options = new wxBoxSizer(wxHORIZONTAL);
    AddOption(options, kIdErase, "Whole Chip Erase", setting.Erase);
    AddOption(options, kIdDownload, "Download", setting.Download);
    AddOption(options, kIdVerify, "Verify", setting.Verify);
    AddOption(options, kIdStore, "Store Middle Data", setting.Store);
    AddOption(options, kIdProgramConfig, "Program Config", setting.ProgramConfig);
    m_sizer->Add(options);

    CWriterSPIFlashFields& spiFlash = page.SPIFlash();
    auto* spiRow = new wxBoxSizer(wxHORIZONTAL);
    spiRow->Add(new wxStaticText(this, wxID_ANY, "SPIFlash ID: 0x"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    auto* idView = new CMyEditView(this, kIdSPIFlashId, spiFlash.IdEdit);
    spiRow->Add(idView, 1, wxALL, 3);
    spiRow->Add(new wxStaticText(this, wxID_ANY, "SPIFlash Size: 0x"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    auto* sizeView = new CMyEditView(this, kIdSPIFlashSize, spiFlash.MaxSizeEdit);
    spiRow->Add(sizeView, 1, wxALL, 3);
    idView->Enable(spiFlash.bIdEditEnabled);
    sizeView->Enable(spiFlash.bMaxSizeEditEnabled);
    m_sizer->Add(spiRow, 0, wxEXPAND);
    m_sizer->Show(spiRow, spiFlash.bRowsShown);

    m_sizer->Add(new wxStaticText(this, kIdSupportSeries, ToWx(page.SupportSeriesText())), 0, wxALL, 3);
    m_crcReport = new wxTextCtrl(this, kIdCrcReport, wxEmptyString, wxDefaultPosition, wxSize(-1, 80),
                                 wxTE_MULTILINE | wxTE_READONLY);
    m_crcReport->Hide();
    m_sizer->Add(m_crcReport, 0, wxALL | wxEXPAND, 3);

    AddStatusRows();
}

void CDialogWriterForQuadrixSonavel2View::OnPageCode(WPARAM code) {
    if (code == CWriterPageFrame::kCodeCrcReport) {
        const sWriterPageShown& shown = m_frame.Shown();
        m_crcReport->ChangeValue(ToWx(shown.CrcReport));
        m_crcReport->Show(shown.CrcReportShown);
        Layout();
    }
}

void CDialogWriterForQuadrixSonavel2View::OnStartClicked() {
    m_writer.OnStart();
}
