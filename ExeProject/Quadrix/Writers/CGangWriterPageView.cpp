/*
 * Builds the shared rows of a gang page's window and redraws them from the frame's shown state. A
 * derived page calls the Add functions to lay out its rows, with AddStatusRows after its own.
 * Messages queued by the worker wake the user-interface thread, which pumps them; the frame's
 * listener then lands in ShowPage with a code saying what to redraw. A small run state, moved by
 * the Start click and by controls going off and on, decides whether a finished result stays on
 * screen. Settings, edits and chip fields are kept by address, so they must outlive the window.
 */
#include "Writers/CGangWriterPageView.h"

#include "Dialogs/CButtonSTView.h"
#include "Dialogs/CFlowSizerView.h"
#include "Dialogs/CMyEditView.h"
#include "Dialogs/WxTextView.h"
#include "Platform/MessageTarget.h"
#include "Settings/sGlobalSetting.h"

#include <wx/app.h>
#include <wx/filedlg.h>
#include <wx/hyperlink.h>
#include <wx/radiobut.h>

namespace {

// Colours of the page are 0x00BBGGRR.
wxColour FromColorRef(DWORD color) {
    // Red sits in the lowest byte, so 0x000080FF becomes red 255, green 128, blue 0. The shift
    // binds tighter than the mask, so no inner brackets are needed.
    return wxColour(static_cast<unsigned char>(color & 0xFF), static_cast<unsigned char>(color >> 8 & 0xFF),
                    static_cast<unsigned char>(color >> 16 & 0xFF));
}

} // namespace

// The rows are not built here. The listener is live from now on, while ShowPage uses the labels
// and the gauge without null checks, so AddStatusRows has to run before the first message is
// delivered.
CGangWriterPageView::CGangWriterPageView(wxWindow* parent, CMyDialog& page, CWriterPageFrame& frame,
                                         wxWindowID id)
    : CMyDialogView(parent, page, id), m_frame(frame) {
    m_sizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(m_sizer);
    // Messages queued from the worker are handled on this thread. The wakeup holds nothing of the
    // view, so a late one after the view went only delivers to whatever targets still exist.
    m_frame.WindowTarget().SetWakeup([] {
        // Without an application object there is no event loop to queue the pump on, so the wakeup
        // does nothing.
        if (wxTheApp != nullptr) {
            wxTheApp->CallAfter([] { platform::PumpThreadMessages(); });
        }
    });
    m_frame.SetListener([this](WPARAM code) { ShowPage(code); });
    m_frame.SetOptionReader([this] { ReadOptions(); });
}

// The listener and the option reader capture this view, and the frame is only held by reference,
// so both are emptied before the view's members go. A call after that would reach a destroyed
// object.
CGangWriterPageView::~CGangWriterPageView() {
    m_frame.SetListener({});
    m_frame.SetOptionReader({});
    m_frame.WindowTarget().SetWakeup({});
}

// Keeps the address of the setting byte for ReadOptions and ShowOptions. Only the value 1 shows as
// checked: a byte of 2 gives a clear box, and the next ReadOptions then stores 0.
wxCheckBox* CGangWriterPageView::AddOption(wxSizer* sizer, int id, const char* label, BYTE& setting) {
    auto* box = new wxCheckBox(this, id, label);
    box->SetValue(setting == 1);
    sizer->Add(box, 0, wxALL, 3);
    m_options.push_back(Option{box, &setting});
    AddOperatingControl(box);
    return box;
}

