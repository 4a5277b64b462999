// What the main window's logic (CQuadrixDlg) asks of the window that shows it: the one-shot
// timer, redrawing what the logic shows, the page windows, the modal dialogs and closing. The
// view implements it with wx; tests record the calls.
#pragma once

#include "App/sWriterPageRow.h"
#include "Platform/WinTypes.h"

#include <string>
#include <string_view>

class CDlgVersionUpdate;
class CDlgWriterSelect;

class IQuadrixDlgWindow {
public:
    virtual ~IQuadrixDlgWindow() = default;
    // A one-shot timer: OnTimer(id) once after `elapseMs`; a running one of the id starts over.
    virtual void SetTimer(UINT id, UINT elapseMs) = 0;
    virtual void KillTimer(UINT id) = 0;
    // What CQuadrixDlg::Shown() holds changed.
    virtual void ShowState() = 0;
    // Creates the window of a page of the current mode.
    virtual void CreatePageWindow(const sWriterPageRow& row, CMyDialog& page) = 0;
    // Runs the writer choice modally: IDOK or IDCANCEL.
    virtual int RunWriterSelect(CDlgWriterSelect& dialog) = 0;
    // The file-open dialog; empty when cancelled.
    virtual std::string AskOpenFile(std::string_view title, std::string_view filter) = 0;
    // The file-save dialog (it asks before overwriting); empty when cancelled.
    virtual std::string AskSaveFile(std::string_view title, std::string_view filter) {
        (void)title;
        (void)filter;
        return {};
    }
    // The menu model changed: draw the menu bar again.
    virtual void ShowMenu() {}
    // Makes the update notice's window (a modeless child, hidden until the notice shows).
    virtual void CreateUpdateNotice(CDlgVersionUpdate& notice) { (void)notice; }
    // Puts the notice at the window's top left corner, in its own size.
    virtual void PlaceUpdateNotice() {}
    // What the notice holds changed (shown, hidden, texts, progress).
    virtual void ShowUpdateNotice() {}
    // The file or the chip changed: a run's result that a page still shows gives way.
    virtual void ReleaseRunResults() {}
    // Closes the application's main window (WM_CLOSE).
    virtual void CloseMainWindow() = 0;
    // Shows the window and brings it to the front.
    virtual void Raise() = 0;
};
