// The main window: the four file rows (check box, file combo, "Load..." and open-folder
// buttons, information line), the chip information with the chip property page of the current
// chip, the tabs and below them the writer page of the current writer mode. It shows what
// CQuadrixDlg holds, hands it the user's actions, the device events and the timer, and delivers
// the messages queued for it. One view serves the four dialog templates.
#pragma once

#include "App/CQuadrixDlg.h"
#include "App/IQuadrixDlgWindow.h"
#include "Platform/DeviceEvents.h"

#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/timer.h>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class CButtonSTView;
class CDialogScrollerView;
class CQuadrixMenuBarView;
class CChipPropertyPageView;
class CDlgVersionUpdateView;
class CMyDialogView;
class CMyFileComboboxView;
class CMyTabControlView;
class wxCheckBox;
class wxPanel;
class wxSizer;
class wxStaticBox;
class wxStaticText;

class CQuadrixDlgView : public wxDialog, public IQuadrixDlgWindow {
public:
    // Builds the window and starts it (OnInitDialog); Started() tells whether the user kept it.
    // `deviceEvents` may be null (no device events).
    CQuadrixDlgView(CQuadrixDlg& dialog, std::unique_ptr<platform::IDeviceEvents> deviceEvents);
    ~CQuadrixDlgView() override;

    bool Started() const { return m_started; }

    // ---- IQuadrixDlgWindow ----
    void SetTimer(UINT id, UINT elapseMs) override;
    void KillTimer(UINT id) override;
    void ShowState() override;
    void CreatePageWindow(const sWriterPageRow& row, CMyDialog& page) override;
    int RunWriterSelect(CDlgWriterSelect& dialog) override;
    std::string AskOpenFile(std::string_view title, std::string_view filter) override;
    std::string AskSaveFile(std::string_view title, std::string_view filter) override;
    void ShowMenu() override;
    void CreateUpdateNotice(CDlgVersionUpdate& notice) override;
    void PlaceUpdateNotice() override;
    void ShowUpdateNotice() override;
    void ReleaseRunResults() override;
    void CloseMainWindow() override;
    void Raise() override;

    // Tests and scripts: the file chooser and the writer choice without their dialogs.
    std::function<std::string(std::string_view filter)> m_askOpenFile;
    std::function<std::string(std::string_view filter)> m_askSaveFile;
    std::function<int(CDlgWriterSelect&)> m_runWriterSelect;

    // ---- Controls ----
    wxCheckBox* RowCheck(int row) const { return m_checks[static_cast<size_t>(row - 1)]; }
    CMyFileComboboxView* RowCombo(int row) const { return m_combos[static_cast<size_t>(row - 1)]; }
    CButtonSTView* RowLoad(int row) const { return m_loads[static_cast<size_t>(row - 1)]; }
    wxStaticText* RowInfo(int row) const { return m_infos[static_cast<size_t>(row - 1)]; }
    CMyTabControlView* TabControl() const { return m_tabs; }
    CChipPropertyPageView* ChipPageView(int page) const { return m_chipPages[static_cast<size_t>(page)]; }
    // The window of a writer page kind, or null.
    CMyDialogView* WriterPageView(int kind) const;
    bool TimerRunning() const { return m_timer.IsRunning(); }
    CQuadrixMenuBarView* MenuBar() const { return m_menuBar; }
    // The update notice's window; null when the settings do not ask for the check.
    CDlgVersionUpdateView* UpdateNoticeView() const { return m_notice; }
    // What holds everything below the menu bar and scrolls it.
    CDialogScrollerView* Scroller() const { return m_scroller; }
    // The smallest the window can be made.
    static constexpr int kSmallestSize = 400;

private:
    void BuildRows(wxSizer* sizer);
    // The rows' check boxes as wide as the widest label needs, the boxes after them in a column.
    void AlignRowChecks();
    // The opening size: everything shown, within the screen's work area; no larger than that.
    void FitToScreen();
    // The size that shows every control, menu bar and frame included.
    wxSize FullSize();
    // What the frame adds to the client area (nothing while it is not known).
    wxSize FrameSize() const;
    // The screen's work area (the screen less the desktop's panels).
    wxRect WorkArea();
    // The width the window must keep to: the screen's work area.
    int ScreenWidth();
    // Lays the content out for the width the screen leaves the window's client area: the chip
    // page beside the writer page when both fit, else above it; the writer page's rows broken
    // to what is left; the chip page cut only when even a column of its own is too narrow.
    void FitContentToScreen();
    // The content laid out again for what it shows now (a row, a page or a tab's controls).
    void LayOutContent();
    // Where a window of the size stands in the work area: at its origin when as wide as it, else
    // moved from `at` no further than it must to be inside it.
    wxPoint PlaceInWorkArea(const wxPoint& at, const wxSize& size);
    // Checks for a while after the window first shows that it stands where it belongs in the work
    // area, wherever the window manager placed it, and puts it there.
    void KeepInWorkArea();
    void PutInWorkArea();
    // The pages fill in their lines after the opening: grown content is fitted again.
    void OnIdleEvent(wxIdleEvent& event);
    void OnCloseWindow(wxCloseEvent& event);
    void OnTimerEvent(wxTimerEvent& event);
    void FinishClose();

