// The window of the question whether to update the USB box's firmware: check boxes 1058 (update)
// and 1059 (show next time), loaded on open and read back on OK.
#pragma once

#include "Dialogs/C_QueryUpdateUsbIceFwDlg.h"

#include <wx/dialog.h>

class wxCheckBox;

class C_QueryUpdateUsbIceFwDlgView final : public wxDialog {
public:
    C_QueryUpdateUsbIceFwDlgView(wxWindow* parent, C_QueryUpdateUsbIceFwDlg& dialog);

private:
    C_QueryUpdateUsbIceFwDlg& m_dialog;
    wxCheckBox* m_update = nullptr;
    wxCheckBox* m_showNextTime = nullptr;
};
