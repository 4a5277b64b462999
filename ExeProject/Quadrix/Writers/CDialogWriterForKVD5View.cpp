/*
 * Draws the KVD5 writer page in wxWidgets and passes the user's clicks on to the page object,
 * which holds all the state. Clicks on Start and Upload and ticks of Download go straight to the
 * page. News comes back the other way: a queued message wakes this thread, the page calls its view
 * listener, and ShowPage copies the current state into the controls. The page must outlive the
 * view, because the destructor still unhooks both callbacks from it.
 */
#include "Writers/CDialogWriterForKVD5View.h"

#include "Dialogs/CButtonSTView.h"
#include "Dialogs/CFlowSizerView.h"
#include "Dialogs/CMyEditView.h"
#include "Dialogs/WxTextView.h"
#include "Platform/MessageTarget.h"

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/filedlg.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

namespace {

// Colours of the page are 0x00BBGGRR.
wxColour FromColorRef(DWORD color) {
    // The low byte is red, so 0x0000FF becomes (255, 0, 0), plain red. The shift binds tighter
    // than the mask, so each channel is moved down before it is cut to 8 bits.
    return wxColour(static_cast<unsigned char>(color & 0xFF), static_cast<unsigned char>(color >> 8 & 0xFF),
                    static_cast<unsigned char>(color >> 16 & 0xFF));
}

} // namespace

CDialogWriterForKVD5View::CDialogWriterForKVD5View(wxWindow* parent, CDialogWriterForKVD5& page,
                                                   wxWindowID id)
    : CMyDialogView(parent, page, id), m_page(page) {
    // Held in a replaceable function, so the path can come from somewhere other than the modal
    // dialog.
    m_askUploadPath = [this] { return AskUploadPathWithDialog(); };
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(sizer);
    m_download = new wxCheckBox(this, kIdDownload, "Download");
    // The tick is read from the page only here; afterwards it travels one way, from the box to
    // m_bDownload, and ShowPage does not set it again.
    m_download->SetValue(m_page.m_bDownload);
    m_download->Bind(wxEVT_CHECKBOX,
                     [this](wxCommandEvent& event) { m_page.m_bDownload = event.IsChecked(); });
    sizer->Add(m_download, 0, wxALL, 3);
    m_start = new CButtonSTView(this, kIdStart, "Start", "Click to process file");
    m_start->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { m_page.OnStart(); });
    sizer->Add(m_start, 0, wxALL, 3);
    m_connection = new wxStaticText(this, kIdConnection, "USBDongle-Checking");
    sizer->Add(m_connection, 0, wxALL, 3);

    auto* uploadRow = new CFlowSizerView;
    // The caption and its edit stay on one line when the row breaks.
    auto* size = new wxBoxSizer(wxHORIZONTAL);
    size->Add(new wxStaticText(this, kIdUploadLabel, "Upload: Size 0x"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    m_uploadSize = new CMyEditView(this, kIdUploadSize, m_page.m_UploadSizeEdit);
    size->Add(m_uploadSize, 1, wxALL, 3);
    uploadRow->Add(size, 1, wxEXPAND);
    m_upload = new CButtonSTView(this, kIdUpload, "Upload", "Click to upload file");
    m_upload->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        // An unset function counts as a cancelled dialog: both give an empty path, and no upload
        // is started.
        const std::string path = m_askUploadPath ? m_askUploadPath() : std::string();
        if (!path.empty()) {
            m_page.OnUpload(path);
        }
    });
    uploadRow->Add(m_upload, 0, wxALL, 3);
    sizer->Add(uploadRow, 0, wxEXPAND);

    // The range is 100, so ShowPage can hand over ProgressPos as a percentage unscaled.
    m_progress = new wxGauge(this, kIdProgress, 100);
    sizer->Add(m_progress, 0, wxALL | wxEXPAND, 3);
    m_status = new wxStaticText(this, kIdStatus, "");
    sizer->Add(m_status, 0, wxALL | wxEXPAND, 3);

    // Messages queued from the worker are handled on this thread. The wakeup holds nothing of the
    // view, so a late one after the view went only delivers to whatever targets still exist.
    m_page.Frame().WindowTarget().SetWakeup([] {
        if (wxTheApp != nullptr) {
            // CallAfter may be called from another thread; it queues the pump for the main loop,
            // so the controls are touched only on the window thread.
            wxTheApp->CallAfter([] { platform::PumpThreadMessages(); });
        }
    });
    m_page.SetViewListener([this](WPARAM) { ShowPage(); });
    // The listener reports later changes only, so the state the page already has is drawn once
    // here.
    ShowPage();
}

// The listener captures this view, so it has to be removed before the controls go; otherwise the
// page's next change would call into a destroyed window.
CDialogWriterForKVD5View::~CDialogWriterForKVD5View() {
    m_page.SetViewListener({});
    m_page.Frame().WindowTarget().SetWakeup({});
}

// Redraws everything from the page's state and ignores the message code, so a repeated or merged
// notification does no harm.
void CDialogWriterForKVD5View::ShowPage() {
    const sWriterPageShown& shown = m_page.Frame().Shown();
    m_progress->SetValue(shown.ProgressPos);
    m_status->SetLabel(ToWx(shown.StatusLine));
    m_status->SetForegroundColour(FromColorRef(shown.StatusColor));
    m_status->Refresh();
    m_connection->SetLabel(ToWx(m_page.ConnectionLabel()));
    m_connection->SetForegroundColour(FromColorRef(m_page.ConnectionColor()));
    m_connection->Refresh();
    for (wxWindow* control : std::initializer_list<wxWindow*>{m_download, m_uploadSize}) {
        control->Enable(shown.ControlsEnabled);
    }
    // Start and Upload need a second condition: on the offline tab they stay off even when the end
    // of a run enables the controls again.
    for (wxWindow* control : std::initializer_list<wxWindow*>{m_start, m_upload}) {
        control->Enable(shown.ControlsEnabled && !m_page.IsOfflineTab());
    }
    // The labels may have changed width, so the sizers place them anew.
    Layout();
}

std::string CDialogWriterForKVD5View::AskUploadPathWithDialog() {
    // A new file is what an upload makes: no must-exist flags, and a question before one is replaced.
    wxFileDialog dialog(this, "Save File ...", wxEmptyString, wxEmptyString, "Memory Files (*.mem)|*.mem",
                        wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dialog.ShowModal() != wxID_OK) {
        return {};
    }
    return FromWx(dialog.GetPath());
}
