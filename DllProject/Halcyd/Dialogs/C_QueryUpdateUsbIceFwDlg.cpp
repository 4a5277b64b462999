#include "Dialogs/C_QueryUpdateUsbIceFwDlg.h"

C_QueryUpdateUsbIceFwDlg& C_QueryUpdateUsbIceFwDlg::Instance() {
    static C_QueryUpdateUsbIceFwDlg dialog;
    return dialog;
}

void C_QueryUpdateUsbIceFwDlg::OnInitDialog(bool& update, bool& showNextTime) const {
    update = m_update;
    showNextTime = m_showNextTime;
}

void C_QueryUpdateUsbIceFwDlg::OnOK(bool update, bool showNextTime) {
    m_update = update;
    m_showNextTime = showNextTime;
}
