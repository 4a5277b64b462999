// The main window's logic: the four file rows (APROM, LDROM, SPI flash, data flash), the tabs,
// the nine chip property pages and the writer pages of the current writer mode, which it hosts
// through the page table. It takes the messages the pages, the file rows and watchers and the
// device events send to its window (a ThreadMessageTarget on the user-interface thread), arms the
// one-shot device-check timer that makes the active page check its box, and stops the pages in
// the table's order when the window closes.
//
// Toolkit-free: CQuadrixDlgView shows what Shown() holds and forwards the user's actions; tests
// drive it with fake pages and a recording window.
//
// The definitions go by concern: CQuadrixDlg.cpp (start, pages, chip, messages, projects, menu),
// CQuadrixDlgFileRows.cpp, CQuadrixDlgObjectFile.cpp, CQuadrixDlgTimer.cpp (timer and device
// checks), CQuadrixDlgWriterTab.cpp (writer mode 1's tab) and CQuadrixDlgClosing.cpp.
#pragma once

#include "App/IQuadrixDlgWindow.h"
#include "App/Menu/CQuadrixMenu.h"
#include "App/Project/CQuadrixProject.h"
#include "App/Project/CRecentProjects.h"
#include "App/Update/CDlgVersionUpdate.h"
#include "App/Update/CVersionChecker.h"
#include "App/sWriterPageRow.h"
#include "Dialogs/CButtonST.h"
#include "Dialogs/CMyDialog.h"
#include "Dialogs/CMyFileCombobox.h"
#include "Dialogs/CMyTabControl.h"
#include "Dialogs/ChipPages/CDialogK210HProperty.h"
#include "Dialogs/ChipPages/CDialogK210Property.h"
#include "Dialogs/ChipPages/CDialogK242Property.h"
#include "Dialogs/ChipPages/CDialogK243Property.h"
#include "Dialogs/ChipPages/CDialogK247Property.h"
#include "Dialogs/ChipPages/CDialogK248B392Property.h"
#include "Dialogs/ChipPages/CDialogK248Property.h"
#include "Dialogs/ChipPages/CDialogKVDOTPProperty.h"
#include "Dialogs/ChipPages/CDialogQ07333Property.h"
#include "Links/CWatchFile.h"
#include "Platform/DeviceEvents.h"
#include "Platform/MessageTarget.h"
#include "Platform/StopSource.h"
#include "Platform/TopLevelWindows.h"
#include "Platform/WinTypes.h"
#include "Settings/sChipInfo.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CChipPropertyPage;

// What the window shows of a file row.
struct sFileRowShown {
    bool visible = true;
    bool enabled = true;
    bool checked = true;
    std::string info;
};

struct sQuadrixDlgShown {
    std::string title;
    // Rows 1-4 at 0-3: APROM, LDROM, SPI flash, data flash.
    std::array<sFileRowShown, 4> rows;
    // "APROM", or "Flash" in writer modes 1-3.
    std::string apromLabel = "APROM";
    std::string chipCaption = "Chip Information";
    std::string chipName;
    bool chipInfoShown = true;
    // The package line under the chip name, and its colour (0 black, 255 red).
    std::string packageLine;
    int packageColour = 0;
    // Commands and controls taken (WM_USER+3).
    bool controlsEnabled = false;
    // The chip property page shown (CQuadrixDlg::eChipPage), or -1.
    int chipPage = -1;
    // The writer page kind shown, 0 for none.
    int writerKind = 0;
};

class CQuadrixDlg : public CMyDialog {
public:
    static constexpr UINT kFileChangeMessage = WM_USER + 1;
    static constexpr UINT kFileInfoMessage = WM_USER + 2;
    static constexpr UINT kEnableControlsMessage = WM_USER + 3;
    static constexpr UINT kRunRelatedToolMessage = WM_USER + 5;
    static constexpr UINT kICPModeChangeMessage = WM_USER + 7;
    static constexpr UINT kShowWindowMessage = 0x0018;   // WM_SHOWWINDOW: a raise request
    static constexpr UINT kDeviceChangeMessage = 0x0219; // WM_DEVICECHANGE
    static constexpr WPARAM kDeviceArrival = 0x8000;
    static constexpr WPARAM kDeviceRemoveComplete = 0x8004;
    static constexpr LPARAM kDeviceTypeVolume = 2;
    static constexpr LPARAM kDeviceTypeInterface = 5;
    static constexpr UINT kDeviceCheckTimer = 1030;
    static constexpr UINT kDeviceCheckDelayMs = 100;
    static constexpr int kRowCount = 4;
    // Control ids per row (rows 1-4 at 0-3).
    static constexpr std::array<int, 4> kCheckIds = {1000, 1002, 1003, 1058};
    static constexpr std::array<int, 4> kComboIds = {1004, 1005, 1006, 1012};
    static constexpr std::array<int, 4> kLoadIds = {1007, 1008, 1009, 1013};
    static constexpr std::array<int, 4> kOpenFolderIds = {1066, 1067, 1068, 1069};
    static constexpr std::array<int, 4> kInfoIds = {1021, 1022, 1023, 1024};
    static constexpr int kTabId = 1032;
    static constexpr int kChipNameId = 1014;
    static constexpr int kPackageLineId = 1017;

