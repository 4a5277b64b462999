/*
 * Builds the window of a console-tool page and keeps its controls in step with the page's state.
 * ShowPage is the single path from that state to the boxes, labels and Start button: a click calls
 * the page and then redraws, and a page message ends in a redraw through the view listener.
 * Messages from the worker cross over by a wakeup that queues a pump on the application's thread.
 * The page is held by reference and is still used in the destructor, so it has to outlive the
 * view.
 */
#include "Writers/CToolWriterPageView.h"

#include "Dialogs/CButtonSTView.h"
#include "Dialogs/CFlowSizerView.h"
#include "Dialogs/WxTextView.h"
#include "Platform/MessageTarget.h"

#include <wx/app.h>

namespace {

// Colours of the page are 0x00BBGGRR.
wxColour FromColorRef(DWORD color) {
    // The lowest byte is red: 0x000080FF becomes red 255, green 128, blue 0.
    return wxColour(static_cast<unsigned char>(color & 0xFF), static_cast<unsigned char>(color >> 8 & 0xFF),
                    static_cast<unsigned char>(color >> 16 & 0xFF));
}

void ShowLabel(wxStaticText* label, const std::string& text, const DWORD* color = nullptr) {
    // The firmware label exists only with the OTP controls, yet ShowPage passes it regardless, so
    // null means nothing to draw.
    if (label == nullptr) {
        return;
    }
    label->SetLabel(ToWx(text));
    if (color != nullptr) {
        label->SetForegroundColour(FromColorRef(*color));
    }
    label->Refresh();
}

} // namespace

CToolWriterPageView::CToolWriterPageView(wxWindow* parent, CToolWriterPage& page, bool otpControls, wxWindowID id)
    : CMyDialogView(parent, page, id), m_page(page), m_otpControls(otpControls) {
    m_sizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(m_sizer);
    auto* options = new CFlowSizerView;
    // The boxes are added in this order because the sizer lays them out as they come: Blank Check
    // stands first and Lock last.
    if (m_otpControls) {
        AddOption(options, kIdBlankCheck, "Blank Check", &sToolPageShown::BlankCheck);
    }
    AddOption(options, kIdErase, "Erase", &sToolPageShown::Erase);
    AddOption(options, kIdDownload, "Download", &sToolPageShown::Download);
    AddOption(options, kIdVerify, "Verify", &sToolPageShown::Verify);
    if (m_otpControls) {
        AddOption(options, kIdLock, "Lock", &sToolPageShown::Lock);
    }
    m_sizer->Add(options, 0, wxEXPAND);

    m_mode = AddLabel(kIdMode, "Current Mode");
    m_dongle = AddLabel(kIdDongle, "USBDongle-Checking");
    m_board = AddLabel(kIdBoard, "ChipBoard-Checking");
    if (m_otpControls) {
        m_firmware = AddLabel(kIdFirmware, "UnKnow");
    }
    m_chipName = AddLabel(kIdChipName, "");

    m_start = new CButtonSTView(this, kIdStart, "Start", "Click to process file");
    m_start->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        // The result is not needed here: refused or not, the redraw shows whatever the page now
        // holds.
        m_page.OnStart();
        ShowPage();
    });
    m_sizer->Add(m_start, 0, wxALL, 3);
    m_progress = new wxGauge(this, kIdProgress, 100);
    m_sizer->Add(m_progress, 0, wxALL | wxEXPAND, 3);
    m_status = AddLabel(kIdStatus, "");

    // Messages queued from the worker are handled on this thread. The wakeup holds nothing of the
    // view, so a late one after the view went only delivers to whatever targets still exist.
    m_page.Frame().WindowTarget().SetWakeup([] {
        if (wxTheApp != nullptr) {
            wxTheApp->CallAfter([] { platform::PumpThreadMessages(); });
        }
    });
    m_page.SetViewListener([this](WPARAM code) {
        // ShowPage leaves the gauge alone, so a progress code moves it here.
        if (code == CWriterPageFrame::kCodeProgress) {
            m_progress->SetValue(m_page.Frame().Shown().ProgressPos);
        }
        ShowPage();
    });
    ShowPage();
}

CToolWriterPageView::~CToolWriterPageView() {
    // The listener captures this view, so it must be detached before the controls go.
    m_page.SetViewListener({});
    m_page.Frame().WindowTarget().SetWakeup({});
}

// The member pointer is resolved against the page's state at each redraw, so one loop in ShowPage
// serves the whole set of boxes.
void CToolWriterPageView::AddOption(wxSizer* sizer, int id, const char* label,
                                    const sToolPageShown::sControl sToolPageShown::*control) {
    auto* box = new wxCheckBox(this, id, label);
    box->Bind(wxEVT_CHECKBOX, [this, id](wxCommandEvent& event) {
        m_page.SetOptionChecked(id, event.IsChecked());
        ShowPage();
    });
    sizer->Add(box, 0, wxALL, 3);
    m_options.push_back(Option{box, control});
}

wxStaticText* CToolWriterPageView::AddLabel(int id, const char* text) {
    auto* label = new wxStaticText(this, id, text);
    m_sizer->Add(label, 0, wxALL | wxEXPAND, 2);
    return label;
}

// SetValue raises no wxEVT_CHECKBOX, so redrawing the boxes does not loop back into
// SetOptionChecked.
void CToolWriterPageView::ShowPage() {
    const sToolPageShown& shown = m_page.Shown();
    const sWriterPageShown& frame = m_page.Frame().Shown();
    for (const Option& option : m_options) {
        const sToolPageShown::sControl& control = shown.*option.Control;
        option.Box->SetValue(control.Checked);
        option.Box->Show(control.Shown);
        option.Box->Enable(control.Enabled);
    }
    m_start->Show(shown.Start.Shown);
    m_start->Enable(shown.Start.Enabled);
    ShowLabel(m_mode, shown.ModeLabel);
    ShowLabel(m_dongle, shown.DongleLabel, &shown.DongleColor);
    ShowLabel(m_board, shown.BoardLabel, &shown.BoardColor);
    ShowLabel(m_firmware, shown.FirmwareLabel);
    ShowLabel(m_chipName, shown.ChipNameLabel);
    ShowLabel(m_status, frame.StatusLine, &frame.StatusColor);
    // Hidden controls and changed label texts alter the space needed, so the sizers are run again.
    Layout();
}