void CGangWriterPageView::AddCaptureOptions() {
    sGlobalSetting& setting = g_GlobalSetting;
    auto* options = new CFlowSizerView;
    AddOption(options, kIdErase, "Erase", setting.Erase);
    AddOption(options, kIdDownload, "Download", setting.Download);
    AddOption(options, kIdVerify, "Verify", setting.Verify);
    wxCheckBox* store = AddOption(options, kIdStore, "Store Middle Data", setting.Store);
    auto* openDirectory = new wxHyperlinkCtrl(this, kIdOpenDirectory, "Open Directory",
                                              "file://" + ToWx(setting.StoreDataFolder));
    openDirectory->Show(setting.Store == 1);
    options->Add(openDirectory, 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    // The link follows the box at once, while the setting byte itself changes only when
    // ReadOptions runs. Layout closes or opens the gap the link leaves in the row.
    store->Bind(wxEVT_CHECKBOX, [this, openDirectory](wxCommandEvent& event) {
        openDirectory->Show(event.IsChecked());
        Layout();
    });
    m_sizer->Add(options, 0, wxEXPAND);
}

// Keeps a pointer to the caller's flag and takes over the handler. The path question is a
// replaceable function, set here to the save dialog, so a caller that wants another source of the
// path must assign it after this call.
void CGangWriterPageView::AddUploadRow(CMyEdit& size, CMyEdit& start, bool& spiFlash1,
                                       std::function<void(std::string)> upload) {
    m_askUploadPath = [this] { return AskUploadPathWithDialog(); };
    m_uploadSPIFlash1 = &spiFlash1;
    m_uploadHandler = std::move(upload);
    auto* row = new CFlowSizerView;
    auto* uploadSize = new CMyEditView(this, kIdUploadSize, size);
    row->Add(Captioned("Upload: Size 0x", uploadSize), 1, wxEXPAND);
    auto* uploadStart = new CMyEditView(this, kIdUploadStart, start);
    row->Add(Captioned("Start Position: 0x", uploadStart), 1, wxEXPAND);
    // wxRB_GROUP opens a new group here and the next button joins it, so choosing one clears the
    // other and reading this button alone tells the choice.
    m_spiFlash1 =
        new wxRadioButton(this, kIdSPIFlash1, "SPIFlash1", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    auto* spiFlash2 = new wxRadioButton(this, kIdSPIFlash2, "SPIFlash2");
    m_spiFlash1->SetValue(spiFlash1);
    spiFlash2->SetValue(!spiFlash1);
    m_upload = new CButtonSTView(this, kIdUpload, "Upload", "Click to upload file");
    m_upload->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnUploadClicked(); });
    // The two edits are already placed through Captioned, so only these three go into the row
    // directly; the next loop registers all five to be turned off and on together.
    for (wxWindow* control : std::initializer_list<wxWindow*>{m_spiFlash1, spiFlash2, m_upload}) {
        row->Add(control, 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    }
    for (wxWindow* control :
         std::initializer_list<wxWindow*>{uploadSize, uploadStart, m_spiFlash1, spiFlash2, m_upload}) {
        AddOperatingControl(control);
    }
    m_sizer->Add(row, 0, wxEXPAND);
}

// The returned sizer belongs to nobody until the caller adds it to another one. The edit has
// proportion 1 and takes the width the caption leaves.
wxSizer* CGangWriterPageView::Captioned(const char* caption, wxWindow* edit) {
    auto* pair = new wxBoxSizer(wxHORIZONTAL);
    pair->Add(new wxStaticText(this, wxID_ANY, caption), 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    pair->Add(edit, 1, wxALL, 3);
    return pair;
}

// The flash choice is stored before the path is asked for, so it is kept even when the user
// cancels. The handler runs on the calling thread, and only with a path that isn't empty.
void CGangWriterPageView::OnUploadClicked() {
    *m_uploadSPIFlash1 = m_spiFlash1->GetValue();
    std::string path = m_askUploadPath ? m_askUploadPath() : std::string();
    if (!path.empty()) {
        m_uploadHandler(std::move(path));
    }
}

std::string CGangWriterPageView::AskUploadPathWithDialog() {
    wxFileDialog dialog(this, "Save File ...", wxEmptyString, wxEmptyString, "Binary Files (*.bin)|*.bin",
                        wxFD_SAVE);
    // Cancelling returns an empty string, which OnUploadClicked takes as no upload.
    if (dialog.ShowModal() != wxID_OK) {
        return {};
    }
    return FromWx(dialog.GetPath());
}

void CGangWriterPageView::AddUpdateFW(std::function<void()> onClick) {
    m_updateFW = new CButtonSTView(this, kIdUpdateFW, "UpdateFW", "Click to check and update firmware");
    m_updateFW->Bind(wxEVT_BUTTON, [onClick = std::move(onClick)](wxCommandEvent&) { onClick(); });
    // The setting decides only the first showing; each device-information message later replaces
    // it with the frame's UpdateFWShown.
    m_updateFW->Show(g_GlobalSetting.UpdateFW == 1);
    AddOperatingControl(m_updateFW);
    m_sizer->Add(m_updateFW, 0, wxALL, 3);
}

// Both references are kept as pointers and read again by each ShowChip, so pass objects that live
// as long as the view, not temporaries.
void CGangWriterPageView::AddSPIFlashRows(CWriterSPIFlashFields& fields, const char* sizeLabel,
                                          const std::string& supportSeries) {
    m_spiFlash = &fields;
    m_supportSeriesText = &supportSeries;
    auto* row = new CFlowSizerView;
    m_spiFlashId = new CMyEditView(this, kIdSPIFlashId, fields.IdEdit);
    row->Add(Captioned("SPIFlash ID: 0x", m_spiFlashId), 1, wxEXPAND);
    m_spiFlashSize = new CMyEditView(this, kIdSPIFlashSize, fields.MaxSizeEdit);
    row->Add(Captioned(sizeLabel, m_spiFlashSize), 1, wxEXPAND);
    m_sizer->Add(row, 0, wxEXPAND);
    m_spiFlashRow = row;
    m_supportSeries = new wxStaticText(this, kIdSupportSeries, "");
    m_sizer->Add(m_supportSeries, 0, wxALL, 3);
    // Comes last because ShowChip uses both edits, the row and the series label created above.
    ShowChip();
}

void CGangWriterPageView::ShowChip() {
    // The pointer is set only by AddSPIFlashRows, so a page without those rows can call this
    // freely.
    if (m_spiFlash == nullptr) {
        return;
    }
    m_spiFlashId->Enable(m_spiFlash->bIdEditEnabled);
    m_spiFlashSize->Enable(m_spiFlash->bMaxSizeEditEnabled);
    // Hides or shows the row as a whole, captions included; the last argument lets the search
    // reach nested sizers. The Layout call below then gives the freed space to the other rows.
    m_sizer->Show(m_spiFlashRow, m_spiFlash->bRowsShown, true);
    m_supportSeries->SetLabel(ToWx(*m_supportSeriesText));
    Layout();
}

void CGangWriterPageView::AddStatusRows() {
    m_start = new CButtonSTView(this, kIdStart, "Start", "Click to process file");
    m_start->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        // The result of the last run gives way to this one.
        m_run = eRun::Asked;
        m_deviceLine->SetLabel("");
        OnStartClicked();
    });
    AddOperatingControl(m_start);
    m_sizer->Add(m_start, 0, wxALL, 3);
    for (int i = 0; i < 3; ++i) {
        // The ids run on from kIdInfo1: 1045, 1046 and 1047 for the three lines.
        m_info[i] = new wxStaticText(this, kIdInfo1 + i, "");
        m_sizer->Add(m_info[i], 0, wxALL | wxEXPAND, 2);
    }
    m_progress = new wxGauge(this, kIdProgress, 100);
    m_sizer->Add(m_progress, 0, wxALL | wxEXPAND, 3);
    m_status = new wxStaticText(this, kIdStatus, "");
    m_sizer->Add(m_status, 0, wxALL | wxEXPAND, 3);
    m_deviceLine = new wxStaticText(this, kIdDeviceLine, "");
    m_sizer->Add(m_deviceLine, 0, wxALL | wxEXPAND, 3);
    ShowPage(CWriterPageFrame::kCodeStatus);
}

