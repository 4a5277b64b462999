/*
 * Builds the configuration window over the dialog's page objects, which hold the state. Typed text
 * and check boxes on the breakpoint page go to its page object first, and ShowPage then writes
 * that object's whole state back into the controls, so whatever it changed or refused becomes
 * visible. A flag keeps this write-back from being taken for typing. The driver's table is written
 * only through OK.
 */
#include "Dialogs/C_HWConfigDlgView.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {

// The controls' ids are the dialog template's, so a host can find them.
constexpr int kEnableIds[4] = {1019, 1024, 1030, 1034};
// Indexed by breakpoint number, 0 to 3, like the enable and offset ids.
constexpr int kBankIds[4] = {1020, 1025, 1031, 1035};
constexpr int kOffsetIds[4] = {1021, 1026, 1032, 1036};
// Only breakpoints 0 and 1 have data and access controls, so these are indexed by breakpoint
// number too.
constexpr int kDataIds[2] = {1022, 1027};
constexpr int kAccessIds[2] = {1023, 1028};
// Only breakpoints 2 and 3 have a count, stored at number minus 2: breakpoint 2 uses 1037 and
// breakpoint 3 uses 1033.
constexpr int kCountIds[2] = {1037, 1033};
// Indexed by pair: 0 joins breakpoints 0 and 1, 1 joins breakpoints 2 and 3.
constexpr int kConditionIds[2] = {1029, 1038};
constexpr int kTabId = 1018;

// Tells OnText which handler of the breakpoint page a text control belongs to.
enum Field { kBank, kOffset, kData, kCount };

// Writes only a text that differs, so the caret stays put while the user types something the page
// accepts unchanged. ChangeValue sends no text event, unlike SetValue. After a replacement the
// caret goes to the end, so typing can go on there.
void SetText(wxTextCtrl* control, const std::string& text) {
    if (control->GetValue().ToStdString() != text) {
        control->ChangeValue(text);
        control->SetInsertionPointEnd();
    }
}

} // namespace

C_HWConfigDlgView::C_HWConfigDlgView(wxWindow* parent, C_HWConfigDlg& dialog)
    : wxDialog(parent, wxID_ANY, C_HWConfigDlg::kCaption), m_dialog(dialog) {
    // Has to come before the pages are built, because InfoPage copies the information texts into
    // its labels just once.
    m_dialog.OnInitDialog();
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    m_tabs = new wxNotebook(this, kTabId);
    m_tabs->AddPage(BreakPage(m_tabs), C_HWConfigDlg::kTabs[0]);
    m_tabs->AddPage(InfoPage(m_tabs), C_HWConfigDlg::kTabs[1]);
    m_tabs->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, [this](wxBookCtrlEvent& event) {
        m_dialog.SelectTab(event.GetSelection());
        // Lets the notebook's own handling of the page change go on.
        event.Skip();
    });
    sizer->Add(m_tabs, 1, wxEXPAND | wxALL, 8);
    // The history page is a hidden child of the dialog, in neither the notebook nor the sizer, so
    // it takes no room although its controls exist.
    HistoryPage(this)->Hide();
    sizer->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);
    // The table is written before the modal loop ends. The event is not skipped, so wxDialog's own
    // OK handling does not run as well. Cancel is left to wxDialog and so never reaches OnOK.
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
            m_dialog.OnOK();
            EndModal(wxID_OK);
        },
        wxID_OK);
    SetSizerAndFit(sizer);
    // Comes last because it touches the breakpoint controls, which must all have been created by
    // then.
    ShowPage();
}

