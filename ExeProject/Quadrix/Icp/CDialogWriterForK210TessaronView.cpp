/*
 * Builds the ICP page's window and keeps it in step with the page object behind it. Clicks and
 * edits are passed to the page, and ShowPage then copies the page's Shown() record back into the
 * controls, so the record and not the widgets holds the state. Controls and captions sit in arrays
 * indexed by sIcpPageShown::Id, which the Add helpers fill and ShowPage walks. The page also calls
 * ShowPage through a listener, and work queued from other threads reaches this one through a
 * wakeup. The constructor has to finish all of the controls before its first ShowPage, and the
 * destructor unhooks both callbacks.
 */
#include "Icp/CDialogWriterForK210TessaronView.h"

#include "Dialogs/CButtonSTView.h"
#include "Dialogs/CFlowSizerView.h"
#include "Dialogs/WxTextView.h"
#include "Platform/MessageTarget.h"
#include "Settings/sGlobalSetting.h"

#include <wx/app.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include <algorithm>

namespace {

using Id = sIcpPageShown::Id;

// Colours of the page are 0x00BBGGRR.
wxColour FromColorRef(DWORD color) {
    // The lowest byte is red, so 0xFF8000 comes out as red 0x00, green 0x80, blue 0xFF: a blue,
    // not an orange.
    return wxColour(static_cast<unsigned char>(color & 0xFF), static_cast<unsigned char>(color >> 8 & 0xFF),
                    static_cast<unsigned char>(color >> 16 & 0xFF));
}

// Sets the text only when it differs, so a redraw after a page message does not resize a label
// that has not changed. A null color leaves the label's colour alone. The Refresh is needed
// because a new foreground colour alone need not repaint the text.
void ShowLabel(wxStaticText* label, const std::string& text, const DWORD* color = nullptr) {
    if (label->GetLabel() != ToWx(text)) {
        label->SetLabel(ToWx(text));
    }
    if (color != nullptr) {
        label->SetForegroundColour(FromColorRef(*color));
    }
    label->Refresh();
}

} // namespace

