// The update notice's window: a modeless child of the main window that shows what
// CDlgVersionUpdate holds and hands it the user's Yes and No.
#pragma once

#include "App/Update/CDlgVersionUpdate.h"

#include <wx/dialog.h>

class CColoredButtonView;
class wxGauge;
class wxStaticText;
class wxTextCtrl;

class CDlgVersionUpdateView : public wxDialog {
public:
    CDlgVersionUpdateView(wxWindow* parent, CDlgVersionUpdate& notice);

    // Shows or hides the notice, its texts and its progress as the notice holds them.
    void ShowState();

    wxStaticText* Label(int controlId) const;
    wxTextCtrl* Note() const { return m_note; }
    wxGauge* Progress() const { return m_progress; }
    wxStaticText* ProgressText() const { return m_progressText; }
    CColoredButtonView* YesButton() const { return m_yes; }
    CColoredButtonView* NoButton() const { return m_no; }

private:
    wxStaticText* AddText(wxWindow* parent, int id, const char* text);

    CDlgVersionUpdate& m_notice;
    wxStaticText* m_toolName = nullptr;
    wxStaticText* m_currentVersion = nullptr;
    wxStaticText* m_latestVersion = nullptr;
    wxTextCtrl* m_note = nullptr;
    wxGauge* m_progress = nullptr;
    wxStaticText* m_progressText = nullptr;
    CColoredButtonView* m_yes = nullptr;
    CColoredButtonView* m_no = nullptr;
    bool m_shown = false;
};
