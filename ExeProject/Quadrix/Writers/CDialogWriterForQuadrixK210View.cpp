/*
 * Builds the controls of the K210 gang page and passes the user's actions to the page object,
 * which does the work. The program-mode row always exists and is only shown or hidden, following
 * the frame's shown state at construction and again on each option-row code.
 */
#include "Writers/CDialogWriterForQuadrixK210View.h"

#include "Settings/sGlobalSetting.h"

#include <wx/choice.h>

CDialogWriterForQuadrixK210View::CDialogWriterForQuadrixK210View(wxWindow* parent,
                                                                 CDialogWriterForQuadrixK210& page,
                                                                 wxWindowID id)
    : CGangWriterPageView(parent, page, page.Frame(), id), m_writer(page) {
    AddCaptureOptions();

    auto* modeRow = new wxBoxSizer(wxHORIZONTAL);
    // The order matters: the selected index itself is stored as ProgramOption, so index 0 must
    // stay kProgramAllData and index 1 kProgramBootLoaderOnly.
    const wxString modes[] = {"Program all data", "Program only boot loader"};
    m_programMode = new wxChoice(this, kIdProgramMode, wxDefaultPosition, wxDefaultSize, 2, modes);
    m_programMode->SetSelection(0);
    modeRow->Add(m_programMode, 0, wxALL, 3);
    AddOperatingControl(m_programMode);
    m_sizer->Add(modeRow);
    m_programModeRow = modeRow;
    m_sizer->Show(m_programModeRow, m_frame.Shown().OptionRowShown, true);

    AddUploadRow(page.m_UploadSizeEdit, page.m_UploadStartEdit, page.m_bUploadSPIFlash1,
                 [this](std::string path) { m_writer.OnUpload(std::move(path)); });
    AddUpdateFW([this] { m_writer.OnUpdateFW(); });
    AddStatusRows();
}

void CDialogWriterForQuadrixK210View::OnPageCode(WPARAM code) {
    if (code == CWriterPageFrame::kCodeOptionRow) {
        m_sizer->Show(m_programModeRow, m_frame.Shown().OptionRowShown, true);
        Layout();
    }
}

void CDialogWriterForQuadrixK210View::ReadOptions() {
    CGangWriterPageView::ReadOptions();
    // A hidden row leaves the stored ProgramOption as it was, and the wxNOT_FOUND test keeps -1
    // from being stored as a mode.
    if (m_frame.Shown().OptionRowShown && m_programMode->GetSelection() != wxNOT_FOUND) {
        g_GlobalSetting.ProgramOption = m_programMode->GetSelection();
    }
}

void CDialogWriterForQuadrixK210View::OnStartClicked() {
    m_writer.OnStart();
}
