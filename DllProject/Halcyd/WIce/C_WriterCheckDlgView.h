// The window of the flash check: a text progress bar (control 1060) that a 100 ms timer steps
// while the check runs; Escape and closing the window are refused until the check has ended.
#pragma once

#include "Platform/Prompt.h"
#include "WIce/C_WriterCheckDlg.h"

#include <wx/dialog.h>
#include <wx/timer.h>

class wxGauge;

class C_WriterCheckDlgView final : public wxDialog {
public:
    C_WriterCheckDlgView(wxWindow* parent, C_WriterCheckDlg& dialog, platform::IPrompt& prompt);
    ~C_WriterCheckDlgView() override;

    // Runs the check inside the window's modal loop; the check's result.
    HRESULT Run();

private:
    C_WriterCheckDlg& m_dialog;
    platform::IPrompt& m_prompt;
    wxGauge* m_bar = nullptr;
    wxTimer m_timer;
    bool m_done = false;
};