wxWindow* C_HWConfigDlgView::BreakPage(wxWindow* parent) {
    auto* page = new wxPanel(parent);
    // The grid fills row by row, so each breakpoint must add exactly six cells; spacers stand in
    // where a column has no control, or later rows would shift.
    auto* grid = new wxFlexGridSizer(6, wxSize(6, 4));
    for (const char* heading : {"", "Bank", "Offset", "Data / Count", "Access", ""}) {
        grid->Add(new wxStaticText(page, wxID_ANY, heading));
    }
    // The handlers keep this reference, so the dialog object must outlive the window.
    C_TabHWBreak& tab = m_dialog.BreakPage();
    for (int i = 0; i < 4; ++i) {
        m_enable[i] = new wxCheckBox(page, kEnableIds[i], wxString::Format("BreakPoint %d", i));
        m_enable[i]->Bind(wxEVT_CHECKBOX, [this, &tab, i](wxCommandEvent& event) {
            tab.OnBreakpointCheck(i, event.IsChecked());
            ShowPage();
        });
        m_bank[i] = new wxTextCtrl(page, kBankIds[i]);
        m_bank[i]->SetMaxLength(2);
        m_offset[i] = new wxTextCtrl(page, kOffsetIds[i]);
        m_offset[i]->SetMaxLength(4);
        m_bank[i]->Bind(wxEVT_TEXT, [this, i](wxCommandEvent&) { OnText(m_bank[i], i, kBank); });
        m_offset[i]->Bind(wxEVT_TEXT, [this, i](wxCommandEvent&) { OnText(m_offset[i], i, kOffset); });
        grid->Add(m_enable[i]);
        grid->Add(m_bank[i]);
        grid->Add(m_offset[i]);
        if (i < 2) {
            m_data[i] = new wxTextCtrl(page, kDataIds[i]);
            m_data[i]->SetMaxLength(2);
            m_data[i]->Bind(wxEVT_TEXT, [this, i](wxCommandEvent&) { OnText(m_data[i], i, kData); });
            m_access[i] = new wxChoice(page, kAccessIds[i]);
            for (const char* kind : C_TabHWBreak::kAccessKinds) {
                m_access[i]->Append(kind);
            }
            // No ShowPage here: the choice already shows what was picked.
            m_access[i]->Bind(wxEVT_CHOICE, [&tab, i](wxCommandEvent& event) {
                tab.SelectAccess(i, event.GetSelection());
            });
            grid->Add(m_data[i]);
            grid->Add(m_access[i]);
        } else {
            // The control sits at number minus 2, but the page object is given the breakpoint
            // number itself: breakpoint 3 uses slot 1 and calls OnCountChange with 3.
            m_count[i - 2] = new wxTextCtrl(page, kCountIds[i - 2]);
            m_count[i - 2]->SetMaxLength(3);
            m_count[i - 2]->Bind(wxEVT_TEXT,
                                 [this, i](wxCommandEvent&) { OnText(m_count[i - 2], i, kCount); });
            grid->Add(m_count[i - 2]);
            grid->AddSpacer(0);
        }
        grid->AddSpacer(0);
    }
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(grid, 0, wxALL, 8);
    const char* conditions[2] = {"Condition: (BreakPoint 0) AND (BreakPoint 1)",
                                 "Condition: (BreakPoint 2) AND (BreakPoint 3)"};
    for (int pair = 0; pair < 2; ++pair) {
        m_condition[pair] = new wxCheckBox(page, kConditionIds[pair], conditions[pair]);
        m_condition[pair]->Bind(wxEVT_CHECKBOX, [this, &tab, pair](wxCommandEvent& event) {
            tab.OnConditionCheck(pair, event.IsChecked());
            ShowPage();
        });
        sizer->Add(m_condition[pair], 0, wxLEFT | wxBOTTOM, 8);
    }
    page->SetSizer(sizer);
    return page;
}

wxWindow* C_HWConfigDlgView::InfoPage(wxWindow* parent) {
    auto* page = new wxPanel(parent);
    auto* grid = new wxFlexGridSizer(2, wxSize(8, 6));
    const C_TabIceInfo& info = m_dialog.InfoPage();
    // Each row holds a label, a control id and a pointer to the dialog's text, which avoids
    // copying the strings into the array.
    const std::pair<const char*, std::pair<int, const std::string*>> rows[] = {
        {"Chip Item : ", {1042, &info.ChipItem()}},
        {"Memory : ", {1043, &info.Memory()}},
        {"Library ID : ", {1044, &info.LibraryId()}},
        {"Board ID : ", {1045, &info.BoardId()}},
    };
    for (const auto& [label, value] : rows) {
        grid->Add(new wxStaticText(page, wxID_ANY, label));
        grid->Add(new wxStaticText(page, value.first, *value.second));
    }
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(grid, 0, wxALL, 8);
    page->SetSizer(sizer);
    return page;
}

