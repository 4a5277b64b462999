/*
 * Builds the notice's window once and from then on mirrors the CDlgVersionUpdate it refers to. A
 * click, a close or Escape first changes that state through OnOK or OnCancel; ShowState then
 * copies the state into the controls. The notice is held by reference and must outlive the window.
 * Code that changes it from outside, through ShowNotice or ShowProgress, has to call ShowState for
 * the change to be seen.
 */
#include "App/Update/CDlgVersionUpdateView.h"

#include "Dialogs/CColoredButtonView.h"
#include "Dialogs/WxTextView.h"

#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <dlfcn.h>

namespace {

// The main window runs modally, and the toolkit then hands every input event of the program's
// windows to it: the notice, a modeless window beside it, would never see a key or a click. A
// window in an input group of its own takes its own input. The toolkit is in the process already
// (the window toolkit is built on it), so its functions are looked up there.
void TakeOwnInput(wxTopLevelWindow& window) {
#ifdef __WXGTK__
    using NewGroup = void* (*)();
    using AddWindow = void (*)(void*, void*);
    using Unref = void (*)(void*);
    // Found by name, so the program needs no link against the toolkit. A name that is not there
    // gives null, and the window then stays in the default group.
    const auto newGroup = reinterpret_cast<NewGroup>(::dlsym(RTLD_DEFAULT, "gtk_window_group_new"));
    const auto addWindow = reinterpret_cast<AddWindow>(::dlsym(RTLD_DEFAULT, "gtk_window_group_add_window"));
    const auto unref = reinterpret_cast<Unref>(::dlsym(RTLD_DEFAULT, "g_object_unref"));
    if (newGroup == nullptr || addWindow == nullptr || unref == nullptr || window.GetHandle() == nullptr) {
        return;
    }
    void* group = newGroup();
    addWindow(group, window.GetHandle()); // the window keeps the group
    // The new group came with one reference of ours. Giving it back leaves the window as the
    // holder, so the group ends with it.
    unref(group);
#else
    (void)window;
#endif
}

} // namespace

// The style asks for no close box, yet a window manager can still request a close, so that event
// is handled below.
CDlgVersionUpdateView::CDlgVersionUpdateView(wxWindow* parent, CDlgVersionUpdate& notice)
    : wxDialog(parent, CDlgVersionUpdate::kDialogId, CDlgVersionUpdate::kTitle, wxDefaultPosition,
               wxDefaultSize, wxCAPTION | wxRESIZE_BORDER),
      m_notice(notice) {
    // Runs before the button views are made, so m_btnYes and m_btnNo already carry their colour
    // when they are handed over.
    m_notice.OnInitDialog();
    TakeOwnInput(*this);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(AddText(this, wxID_ANY, CDlgVersionUpdate::kHeadline), 0, wxALL, 6);

    auto* grid = new wxFlexGridSizer(2, 4, 8);
    grid->AddGrowableCol(1);
    // Adds a caption and an empty value label as one grid row and returns the value label, which
    // ShowState fills later.
    const auto row = [&](const char* label, int id) {
        grid->Add(AddText(this, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
        wxStaticText* value = AddText(this, id, "");
        grid->Add(value, 1, wxEXPAND | wxALIGN_CENTER_VERTICAL);
        return value;
    };
    m_toolName = row(CDlgVersionUpdate::kToolNameLabel, CDlgVersionUpdate::IdToolName);
    m_currentVersion = row(CDlgVersionUpdate::kCurrentVersionLabel, CDlgVersionUpdate::IdCurrentVersion);
    m_latestVersion = row(CDlgVersionUpdate::kLatestVersionLabel, CDlgVersionUpdate::IdLatestVersion);
    sizer->Add(grid, 0, wxEXPAND | wxLEFT | wxRIGHT, 6);

    m_note = new wxTextCtrl(this, CDlgVersionUpdate::IdNote, "", wxDefaultPosition, wxSize(420, 160),
                            wxTE_MULTILINE | wxTE_READONLY);
    m_note->SetForegroundColour(wxColour(CDlgVersionUpdate::TextColour(CDlgVersionUpdate::IdNote)));
    sizer->Add(m_note, 1, wxEXPAND | wxALL, 6);

    // With a range of 100 the notice's percentage is the gauge position as it stands.
    m_progress = new wxGauge(this, CDlgVersionUpdate::IdProgress, 100);
    sizer->Add(m_progress, 0, wxEXPAND | wxLEFT | wxRIGHT, 6);
    m_progressText = AddText(this, CDlgVersionUpdate::IdProgressText, "");
    sizer->Add(m_progressText, 0, wxEXPAND | wxALL, 6);

    sizer->Add(AddText(this, CDlgVersionUpdate::IdYesHint, CDlgVersionUpdate::kYesHint), 0, wxLEFT | wxRIGHT,
               6);
    sizer->Add(AddText(this, CDlgVersionUpdate::IdNoHint, CDlgVersionUpdate::kNoHint), 0, wxALL, 6);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    m_yes = new CColoredButtonView(this, CDlgVersionUpdate::IdYes, "Yes", m_notice.m_btnYes);
    m_no = new CColoredButtonView(this, CDlgVersionUpdate::IdNo, "No", m_notice.m_btnNo);
    buttons->Add(m_yes, 0, wxALL, 4);
    buttons->Add(m_no, 0, wxALL, 4);
    sizer->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 4);
    // Fits the window while the value labels are still empty; the Layout call in ShowState later
    // arranges the texts without resizing the window.
    SetSizerAndFit(sizer);

    m_yes->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        m_notice.OnOK();
        ShowState();
    });
    m_no->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        m_notice.OnCancel();
        ShowState();
    });
    // Closing the notice's window, or Escape, is its No; once Yes was given, neither is anything.
    const auto no = [this] {
        if (m_notice.AreButtonsEnabled()) {
            m_notice.OnCancel();
        }
        ShowState();
    };
    // The event is not skipped and the window not destroyed: at most it is hidden, and the same
    // window can show the next notice.
    Bind(wxEVT_CLOSE_WINDOW, [no](wxCloseEvent&) { no(); });
    Bind(wxEVT_CHAR_HOOK, [no](wxKeyEvent& event) {
        if (event.GetKeyCode() == WXK_ESCAPE) {
            no();
        } else {
            // Without this the buttons and the note would get no keys.
            event.Skip();
        }
    });
    ShowState();
}