CDialogWriterForK210TessaronView::CDialogWriterForK210TessaronView(wxWindow* parent,
                                                                   CDialogWriterForK210Tessaron& page,
                                                                   wxWindowID id)
    : CMyDialogView(parent, page, id), m_icp(page) {
    m_sizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(m_sizer);

    auto* options = new CFlowSizerView;
    AddCheck(options, Id::Download, "Download");
    AddCheck(options, Id::Verify, "Verify");
    AddCheck(options, Id::Erase, "Erase");
    AddCheck(options, Id::StoreMiddleData, "Store Middle Data");
    // The folder is read from the settings once, when the window is built; ShowPage shows or hides
    // the link but does not renew its target.
    auto* link = new wxHyperlinkCtrl(this, kIdBase + Id::OpenDirectory, "Open Directory",
                                     ToWx(g_GlobalSetting.StoreDataFolder));
    // Handling the event without Skip keeps wxHyperlinkCtrl from also opening the link by itself,
    // which would open the folder twice.
    link->Bind(wxEVT_HYPERLINK, [](wxHyperlinkEvent& event) { wxLaunchDefaultBrowser(event.GetURL()); });
    options->Add(link, 0, wxALL, 3);
    m_controls[Id::OpenDirectory] = link;
    m_sizer->Add(options, 0, wxEXPAND);

    // The limit and the serial number take two lines (as the upload row and its range below), so
    // the window fits a screen 1024 pixels wide.
    auto* limit = new CFlowSizerView;
    AddCheck(limit, Id::SetLimit, "Set Limit:");
    AddEdit(limit, Id::LimitEdit, nullptr, 10);
    AddCheck(limit, Id::IncreaseNumber, "Increase Number");
    m_sizer->Add(limit, 0, wxEXPAND);
    auto* serial = new CFlowSizerView;
    AddEdit(serial, Id::IncreaseFromEdit, "Increase Number From 0x", 8);
    AddEdit(serial, Id::WriteAddressEdit, "Write Address in Flash 0x", 5);
    m_sizer->Add(serial, 0, wxEXPAND);

    auto* upload = new CFlowSizerView;
    // A cancelled dialog gives an empty path and the page is not told; the redraw in AddButton's
    // handler still runs.
    AddButton(upload, Id::Upload, "Upload", "Click to upload file", [this] {
        const std::string file = ChooseUploadFile();
        if (!file.empty()) {
            m_icp.OnUpload(file);
        }
    });
    auto* regions = new wxChoice(this, kIdBase + Id::UploadRegion);
    // ShowPage empties and refills this same list while the event is handled. That does not loop,
    // since wxChoice sends no event for a selection made by code.
    regions->Bind(wxEVT_CHOICE, [this](wxCommandEvent& event) {
        m_icp.OnRegionSelected(event.GetSelection());
        ShowPage();
    });
    upload->Add(regions, 0, wxALL, 3);
    m_controls[Id::UploadRegion] = regions;
    m_sizer->Add(upload, 0, wxEXPAND);
    auto* uploadRange = new CFlowSizerView;
    AddEdit(uploadRange, Id::UploadSizeEdit, "Upload: Size 0x", 8);
    AddEdit(uploadRange, Id::UploadStartEdit, "Start Position: 0x", 8);
    m_sizer->Add(uploadRange, 0, wxEXPAND);

    auto* buttons = new CFlowSizerView;
    AddButton(buttons, Id::Start, "Start", "Click to process file", [this] { m_icp.OnStart(); });
    AddButton(buttons, Id::CheckObj, "Check OBJ",
              "Click to verify the object file against the chip configuration using a checksum",
              [this] { m_icp.OnCheckObj(); });
    AddButton(buttons, Id::Test, "Test", nullptr, [this] { m_icp.OnTest(); });
    AddButton(buttons, Id::ClearLog, "Clear Log", "Click to clear current object program log file",
              [this] { m_icp.OnClearLog(); });
    // Choosing here only stores the index in the page; unlike the region list, it asks for no
    // redraw.
    auto* programOption = new wxChoice(this, kIdBase + Id::ProgramOption);
    programOption->Bind(wxEVT_CHOICE,
                        [this](wxCommandEvent& event) { m_icp.SetProgramOptionIndex(event.GetSelection()); });
    buttons->Add(programOption, 0, wxALL, 3);
    m_controls[Id::ProgramOption] = programOption;
    m_sizer->Add(buttons, 0, wxEXPAND);

    // The text is a placeholder of three lines, replaced by the page's own in the ShowPage that
    // ends the constructor.
    auto* board = new wxStaticText(this, kIdBase + Id::BoardInfo, "Board\nA\nB");
    board->SetForegroundColour(FromColorRef(0xFF8000));
    m_controls[Id::BoardInfo] = board;
    m_sizer->Add(board, 0, wxALL, 3);
    auto* lock = new wxStaticText(this, kIdBase + Id::BoardLock, "Board Lock");
    lock->SetForegroundColour(FromColorRef(0xFF));
    m_controls[Id::BoardLock] = lock;
    m_sizer->Add(lock, 0, wxALL, 3);

    // These eight windows have no slot in m_controls. ShowPage reaches them through their own
    // members, and LayoutBottom puts them into a sizer, so all of them must exist before it is
    // called.
    m_mode = new wxStaticText(this, kIdMode, "Current Mode");
    m_status = new wxStaticText(this, kIdStatus, "UnKnow");
    m_dongle = new wxStaticText(this, kIdDongle, "USBDongle-Checking");
    m_board = new wxStaticText(this, kIdBoard, "ChipBoard-Checking");
    m_firmware = new wxStaticText(this, kIdFirmware, "");
    m_lamp = new wxStaticText(this, kIdResultLamp, "", wxDefaultPosition, wxSize(16, 16), wxBORDER_SIMPLE);
    m_progress = new wxGauge(this, kIdProgress, 100);
    m_deviceLine = new wxStaticText(this, kIdDeviceLine, "");
    LayoutBottom();
    // A resize is where a changed UIStyle is noticed after construction. Skip passes the event on,
    // so wxWidgets still does its normal layout for the new size.
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        LayoutBottom();
        event.Skip();
    });

    // Messages queued from the worker are handled on this thread. The wakeup holds nothing of the
    // view, so a late one after the view went only delivers to whatever targets still exist.
    m_icp.Frame().WindowTarget().SetWakeup([] {
        // CallAfter moves the pumping to the main thread's event loop. The application pointer is
        // null once wxWidgets has shut down, and the wakeup then does nothing.
        if (wxTheApp != nullptr) {
            wxTheApp->CallAfter([] { platform::PumpThreadMessages(); });
        }
    });
    // The listener holds a bare pointer to this view, so it must be cleared before the view goes.
    m_icp.SetViewListener([this](WPARAM) { ShowPage(); });
    ShowPage();
}

// The page is held by reference and is used here, so it must outlive the view. Without the reset,
// the next page message would call ShowPage on a destroyed window.
CDialogWriterForK210TessaronView::~CDialogWriterForK210TessaronView() {
    m_icp.SetViewListener({});
    m_icp.Frame().WindowTarget().SetWakeup({});
}