// Does nothing unless a finished result is held, so it can't disturb a run that is asked for or
// under way.
void CGangWriterPageView::ReleaseResult() {
    if (m_run != eRun::Held) {
        return;
    }
    // The state must change before ShowPage is called: while it is still Held, the status text
    // would go to the device line instead of the main one.
    m_run = eRun::None;
    m_deviceLine->SetLabel("");
    const sWriterPageShown& shown = m_frame.Shown();
    m_progress->SetValue(shown.ProgressPos);
    ShowPage(CWriterPageFrame::kCodeStatus);
}

// Overwrites each bound byte with 1 or 0, whatever value it had before.
void CGangWriterPageView::ReadOptions() {
    for (const Option& option : m_options) {
        *option.setting = option.box->GetValue() ? 1 : 0;
    }
}

void CGangWriterPageView::ShowOptions() {
    for (const Option& option : m_options) {
        option.box->SetValue(*option.setting == 1);
    }
}

// Redraws the part of the window the code names. The run state goes from Asked at the click to
// Running when the controls go off, then to Held when they come back on.
void CGangWriterPageView::ShowPage(WPARAM code) {
    const sWriterPageShown& shown = m_frame.Shown();
    // A finished run's result (its text, colour and progress) stays until the next Start; the
    // device checks between runs show their state in a line of their own meanwhile.
    const bool held = m_run == eRun::Held;
    wxStaticText* statusLine = held ? m_deviceLine : m_status;
    switch (code) {
    case CWriterPageFrame::kCodeProgress:
        if (!held) {
            m_progress->SetValue(shown.ProgressPos);
        }
        break;
    case CWriterPageFrame::kCodeStatus:
        statusLine->SetLabel(ToWx(shown.StatusLine));
        statusLine->SetForegroundColour(FromColorRef(shown.StatusColor));
        statusLine->Refresh();
        break;
    case CWriterPageFrame::kCodeDeviceInfo:
        // A device check starts the bar again from 0, except when it still shows the progress of a
        // held result.
        if (!held) {
            m_progress->SetValue(0);
        }
        m_info[0]->SetLabel(ToWx(shown.FirmwareLine));
        m_info[1]->SetLabel(ToWx(shown.SPIFlash1Line));
        m_info[2]->SetLabel(ToWx(shown.SPIFlash2Line));
        statusLine->SetLabel(ToWx(shown.StatusLine));
        // Pages that never called AddUpdateFW have no such button.
        if (m_updateFW != nullptr) {
            m_updateFW->Show(shown.UpdateFWShown);
            Layout();
        }
        break;
    case CWriterPageFrame::kCodeControls:
        for (wxWindow* control : m_operating) {
            control->Enable(shown.ControlsEnabled);
        }
        // Controls going off count as a run only after a Start click, and coming on ends one only
        // if they went off first. So controls switched without a click leave the state at None,
        // and no result is held.
        if (!shown.ControlsEnabled && m_run == eRun::Asked) {
            m_run = eRun::Running;
        } else if (shown.ControlsEnabled && m_run == eRun::Running) {
            m_run = eRun::Held;
            if (shown.StatusColor == sGangPage::kGreen) {
                m_progress->SetValue(100); // a run that went well went the whole way
            }
        }
        break;
    default:
        break;
    }
    // Comes after the common redraw and also for codes the switch doesn't know, so a derived page
    // sees them all.
    OnPageCode(code);
}

void CGangWriterPageView::OnPageCode(WPARAM code) {
    (void)code;
}
