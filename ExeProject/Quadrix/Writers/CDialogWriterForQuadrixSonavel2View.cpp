/*
 * Builds the controls of the Sonavel2 gang page top to bottom, with the option boxes set from the
 * global settings. Work goes the other way through the page object: a Start click is passed to it,
 * and its results come back as page codes, on which the view reads the frame's shown state and
 * redraws. The folder link is handled entirely in the view.
 */
#include "Writers/CDialogWriterForQuadrixSonavel2View.h"

#include "Dialogs/CFlowSizerView.h"
#include "Dialogs/WxTextView.h"
#include "Settings/sGlobalSetting.h"

#include "Platform/OpenFolder.h"

#include <wx/hyperlink.h>
#include <wx/textctrl.h>

CDialogWriterForQuadrixSonavel2View::CDialogWriterForQuadrixSonavel2View(
    wxWindow* parent, CDialogWriterForQuadrixSonavel2& page, wxWindowID id)
    : CGangWriterPageView(parent, page, page.Frame(), id), m_writer(page) {
    sGlobalSetting& setting = g_GlobalSetting;
    auto* options = new CFlowSizerView;
    AddOption(options, kIdErase, "Whole Chip Erase", setting.Erase);
    AddOption(options, kIdDownload, "Download", setting.Download);
    AddOption(options, kIdVerify, "Verify", setting.Verify);
    wxCheckBox* store = AddOption(options, kIdStore, "Store Middle Data", setting.Store);
    m_openDirectory = new wxHyperlinkCtrl(this, kIdOpenDirectory, "Open Directory",
                                          "file://" + ToWx(setting.StoreDataFolder));
    // Only the value 1 shows the link at start; after that the Store box's handler decides.
    m_openDirectory->Show(setting.Store == 1);
    // Handled here, not by the default browser: the folder opens through xdg-open, and a desktop
    // without it gets a status text.
    m_openDirectory->Bind(wxEVT_HYPERLINK, [this](wxHyperlinkEvent&) { OnOpenDirectory(); });
    options->Add(m_openDirectory, 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    // Layout must follow Show because a hidden window takes no room in its sizer. Skip lets the
    // click travel on to other handlers of this box, which would otherwise not see it.
    store->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& event) {
        m_openDirectory->Show(event.IsChecked());
        Layout();
        event.Skip();
    });
    AddOption(options, kIdProgramConfig, "Program Config", setting.ProgramConfig);
    m_sizer->Add(options, 0, wxEXPAND);

    AddSPIFlashRows(page.SPIFlash(), "SPIFlash Size: 0x", page.SupportSeriesText());
    m_crcReport = new wxTextCtrl(this, kIdCrcReport, wxEmptyString, wxDefaultPosition, wxSize(-1, 80),
                                 wxTE_MULTILINE | wxTE_READONLY);
    m_crcReport->Hide();
    m_sizer->Add(m_crcReport, 0, wxALL | wxEXPAND, 3);

    AddStatusRows();
}

void CDialogWriterForQuadrixSonavel2View::OnPageCode(WPARAM code) {
    if (code == CWriterPageFrame::kCodeCrcReport) {
        const sWriterPageShown& shown = m_frame.Shown();
        // ChangeValue, unlike SetValue, sends no text event.
        m_crcReport->ChangeValue(ToWx(shown.CrcReport));
        m_crcReport->Show(shown.CrcReportShown);
        Layout();
    }
}

void CDialogWriterForQuadrixSonavel2View::OnStartClicked() {
    m_writer.OnStart();
}

void CDialogWriterForQuadrixSonavel2View::OnOpenDirectory() {
    std::string error;
    // The folder is read from the settings at each click, so the link's own URL, fixed at
    // construction, does not matter here. Success leaves the status line alone.
    if (!m_openFolder(g_GlobalSetting.StoreDataFolder, error)) {
        StatusLine()->SetLabel(ToWx(error));
        StatusLine()->SetForegroundColour(*wxRED);
    }
}