    // With FLASHPRESS_LAYOUT_REPORT naming a file, the window writes there where its screen, its
    // rows' controls, the chip page's fields and Start lie, and the rows' texts, for tests of the
    // real program to read the toolkit's geometry: twice a second while they change, then no more.
    void WriteLayoutReport();
    // Writes the report again while the layout may be changing.
    void ReportLayoutSoon();

    CQuadrixDlg& m_dialog;
    std::unique_ptr<platform::IDeviceEvents> m_deviceEvents;
    wxTimer m_timer;
    std::string m_layoutReport;
    wxTimer m_layoutReportTimer;
    wxTimer m_placingTimer;
    std::string m_lastLayoutReport;
    int m_sameLayoutReports = 0;
    // Per file row: what its entries' report lines were made for, and the lines.
    std::array<std::pair<std::string, std::string>, 4> m_reportedEntries;
    bool m_started = false;
    bool m_closing = false;
    bool m_shownOnce = false;
    // What ShowState last showed.
    std::optional<sQuadrixDlgShown> m_lastShown;
    int m_screenWidth = 0; // 0: not asked yet
    // What the last fit saw and set: a window the user has resized since keeps the user's size.
    wxSize m_fittedFull;
    wxSize m_fittedSize;
    // The frame's decorations as last seen, and how often the window was fitted for a change of
    // them: the window manager may report them only after the window is shown.
    wxSize m_seenFrame;
    int m_frameFits = 0;
    // Since when the window is shown, and how often it was put back into the work area after
    // the window manager placed it elsewhere.
    std::optional<std::chrono::steady_clock::time_point> m_placingSince;
    int m_placingMoves = 0;

    CQuadrixMenuBarView* m_menuBar = nullptr;
    CDialogScrollerView* m_scroller = nullptr;
    CDlgVersionUpdateView* m_notice = nullptr;
    wxStaticText* m_packageLine = nullptr;
    std::array<wxCheckBox*, 4> m_checks{};
    std::array<CMyFileComboboxView*, 4> m_combos{};
    std::array<CButtonSTView*, 4> m_loads{};
    std::array<CButtonSTView*, 4> m_opens{};
    std::array<wxStaticText*, 4> m_infos{};
    std::array<wxSizer*, 4> m_rowSizers{};
    std::array<wxSizerItem*, 4> m_infoItems{};
    wxBoxSizer* m_lower = nullptr;
    wxSizer* m_chipColumn = nullptr;
    wxStaticText* m_chipName = nullptr;
    wxStaticBox* m_chipBox = nullptr;
    wxPanel* m_chipArea = nullptr;
    std::array<CChipPropertyPageView*, CQuadrixDlg::kChipPageCount> m_chipPages{};
    CMyTabControlView* m_tabs = nullptr;
    wxPanel* m_pageArea = nullptr;
    struct sPageView {
        int kind;
        CMyDialogView* view;
    };
    std::vector<sPageView> m_pageViews;
};
