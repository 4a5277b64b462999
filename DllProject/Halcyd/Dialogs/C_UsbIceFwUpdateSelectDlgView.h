// The window of the USB speed choice for the box's firmware update: radios 1057 and 1058, the
// stored choice checked on open and stored again on OK.
#pragma once

#include "Dialogs/C_UsbIceFwUpdateSelectDlg.h"

#include <wx/dialog.h>

#include <array>

class wxRadioButton;

class C_UsbIceFwUpdateSelectDlgView final : public wxDialog {
public:
    C_UsbIceFwUpdateSelectDlgView(wxWindow* parent, C_UsbIceFwUpdateSelectDlg& dialog);

private:
    C_UsbIceFwUpdateSelectDlg& m_dialog;
    std::array<wxRadioButton*, 2> m_radios{};
};
