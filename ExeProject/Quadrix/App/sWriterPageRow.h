// One row of the main window's page table: a writer page, the writer mode (and, in mode 1, the
// writer id) it serves, how it is made and shown, what the device-check timer writes into its
// command field and where it stops on close. The main window knows pages only through their
// rows; a page without a row has no window, and every operation on it is skipped.
#pragma once

#include "Dialogs/CMyDialog.h"
#include "Platform/MessageTarget.h"

#include <cstdint>
#include <memory>
#include <string_view>

class CMyDialogView;
class wxWindow;

struct sWriterPageRow {
    // Page kinds of the page switch; 0 is none.
    static constexpr int32_t kSonavel1 = 1;
    static constexpr int32_t kSonavel2 = 2;
    static constexpr int32_t kK210Gang = 3;
    static constexpr int32_t kICP = 4;
    static constexpr int32_t kPellock = 5;
    static constexpr int32_t kOTPGang = 6;
    static constexpr int32_t kSonavelWriter = 7;
    static constexpr int32_t kKVD5 = 8;

    int32_t kind = 0;
    int32_t mode = 0;
    // The writer id of mode 1 that shows the page; 0 in the other modes.
    int32_t writerId = 0;
    // Written by the timer when the page is the active one of its mode.
    int32_t timerValue = 0;
    // Written when another page of the mode is the active one; -1 writes nothing.
    int32_t idleValue = -1;
    // Place in the close order (ascending).
    int32_t stopOrder = 0;

    std::unique_ptr<CMyDialog> (*makePage)() = nullptr;
    // The page's window inside `parent`, which owns it; null in a run without windows.
    CMyDialogView* (*makeView)(wxWindow* parent, CMyDialog& page) = nullptr;
    void (*setCommand)(CMyDialog& page, int command) = nullptr;
    // The main window, told of the page's enable and disable (WM_USER+3).
    void (*setParent)(CMyDialog& page, HWND parent) = nullptr;
    // The page's own window (its WM_USER+4 target).
    HWND (*window)(CMyDialog& page) = nullptr;
    // The chip of the gang pages; null where the page takes none.
    void (*selectChip)(CMyDialog& page, std::string_view chipName) = nullptr;
    // The option flags of the settings, handed over once the pages exist; null where the page
    // reads them itself.
    void (*applyOptionFlags)(CMyDialog& page) = nullptr;
    // Writer mode 1's tab: `offline` for the offline tab; `path` is the in-circuit path to take
    // on the online tab, -1 to let the page find it. Null where the page does not follow the tab.
    void (*followTab)(CMyDialog& page, bool offline, int path) = nullptr;
    // The in-circuit path the page works on now; null where the page has none.
    int (*icpMode)(CMyDialog& page) = nullptr;
};