    enum eChipPage { K243, K248, K247, K242, K248B392, K210, K210H, Q07333, KVDOTP, kChipPageCount };

    // `table` lists every writer page there is; the pages of the current writer mode are made
    // when the window starts.
    explicit CQuadrixDlg(std::vector<sWriterPageRow> table);
    ~CQuadrixDlg() override;

    // ---- Start ----
    // The window's start: the writer choice, the set-up, the title. False when the user
    // cancelled the writer choice (the program closes).
    bool OnInitDialog(IQuadrixDlgWindow& window);
    void InitializeDialog() override;
    // Chooses the writer id at start; false when the user cancelled the dialog.
    bool ChooseWriterAtStart();

    // ---- Messages ----
    // The window's message handler (file rows, watchers, pages, device changes, close and raise
    // requests).
    LRESULT WindowProc(const platform::Message& message);
    LRESULT OnFileChangeMsg(WPARAM row, LPARAM what);
    LRESULT OnFileInfoMsg(const std::string& text, LPARAM row);
    LRESULT OnEnableControlsMsg(WPARAM enable);
    LRESULT OnICPModeChangeMsg(WPARAM mode);
    // WM_USER+5: starts the related tool a menu item chose.
    void OnRunRelatedToolMsg();
    // 0x1400 from the version checker: printed lines, the notice and its progress, and the
    // installer script kept for the program's exit before the window closes. Always 0.
    LRESULT OnVersionCheckMsg(const platform::Message& message);
    void OnDeviceChange(WPARAM event, LPARAM deviceType, const std::string& name);
    void OnTimer(UINT id);
    // A command of a control or the menu (ids of the controls above); false when ignored while
    // the controls are off.
    bool OnCommand(int id);
    // The tab changed to `tab` (-1: to the one the tabs hold already).
    void OnTabChange(int tab = -1);
    // WM_CLOSE: stops every page in the table's order.
    void OnClose();
    // The window goes: the file lists, the timer, the watchers, the temporary folders.
    void OnDestroy();

    // ---- Operations ----
    void TimerAction();
    void ModeRefresh();
    void SwitchPage(const std::string& chipName);
    // 1 made the chip current; 0 when the chip database has no chip of that name.
    int SelectChip(std::string_view name);
    void OnBtnSelectFile(int row);
    void SetRowFile(int row, const std::string& path);
    // 1 accept, 0 refuse.
    int CheckObjectForUI(const std::string& path);
    // ---- The object file of the APROM row ----
    // Speech chips: the object's chip becomes the current one, with its package line.
    void ChangeSpeechChipNameFromObj();
    // The OTP gang writer: the same for any chip; an object of no known chip is named.
    void ChangeOTPChipNameFromObj();
    // The chip page takes the object's configuration word and is locked while it does.
    void UpdateChipSettingsFromObj(bool on);
    // The SPI-flash row is usable only where the chip and the object's package allow it.
    void CheckSPIFlashRow(bool on);
    // 1 after an object file named a known chip.
    int ObjChipValid() const { return m_nObjChipValid; }
    // Shows the file's folder in the desktop's file manager; a missing file is reported.
    void OpenFileLocation(const std::string& path);
    // The help document of the writer mode and page, or empty.
    std::string HelpFile() const;
    // The check boxes into the four file-enable flags.
    void StoreFileFlags();
    // The project at `path`; `remember` 1 moves it to the newest place of the recent list.
    // Saving: false when it could not be written (the old file stays; ProjectError() says why).
    bool SaveProject(const std::string& path, BOOL remember);
    // Loading: false when there is no project file at the path.
    bool LoadProject(const std::string& path, BOOL remember);
    const std::string& ProjectError() const { return m_project.Error(); }
    // The project without the recent list (the export package's set-up).
    IProjectStore& ProjectStore() { return m_project; }
    // The menu bar (writer modes 0-3), built at start from the settings, the chip database, the
    // recent projects and the related tools found.
    const CQuadrixMenu& Menu() const { return m_menu; }
    // The related tool a menu item chose, run by WM_USER+5.
    const std::string& RelatedToolCommand() const { return m_strRelatedTool; }
    const CRecentProjects& RecentProjects() const { return m_recent; }
    // The update check (started when the settings ask for it in a window run) and its notice.
    CVersionChecker& VersionChecker() { return m_checker; }
    CDlgVersionUpdate& UpdateNotice() { return m_notice; }