// The click is stored in the page first, then ShowPage writes the page's value back into the box,
// so the box ends up showing what the page holds. SetValue sends no checkbox event, so this does
// not repeat.
wxCheckBox* CDialogWriterForK210TessaronView::AddCheck(wxSizer* sizer, Id id, const char* label) {
    auto* box = new wxCheckBox(this, kIdBase + id, label);
    box->Bind(wxEVT_CHECKBOX, [this, id](wxCommandEvent& event) {
        m_icp.SetControlChecked(id, event.IsChecked());
        ShowPage();
    });
    sizer->Add(box, 0, wxALL, 3);
    m_controls[id] = box;
    return box;
}

wxTextCtrl* CDialogWriterForK210TessaronView::AddEdit(wxSizer* sizer, Id id, const char* caption,
                                                      int digits) {
    // A caption stays on its edit's line when the row breaks.
    wxSizer* pair = sizer;
    if (caption != nullptr) {
        pair = new wxBoxSizer(wxHORIZONTAL);
        sizer->Add(pair);
        m_captions[id] = new wxStaticText(this, wxID_ANY, caption);
        pair->Add(m_captions[id], 0, wxALL | wxALIGN_CENTER_VERTICAL, 3);
    }
    // The first text goes in through the constructor, before the handler is bound, so it is not
    // reported back to the page as an edit.
    auto* edit = new wxTextCtrl(this, kIdBase + id, ToWx(m_icp.Shown()[id].Text));
    // The limit counts characters: 5 hex digits reach 0xFFFFF and 8 reach 0xFFFFFFFF, the full
    // range of a DWORD.
    edit->SetMaxLength(static_cast<unsigned long>(digits));
    // Text is passed on at each keystroke, without a redraw. While ShowPage is filling the
    // controls, m_showing keeps its own writes from coming back as user edits.
    edit->Bind(wxEVT_TEXT, [this, id, edit](wxCommandEvent&) {
        if (!m_showing) {
            m_icp.SetEditText(id, edit->GetValue().ToStdString());
        }
    });
    pair->Add(edit, 0, wxALL, 3);
    m_controls[id] = edit;
    return edit;
}

// The action runs to its end before the redraw, so what it changed in the page is visible at once.
// The caller may pass a null tip, which becomes an empty text.
CButtonSTView* CDialogWriterForK210TessaronView::AddButton(wxSizer* sizer, Id id, const char* label,
                                                           const char* tip, std::function<void()> action) {
    auto* button = new CButtonSTView(this, kIdBase + id, label, tip != nullptr ? tip : "");
    button->Bind(wxEVT_BUTTON, [this, action = std::move(action)](wxCommandEvent&) {
        action();
        ShowPage();
    });
    sizer->Add(button, 0, wxALL, 3);
    m_controls[id] = button;
    return button;
}

// Arranges the eight bottom windows by UIStyle: style 1 gives two columns, other values one. It
// returns early when the arrangement already fits, so a change from style 0 to 3 rebuilds nothing.
// The null test on m_bottom makes the first call build even though m_twoColumns starts out false.
void CDialogWriterForK210TessaronView::LayoutBottom() {
    const bool twoColumns = g_GlobalSetting.UIStyle == 1;
    if (m_bottom != nullptr && twoColumns == m_twoColumns) {
        return;
    }
    if (m_bottom != nullptr) {
        // The labels stay; only their arrangement goes.
        for (wxWindow* window : std::initializer_list<wxWindow*>{m_mode, m_status, m_dongle, m_board,
                                                                 m_firmware, m_lamp, m_progress, m_deviceLine}) {
            // A window must leave its old sizer before it can join the new one, as wxWidgets
            // allows it only one.
            m_bottom->Detach(window);
        }
        // Remove destroys the sizer, so m_bottom points at nothing usable until one of the
        // branches below sets it again.
        m_sizer->Remove(m_bottom);
    }
    m_twoColumns = twoColumns;
    if (twoColumns) {
        // Filled row by row: mode and firmware, dongle and board, status and lamp, progress and
        // device line. The gap is 4 pixels between columns and 2 between rows.
        auto* grid = new wxGridSizer(2, wxSize(4, 2));
        for (wxWindow* window :
             std::initializer_list<wxWindow*>{m_mode, m_firmware, m_dongle, m_board, m_status, m_lamp}) {
            grid->Add(window, 0, wxEXPAND);
        }
        grid->Add(m_progress, 0, wxEXPAND);
        grid->Add(m_deviceLine, 0, wxEXPAND);
        m_bottom = grid;
    } else {
        auto* column = new wxBoxSizer(wxVERTICAL);
        for (wxWindow* window : std::initializer_list<wxWindow*>{m_mode, m_firmware, m_dongle, m_board,
                                                                 m_lamp, m_progress, m_status, m_deviceLine}) {
            column->Add(window, 0, wxEXPAND | wxALL, 1);
        }
        m_bottom = column;
    }
    m_sizer->Add(m_bottom, 0, wxEXPAND);
    Layout();
}