wxStaticText* CDlgVersionUpdateView::AddText(wxWindow* parent, int id, const char* text) {
    auto* control = new wxStaticText(parent, id, ToWx(text));
    // Colour 0 stands for no colour of its own: such a label, and each caption made with wxID_ANY,
    // keeps the toolkit's text colour.
    if (const COLORREF colour = CDlgVersionUpdate::TextColour(id); colour != 0) {
        control->SetForegroundColour(wxColour(colour));
    }
    return control;
}

// Knows the static labels only. The note is a text control, so IdNote gives null here and Note()
// is the way to it.
wxStaticText* CDlgVersionUpdateView::Label(int controlId) const {
    switch (controlId) {
    case CDlgVersionUpdate::IdToolName:
        return m_toolName;
    case CDlgVersionUpdate::IdCurrentVersion:
        return m_currentVersion;
    case CDlgVersionUpdate::IdLatestVersion:
        return m_latestVersion;
    case CDlgVersionUpdate::IdProgressText:
        return m_progressText;
    default:
        return nullptr;
    }
}

void CDlgVersionUpdateView::ShowState() {
    m_toolName->SetLabel(ToWx(m_notice.GetLabel(CDlgVersionUpdate::IdToolName)));
    m_currentVersion->SetLabel(ToWx(m_notice.GetLabel(CDlgVersionUpdate::IdCurrentVersion)));
    m_latestVersion->SetLabel(ToWx(m_notice.GetLabel(CDlgVersionUpdate::IdLatestVersion)));
    // The toolkit keeps line ends as "\n".
    wxString note = ToWx(m_notice.GetLabel(CDlgVersionUpdate::IdNote));
    // The checker passes "\r\n"; left as it is, the text would differ from the control's on each
    // call and be written again.
    note.Replace("\r\n", "\n");
    // Written only when it changed, so a progress step does not disturb the place the user has
    // scrolled to or the text selected.
    if (m_note->GetValue() != note) {
        m_note->ChangeValue(note);
    }
    m_progress->Show(m_notice.IsProgressVisible());
    m_progressText->Show(m_notice.IsProgressVisible());
    m_progress->SetValue(m_notice.GetProgressPos());
    if (m_progressText->GetLabel() != ToWx(m_notice.GetProgressText())) {
        m_progressText->SetLabel(ToWx(m_notice.GetProgressText()));
    }
    m_yes->Enable(m_notice.AreButtonsEnabled());
    m_no->Enable(m_notice.AreButtonsEnabled());
    // The progress controls take up room only while shown, so the sizer has to share out the space
    // again.
    Layout();
    // Show and SetFocus run only when the visibility changes; otherwise each progress step would
    // pull the focus back to Yes.
    if (m_notice.IsVisible() != m_shown) {
        m_shown = m_notice.IsVisible();
        Show(m_shown);
        if (m_shown) {
            m_yes->SetFocus();
        }
    }
}
