// The firmware note's window: modeless, beside the console lines, with the title, the warning
// (control 1061) and the percentage (control 1059). It follows its note: made when the note opens
// (where windows can be shown), updated at once on each step (the update runs on the window's
// own thread, which does not return to its event loop meanwhile), destroyed when the note closes.
#pragma once

#include "WIce/CMsgDlg.h"

class CMsgDlgView {
public:
    // `note` tells one note's window from another's; `shown` is what the note holds now.
    static void Update(const void* note, const CMsgDlg::Shown& shown, bool mayOpen);
};
