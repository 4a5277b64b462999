// The window of the emulator configuration dialog: a notebook with the hardware-breakpoint page
// and the emulator information page. Every control forwards to the dialog's page, whose texts it
// then shows; OK reads the page back into the table.
#pragma once

#include "Dialogs/C_HWConfigDlg.h"

#include <wx/dialog.h>

#include <array>

class wxCheckBox;
class wxChoice;
class wxNotebook;
class wxTextCtrl;

class C_HWConfigDlgView final : public wxDialog {
public:
    C_HWConfigDlgView(wxWindow* parent, C_HWConfigDlg& dialog);

private:
    wxWindow* BreakPage(wxWindow* parent);
    wxWindow* InfoPage(wxWindow* parent);
    // The history page: a child of the dialog, hidden, outside the notebook.
    wxWindow* HistoryPage(wxWindow* parent);
    // The page's state into the controls, without change events.
    void ShowPage();
    void OnText(wxTextCtrl* control, int index, int field);

    C_HWConfigDlg& m_dialog;
    wxNotebook* m_tabs = nullptr;
    std::array<wxCheckBox*, 4> m_enable{};
    std::array<wxTextCtrl*, 4> m_bank{};
    std::array<wxTextCtrl*, 4> m_offset{};
    std::array<wxTextCtrl*, 2> m_data{};
    std::array<wxChoice*, 2> m_access{};
    std::array<wxTextCtrl*, 2> m_count{};
    std::array<wxCheckBox*, 2> m_condition{};
    bool m_showing = false;
};