wxWindow* C_HWConfigDlgView::HistoryPage(wxWindow* parent) {
    C_TabHistory& tab = m_dialog.HistoryPage();
    auto* page = new wxPanel(parent, C_TabHistory::kTemplate);
    auto* group = new wxStaticBoxSizer(wxVERTICAL, page, C_TabHistory::kGroup);
    constexpr int kModeIds[2] = {1039, 1040};
    for (int mode = 0; mode < 2; ++mode) {
        // wxRB_GROUP on the first button starts the group and the second joins it, so choosing one
        // clears the other.
        auto* radio = new wxRadioButton(group->GetStaticBox(), kModeIds[mode], C_TabHistory::kModes[mode],
                                        wxDefaultPosition, wxDefaultSize, mode == 0 ? wxRB_GROUP : 0);
        radio->SetValue(tab.DisplayMode() == mode);
        // The mode is captured by value because the loop variable is gone when the event arrives.
        // The change reaches the page object at once, without waiting for OK.
        radio->Bind(wxEVT_RADIOBUTTON, [&tab, mode](wxCommandEvent&) { tab.SetDisplayMode(mode); });
        group->Add(radio, 0, wxALL, 4);
    }
    auto* fullBreak = new wxCheckBox(page, 1041, C_TabHistory::kFullBreak);
    fullBreak->SetValue(tab.FullBreak());
    fullBreak->Bind(wxEVT_CHECKBOX, [&tab](wxCommandEvent& event) { tab.SetFullBreak(event.IsChecked()); });
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(group, 0, wxEXPAND | wxALL, 8);
    sizer->Add(fullBreak, 0, wxLEFT | wxBOTTOM, 8);
    page->SetSizer(sizer);
    return page;
}

void C_HWConfigDlgView::OnText(wxTextCtrl* control, int index, int field) {
    // A text event raised while ShowPage fills the controls is no user input; handling it would
    // pass half-updated fields to the page and call ShowPage again.
    if (m_showing) {
        return;
    }
    C_TabHWBreak& tab = m_dialog.BreakPage();
    const std::string typed = control->GetValue().ToStdString();
    switch (field) {
    case kBank:
        tab.OnBankChange(index, typed);
        break;
    case kOffset:
        tab.OnOffsetChange(index, typed);
        break;
    case kData:
        tab.OnDataChange(index, typed);
        break;
    // Stands for kCount, the one field left.
    default:
        tab.OnCountChange(index, typed);
        break;
    }
    ShowPage();
}

void C_HWConfigDlgView::ShowPage() {
    // Set for the whole refill and cleared at the end, so OnText ignores the changes made in
    // between.
    m_showing = true;
    const C_TabHWBreak& tab = m_dialog.BreakPage();
    for (int i = 0; i < 4; ++i) {
        // Setting a check box or a choice from code sends no event, so their handlers do not run
        // here.
        m_enable[i]->SetValue(tab.Enabled(i));
        SetText(m_bank[i], tab.Bank(i));
        SetText(m_offset[i], tab.Offset(i));
        if (i < 2) {
            SetText(m_data[i], tab.Data(i));
            m_access[i]->SetSelection(tab.Access(i));
        } else {
            // Count takes the breakpoint number, 2 or 3, while the control array starts at 0.
            SetText(m_count[i - 2], tab.Count(i));
        }
    }
    for (int pair = 0; pair < 2; ++pair) {
        m_condition[pair]->SetValue(tab.Condition(pair));
    }
    m_showing = false;
}
