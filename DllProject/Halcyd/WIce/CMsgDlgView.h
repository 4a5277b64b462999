// The firmware note's window: modeless, beside the console lines, with the title, the warning
// (control 1061) and the percentage (control 1059). It follows its note: made when the note opens
// (where windows can be shown), updated at once on each step (the update runs on the window's
// own thread, which does not return to its event loop meanwhile), destroyed when the note closes.
#pragma once

class CMsgDlg;

class CMsgDlgView {
public:
    static void Update(const CMsgDlg& note, bool mayOpen);
};
