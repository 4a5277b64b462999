/*
 * Keeps the state of the update notice and passes the user's answer on to the checker; nothing is
 * drawn here. ShowNotice begins an offer afresh, ShowProgress follows the download, and OnOK or
 * OnCancel answers the question.
 */
#include "App/Update/CDlgVersionUpdate.h"

void CDlgVersionUpdate::OnInitDialog() {
    m_bProgressVisible = false;
    m_btnYes.m_crTextColor = kAccentColour;
    m_btnNo.m_crTextColor = kAccentColour;
}

void CDlgVersionUpdate::OnOK() {
    // The notice stays visible, since the progress appears in it; with the buttons off, the view
    // no longer takes a close as No.
    m_bButtonsEnabled = false;
    if (m_pChecker != nullptr) {
        m_pChecker->RequestUpdate();
    }
}

void CDlgVersionUpdate::OnCancel() {
    if (m_pChecker != nullptr) {
        m_pChecker->RemindLater();
    }
    m_bVisible = false;
}

COLORREF CDlgVersionUpdate::TextColour(int controlId) {
    switch (controlId) {
    case IdYes:
    case IdNo:
    case IdYesHint:
    case IdNoHint:
        return kAccentColour;
    case IdCurrentVersion:
        // A COLORREF holds blue, green and red from the high byte down: 0x408000 is red 0, green
        // 128, blue 64.
        return 0x408000;
    case IdLatestVersion:
    case IdNote:
        return 0x400080;
    default:
        return 0;
    }
}

void CDlgVersionUpdate::ShowNotice(const sVersionNotice& notice) {
    m_strToolName = notice.ToolName;
    m_strCurrentVersion = "V" + notice.CurrentVersion;
    m_strLatestVersion = "V" + notice.LatestVersion;
    m_strNote = notice.Note;
    m_bProgressVisible = false;
    m_nProgressPos = 0;
    m_strProgressText.clear();
    // A Yes to an earlier offer left them off.
    m_bButtonsEnabled = true;
    m_bVisible = true;
}

void CDlgVersionUpdate::ShowProgress(const sVersionProgress& progress) {
    m_bProgressVisible = true;
    m_strProgressText = progress.Text;
    m_nProgressPos = progress.Percent;
}

const std::string& CDlgVersionUpdate::GetLabel(int controlId) const {
    static const std::string none;
    switch (controlId) {
    case IdToolName:
        return m_strToolName;
    case IdCurrentVersion:
        return m_strCurrentVersion;
    case IdLatestVersion:
        return m_strLatestVersion;
    case IdNote:
        return m_strNote;
    default:
        return none;
    }
}
