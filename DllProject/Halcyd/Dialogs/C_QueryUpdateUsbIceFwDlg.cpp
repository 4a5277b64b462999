/*
 * Hands out the one dialog state, built on first use.
 */
#include "Dialogs/C_QueryUpdateUsbIceFwDlg.h"

C_QueryUpdateUsbIceFwDlg& C_QueryUpdateUsbIceFwDlg::Instance() {
    static C_QueryUpdateUsbIceFwDlg dialog;
    return dialog;
}
