// The update notice (dialog 195, "Version Update"): a modeless child of the main dialog that
// names the newer version, asks whether to install it and then shows the download's progress.
// This is its state; CDlgVersionUpdateView shows it. User-interface thread only.
#pragma once

#include "App/Update/CVersionCheckerAction.h"
#include "App/Update/VersionCheckPayload.h"
#include "Dialogs/CColoredButton.h"
#include "Dialogs/DrawTypes.h"

#include <string>

class CDlgVersionUpdate {
public:
    static constexpr int kDialogId = 195;
    static constexpr const char* kTitle = "Version Update";
    enum ControlId {
        IdYes = 1,
        IdNo = 2,
        IdToolName = 1116,
        IdCurrentVersion = 1117,
        IdLatestVersion = 1118,
        IdNote = 1119,
        IdProgress = 1122,
        IdProgressText = 1123,
        IdYesHint = 1124,
        IdNoHint = 1125,
    };
    // The template's fixed texts.
    static constexpr const char* kToolNameLabel = "Software Name:";
    static constexpr const char* kCurrentVersionLabel = "Current Version:";
    static constexpr const char* kLatestVersionLabel = "Last Version:";
    static constexpr const char* kHeadline = "Find the new version tool can update.";
    static constexpr const char* kYesHint = "Yes: Download installer, close application, and run installer.";
    static constexpr const char* kNoHint =
        "No: Cancel download and install update files. (Check again after 1 day)";
    static constexpr COLORREF kAccentColour = 0xFF8000;

    explicit CDlgVersionUpdate(CVersionCheckerAction* checker) : m_pChecker(checker) {}
    virtual ~CDlgVersionUpdate() = default;
    CDlgVersionUpdate(const CDlgVersionUpdate&) = delete;
    CDlgVersionUpdate& operator=(const CDlgVersionUpdate&) = delete;

    // Hides the progress bar and its text and gives both buttons the accent colour.
    void OnInitDialog();
    // Yes: both buttons off, then the checker downloads.
    void OnOK();
    // No: the checker asks again a day later, and the notice goes.
    void OnCancel();
    // The colour a control's text is drawn in; 0 (black) for the others.
    static COLORREF TextColour(int controlId);

    // What the main dialog does on the checker's code 3: the texts (versions shown as "V" and
    // the version), the progress hidden and zeroed, the notice shown.
    void ShowNotice(const sVersionNotice& notice);
    // Code 5: the bar and its text appear the first time, then follow the checker.
    void ShowProgress(const sVersionProgress& progress);

    bool IsVisible() const { return m_bVisible; }
    bool AreButtonsEnabled() const { return m_bButtonsEnabled; }
    bool IsProgressVisible() const { return m_bProgressVisible; }
    int GetProgressPos() const { return m_nProgressPos; }
    const std::string& GetProgressText() const { return m_strProgressText; }
    // The text of label 1116-1119.
    const std::string& GetLabel(int controlId) const;

    CColoredButton m_btnYes;
    CColoredButton m_btnNo;

private:
    CVersionCheckerAction* m_pChecker;
    bool m_bVisible = false;
    bool m_bButtonsEnabled = true;
    bool m_bProgressVisible = false;
    int m_nProgressPos = 0;
    std::string m_strProgressText;
    std::string m_strToolName;
    std::string m_strCurrentVersion;
    std::string m_strLatestVersion;
    std::string m_strNote;
};