// Gives the chosen path, or an empty string when the user cancels. A chooser that has been set
// replaces the dialog, so no modal window opens.
std::string CDialogWriterForK210TessaronView::ChooseUploadFile() {
    if (m_chooser) {
        return m_chooser();
    }
    // A new file is what an upload makes: no must-exist flag, a question before overwriting.
    wxFileDialog dialog(this, "Save File ...", "", "", "Binary Files (*.bin)|*.bin",
                        wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dialog.ShowModal() != wxID_OK) {
        return {};
    }
    return dialog.GetPath().ToStdString();
}

// Copies the whole Shown() record into the window. It can run at any time on the window's thread,
// also while the user is typing, so the writes below avoid disturbing an edit that already
// matches.
void CDialogWriterForK210TessaronView::ShowPage() {
    m_showing = true;
    const sIcpPageShown& shown = m_icp.Shown();
    for (int i = 0; i < sIcpPageShown::kControlCount; ++i) {
        wxWindow* window = m_controls[static_cast<size_t>(i)];
        // An id for which the constructor made no control leaves its slot null.
        if (window == nullptr) {
            continue;
        }
        const sIcpPageShown::sControl& control = shown.Controls[static_cast<size_t>(i)];
        window->Show(control.Shown);
        window->Enable(control.Enabled);
        if (m_captions[static_cast<size_t>(i)] != nullptr) {
            m_captions[static_cast<size_t>(i)]->Show(control.Shown);
        }
        // The window's class decides what is copied. Buttons, the link and the two lists match no
        // branch, and get their visibility and enabled state only; the lists are filled after the
        // loop.
        if (auto* box = dynamic_cast<wxCheckBox*>(window)) {
            box->SetValue(control.Checked);
        } else if (auto* edit = dynamic_cast<wxTextCtrl*>(window)) {
            // Rewriting equal text would move the caret while the user types. ChangeValue is used
            // because, unlike SetValue, it sends no text event.
            if (edit->GetValue() != ToWx(control.Text)) {
                edit->ChangeValue(ToWx(control.Text));
            }
        } else if (i == Id::BoardInfo || i == Id::BoardLock) {
            auto* label = static_cast<wxStaticText*>(window);
            if (label->GetLabel() != ToWx(control.Text)) {
                label->SetLabel(ToWx(control.Text));
            }
        }
    }
    // Both lists are used without a null test, which relies on the constructor having made them
    // before its first ShowPage.
    auto* regions = static_cast<wxChoice*>(m_controls[Id::UploadRegion]);
    regions->Clear();
    for (const std::string& region : shown.Regions) {
        regions->Append(ToWx(region));
    }
    regions->SetSelection(shown.RegionIndex);
    auto* programOption = static_cast<wxChoice*>(m_controls[Id::ProgramOption]);
    // This list is refilled only when the number of entries differs, while the region list above
    // is rebuilt at each redraw.
    if (programOption->GetCount() != shown.ProgramOptions.size()) {
        programOption->Clear();
        for (const std::string& option : shown.ProgramOptions) {
            programOption->Append(ToWx(option));
        }
    }
    programOption->SetSelection(shown.ProgramOptionIndex);
    // The gauge's range is 100, and wxGauge does not accept a position outside it: 130 becomes 100
    // and -5 becomes 0.
    m_progress->SetValue(std::clamp(shown.ProgressPos, 0, 100));
    ShowLabel(m_mode, shown.ModeText);
    ShowLabel(m_dongle, shown.DongleLabel, &shown.DongleColor);
    ShowLabel(m_board, shown.BoardLabel, &shown.BoardColor);
    ShowLabel(m_firmware, shown.FirmwareText);
    ShowLabel(m_status, shown.StatusLine, &shown.StatusColor);
    ShowLabel(m_deviceLine, shown.DeviceLine, &shown.DeviceLineColor);
    // Without a result the null colour returns the lamp to its default background, so an earlier
    // result's colour does not stay.
    m_lamp->SetBackgroundColour(
        shown.ResultColor == sIcpPageShown::kNoResult ? wxNullColour : FromColorRef(shown.ResultColor));
    m_lamp->Refresh();
    m_showing = false;
    // Controls may have been shown or hidden and labels may have changed length, so the rows are
    // arranged again.
    Layout();
}