    // ---- For the view ----
    HWND Window() { return &m_window; }
    platform::ThreadMessageTarget& WindowTarget() { return m_window; }
    const sQuadrixDlgShown& Shown() const { return m_shown; }
    CMyFileCombobox& Combo(int row) { return m_combos[static_cast<size_t>(row - 1)]; }
    CButtonST& LoadButton(int row) { return m_loadButtons[static_cast<size_t>(row - 1)]; }
    CButtonST& OpenFolderButton(int row) { return m_openButtons[static_cast<size_t>(row - 1)]; }
    CMyTabControl& Tabs() { return m_tabs; }
    CChipPropertyPage& ChipPage(int page);
    // The page of a kind of the current mode, or null when it has no window.
    CMyDialog* WriterPage(int kind);
    const CMyDialog* WriterPage(int kind) const;
    const sWriterPageRow* Row(int kind) const;
    int CurrentPageKind() const { return m_nCurrentPageKind; }
    // The check box of a row changed.
    void SetRowChecked(int row, bool checked);
    // Page chosen for a chip-series code, or -1.
    static int ChipPageFor(DWORD series);
    static bool IsICPChip(DWORD series);
    static bool IsSonavel2Chip(DWORD series);
    // The device-event source's sink: events become WM_DEVICECHANGE messages of the window.
    void PostDeviceEvent(const platform::DeviceEvent& event);

private:
    friend class CQuadrixProject;

    struct sPage {
        const sWriterPageRow* row;
        std::unique_ptr<CMyDialog> page;
    };

    void CreatePages();
    void BuildMenu();
    bool OnMenuCommand(int id);
    void MenuChanged();
    void OpenDocument(const std::string& path);
    void MarkFirmwareChoice();
    void StartVersionCheck();
    void SpeechChipSteps();
    void ChangeSpeechTessaronAndPellockMode();
    // The ICP page's path (0 without the page).
    int IcpPageMode();
    enum class eRowSource { Combo, Chooser };
    // A file taken into a row from its combo or the file chooser: the row's path, its watcher and,
    // for the APROM row, the chip and pages the object file names.
    void TakeRowFile(int row, const std::string& path, eRowSource source);
    static std::string PackageName(int32_t code);
    static bool IsSpeechChip(DWORD series) { return (series & 0x900000) == 0x900000; }
    void SetRowsAndTabsByMode();
    void ShowChipPage(const sChipInfo& chip);
    void UpdateFileRowsForChip(const sChipInfo& chip);
    void SetTitle();
    void RegisterWindow();
    void Show() const;
    void StartTimer();
    void KillTimer();
    void WriteCommand(int kind, int command);
    std::string& RowPath(int row);
    BYTE& RowFlag(int row);
    int TimerKind() const;
    int WantedKind() const;

    std::vector<sWriterPageRow> m_table;
    std::vector<sPage> m_pages;
    IQuadrixDlgWindow* m_pWindow = nullptr;
    platform::ThreadMessageTarget m_window;
    sQuadrixDlgShown m_shown;

    std::array<CMyFileCombobox, 4> m_combos;
    std::array<CButtonST, 4> m_loadButtons;
    std::array<CButtonST, 4> m_openButtons;
    CMyTabControl m_tabs;
    std::array<std::unique_ptr<CWatchFile>, 4> m_watchers;
    bool m_bTimerArmed = false;
    int32_t m_nCurrentPageKind = 0;

    CDialogK243Property m_K243Page;
    CDialogK248Property m_K248Page;
    CDialogK247Property m_K247Page;
    CDialogK242Property m_K242Page;
    CDialogK248B392Property m_K248B392Page;
    CDialogK210Property m_K210Page;
    CDialogK210HProperty m_K210HPage;
    CDialogQ07333Property m_Q07333Page;
    CDialogKVDOTPProperty m_KVDOTPPage;

    CRecentProjects m_recent;
    CQuadrixMenu m_menu;
    std::string m_strRelatedTool;
    int32_t m_nObjChipValid = 0;
    CQuadrixProject m_project{*this};

    std::optional<platform::TopLevelWindowRegistration> m_registration;
    // Closes the window when a signal asks the process to stop.
    std::optional<platform::StopListener> m_signalClose;
    // Its thread reports to m_window: stopped in OnDestroy, before the window goes.
    CVersionChecker m_checker;
    CDlgVersionUpdate m_notice{&m_checker};
    bool m_bNoticeMade = false;
    bool m_bClosed = false;
    bool m_bInitialized = false;
};
