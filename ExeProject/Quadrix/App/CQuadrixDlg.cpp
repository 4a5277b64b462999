/*
 * Drives the main window of the program without drawing it: the state to show is kept in m_shown,
 * and the attached window object is told to display it. Start-up settles the writer, builds the
 * pages of the current mode and selects a chip. From then on the chip and writer in
 * g_GlobalSetting decide which chip page and writer page are shown. Commands come in through
 * OnCommand and messages through WindowProc; work that arrives on other threads is posted so that
 * it is handled as a window message. Much of the code also runs with no window attached, so
 * m_pWindow is tested before use.
 */
#include "App/CQuadrixDlg.h"

#include "App/CDlgWriterSelect.h"
#include "App/CQuadrixApp.h"
#include "App/Export/CExportPackage.h"
#include "App/Menu/IcpFirmwareChoice.h"
#include "App/Menu/RelatedTools.h"
#include "App/Project/RowFileLists.h"
#include "App/QuadrixDlgCommon.h"
#include "App/Update/VersionCheckMessage.h"
#include "Common/Log/GetAppLogger.h"
#include "Platform/Prompt.h"
#include "Platform/SpawnDetached.h"
#include "Platform/UserProfile.h"
#include "Settings/ProgramHelpers.h"
#include "Settings/sGlobalSetting.h"
#include "Sim/DeviceBus.h"
#include "Writers/ChipDatabase.h"
#include "Writers/ChipRecords.h"
#include "Platform/StopSource.h"

#include <algorithm>
#include <cstdio>
#include <strings.h>
#include <sys/stat.h>
#include <utility>

namespace {

// Two values live in this section: "Default" says whether the writer choice is remembered, and
// "WriterUI" holds the remembered writer id. The start-up choice and the Select Writer command use
// the same pair, so a change to the keys has to be made in both.
constexpr const char* kProfileSection = "WriterSelect";

// Guards against a remembered id that the present settings no longer list. The list is searched on
// each call, so a change to SupportWriter takes effect at once.
bool IsSupported(int32_t id) {
    const std::vector<int32_t>& list = g_GlobalSetting.SupportWriter;
    return std::find(list.begin(), list.end(), id) != list.end();
}

} // namespace

namespace quadrixdlg {

// The dot has to belong to the last part of the path: in "/work.obj/readme" a slash follows the
// last dot, so the answer is false. Case is ignored, so "/work/a.OBJ" passes, and a path without a
// dot fails.
bool HasObjExtension(const std::string& path) {
    const size_t dot = path.rfind('.');
    return dot != std::string::npos && path.find('/', dot) == std::string::npos &&
           ::strcasecmp(path.c_str() + dot, ".obj") == 0;
}

// The text goes in as an argument of "%s", so a percent sign in it is not read as a format. The
// file and line logged are those of this helper, not of its caller.
void Trace(const char* text) {
    GetAppLogger()->LogAt("%s", 5, __FILE__, __LINE__, text);
}

} // namespace quadrixdlg

using namespace quadrixdlg;

CQuadrixDlg::CQuadrixDlg(std::vector<sWriterPageRow> table)
    : m_table(std::move(table)),
      m_window([this](const platform::Message& message) { return WindowProc(message); }),
      m_checker(g_GlobalSetting.ExeFolder) {
    // The order has to be settled here, because CreatePages stores pointers to the elements of
    // m_table; sorting or resizing the table later would leave those pointers wrong. Pages are
    // created in ascending stopOrder and destroyed in the reverse, and rows with an equal
    // stopOrder keep the order they were passed in.
    std::stable_sort(m_table.begin(), m_table.end(), [](const sWriterPageRow& a, const sWriterPageRow& b) {
        return a.stopOrder < b.stopOrder;
    });
    // File rows are numbered from 1 to kRowCount throughout, while the arrays start at 0, so row 1
    // has its watcher at index 0.
    for (int row = 1; row <= kRowCount; ++row) {
        m_watchers[static_cast<size_t>(row - 1)] = std::make_unique<CWatchFile>(Window(), row);
    }
}

// Tears down in dependency order: pages from the last created to the first, then the file
// watchers, and the message window last, since pages and watchers were handed Window(). A page's
// entry stays in m_pages after its reset, so WriterPage returns null for it from then on.
CQuadrixDlg::~CQuadrixDlg() {
    Trace("CQuadrixDlg::~CQuadrixDlg");
    // Writer pages go before the rows and chip pages they might still tell something.
    for (auto it = m_pages.rbegin(); it != m_pages.rend(); ++it) {
        it->page.reset();
    }
    for (auto& watcher : m_watchers) {
        watcher.reset();
    }
    m_window.Detach();
}

// ---------------------------------------------------------------------------------------------
// Chip families

bool CQuadrixDlg::IsICPChip(DWORD series) {
    // ChipPageFor falls back on this list, so a series added here gets the K210 page unless it has
    // a case of its own there. 0x900006 is not in the list; ChipPageFor maps it directly to
    // KVDOTP.
    switch (series) {
    case 0x900001:
    case 0x900002:
    case 0x900003:
    case 0x900004:
    case 0x900005:
    case 0x900007:
    case 0x900008:
    case 0x90000B:
    case 0x90000D:
    case 0x90000E:
    case 0x90000F:
    case 0x900010:
    case 0x900011:
        return true;
    default:
        return false;
    }
}

// Decides between the two writer pages of mode 0 in WantedKind. A series that is not listed gets
// the kSonavel1 page, so a new series has to be added here to reach kSonavel2.
bool CQuadrixDlg::IsSonavel2Chip(DWORD series) {
    switch (series) {
    case 0x100001:
    case 0x100006:
    case 0x400002:
    case 0x500002:
    case 0x500003:
    case 0x600002:
    case 0x600003:
    case 0x600004:
    case 0x600005:
    case 0x600006:
    case 0x800002:
        return true;
    default:
        return false;
    }
}

// Maps a series to its chip page, or to -1 when it has none. The explicit cases come before the
// IsICPChip fallback: 0x900002 reaches the default and gives K210, while 0x90000D is in the
// IsICPChip list too but gives K210H through its own case. 0x100002 matches nothing and gives -1,
// which callers must test before using ChipPage.
int CQuadrixDlg::ChipPageFor(DWORD series) {
    switch (series) {
    case 0x400001:
    case 0x400002:
    case 0x500001:
    case 0x500002:
    case 0x500003:
    case 0x800001:
    case 0x800002:
        return K243;
    case 0x200002:
        return K248;
    case 0x200001:
        return K248B392;
    case 0x600002:
    case 0x600003:
    case 0x600004:
    case 0x600005:
    case 0x600006:
        return K247;
    case 0x600001:
        return K242;
    case 0x90000D:
    case 0x900011:
        return K210H;
    case 0x900006:
        return KVDOTP;
    case 0x100001:
    case 0x100006:
        return Q07333;
    default:
        return IsICPChip(series) ? K210 : -1;
    }
}

// A number without a case here, -1 included, yields the KVDOTP page instead of an error, so a
// result of ChipPageFor has to be checked for -1 first.
CChipPropertyPage& CQuadrixDlg::ChipPage(int page) {
    switch (page) {
    case K243:
        return m_K243Page;
    case K248:
        return m_K248Page;
    case K247:
        return m_K247Page;
    case K242:
        return m_K242Page;
    case K248B392:
        return m_K248B392Page;
    case K210:
        return m_K210Page;
    case K210H:
        return m_K210HPage;
    case Q07333:
        return m_Q07333Page;
    default:
        return m_KVDOTPPage;
    }
}

// ---------------------------------------------------------------------------------------------
// Pages

const sWriterPageRow* CQuadrixDlg::Row(int kind) const {
    // Searches the whole table whatever the mode, unlike WriterPage, which sees just the pages
    // that were created. If two rows had the same kind, the one with the lower stopOrder would
    // win.
    for (const sWriterPageRow& row : m_table) {
        if (row.kind == kind) {
            return &row;
        }
    }
    return nullptr;
}

// Null means that no page of this kind was made: CreatePages has not run yet, the row belongs to
// another mode, or the row has no makePage. SwitchPage and WantedKind rely on this to tell which
// pages can be shown.
const CMyDialog* CQuadrixDlg::WriterPage(int kind) const {
    for (const sPage& page : m_pages) {
        if (page.row->kind == kind) {
            return page.page.get();
        }
    }
    return nullptr;
}

// Shares the search of the const overload. The cast takes off the const which that overload's
// return type adds, and this object is not const here.
CMyDialog* CQuadrixDlg::WriterPage(int kind) {
    return const_cast<CMyDialog*>(std::as_const(*this).WriterPage(kind));
}

// Makes the pages for every row of the current mode, not just for the selected writer, so that
// SwitchPage can change the writer later without creating anything. A repeated call does nothing
// once pages exist. With no window attached the pages are still made, but get no window of their
// own.
void CQuadrixDlg::CreatePages() {
    if (!m_pages.empty()) {
        return;
    }
    for (const sWriterPageRow& row : m_table) {
        if (row.mode != g_GlobalSetting.Mode || row.makePage == nullptr) {
            continue;
        }
        m_pages.push_back({&row, row.makePage()});
        if (m_pWindow != nullptr) {
            m_pWindow->CreatePageWindow(row, *m_pages.back().page);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Start

bool CQuadrixDlg::ChooseWriterAtStart() {
    // Settles WriterId before any page is built. With two or more writers, the remembered one is
    // taken or the dialog asks; with one, that one is taken; with none, WriterId stays as it is.
    // False comes back when the dialog does not end with IDOK, and also when there is no window to
    // run it.
    sGlobalSetting& setting = g_GlobalSetting;
    const std::vector<int32_t>& supported = setting.SupportWriter;
    if (supported.size() >= 2) {
        platform::UserProfile profile;
        if (profile.GetProfileInt(kProfileSection, "Default", 0) != 0) {
            const int32_t remembered =
                static_cast<int32_t>(profile.GetProfileInt(kProfileSection, "WriterUI", 0));
            // A remembered 4 with a list of 1 and 2 is not supported any more, so writer 1, the
            // front of the list, is used. A missing "WriterUI" reads as 0 and goes through the
            // same test.
            setting.WriterId = IsSupported(remembered) ? remembered : supported.front();
            return true;
        }
        CDlgWriterSelect dialog;
        const int answer = m_pWindow != nullptr ? m_pWindow->RunWriterSelect(dialog) : IDCANCEL;
        if (answer != IDOK) {
            return false;
        }
        // "Default" is written on every accepted choice, so taking the tick off also ends the
        // remembering. The writer id is stored with the tick set and is read from the settings,
        // where the choice has to be by the time the dialog returns.
        profile.WriteProfileInt(kProfileSection, "Default", dialog.m_bRemember);
        if (dialog.m_bRemember == 1) {
            profile.WriteProfileInt(kProfileSection, "WriterUI", setting.WriterId);
        }
        return true;
    }
    if (supported.size() == 1) {
        setting.WriterId = supported.front();
    }
    return true;
}

// Runs the start-up in a fixed order: the window is stored first because the writer dialog needs
// it, the title is made before RegisterWindow publishes it, and the version check comes last, when
// there is a window state to report into. False means that no writer was chosen; the window has
// then been asked to close and no pages were built.
bool CQuadrixDlg::OnInitDialog(IQuadrixDlgWindow& window) {
    m_pWindow = &window;
    // A window starts with no stop request: the one an earlier window's close made in this
    // process (a test opens several) would end every wait of this one's pages at once. A signal
    // that came while the program started is kept: the window closes at once.
    platform::StopSource& stop = platform::StopSource::Process();
    if (stop.Cause() != platform::StopCause::Signal) {
        stop.Clear();
    }
    // A signal closes the window as its user would, stopping its pages and their tools first.
    // The window queues the close on its own thread, ahead of what the pages posted meanwhile.
    m_signalClose.emplace([&window] {
        // The cause is tested so that a stop request that did not come from a signal, such as that
        // of an ordinary close, does not ask for another close from here.
        if (platform::StopSource::Process().Cause() == platform::StopCause::Signal) {
            GetAppLogger()->LogAt("CQuadrixDlg, %s closes the window", 2, __FILE__, __LINE__,
                                  platform::StopSource::Process().Describe().c_str());
            window.CloseMainWindow();
        }
    });
    if (!ChooseWriterAtStart()) {
        window.CloseMainWindow();
        return false;
    }
    InitializeDialog();
    SetTitle();
    // The option flags go to the pages after InitializeDialog has initialized all of them and
    // selected the chip, so a row's function meets a page that is ready.
    for (sPage& page : m_pages) {
        if (page.row->applyOptionFlags != nullptr) {
            page.row->applyOptionFlags(*page.page);
        }
    }
    RegisterWindow();
    Show();
    StartVersionCheck();
    return true;
}

// The outcome does not come back from Start but as a CVersionChecker::kMessage, which WindowProc
// passes to OnVersionCheckMsg. The condition matches the one under which InitializeDialog creates
// the update notice, so the notice is in place before an answer can arrive.
void CQuadrixDlg::StartVersionCheck() {
    const sGlobalSetting& setting = g_GlobalSetting;
    if (setting.IsCheckVersion != 1 || setting.CommandParam.Console != 0) {
        return;
    }
    if (m_checker.Start(Window(), setting.Version, setting.ExeTitle) != 1) {
        // The program runs on without the check; the reason is kept for whoever looks.
        GetAppLogger()->LogAt("CQuadrixDlg::StartVersionCheck, %s", 1, __FILE__, __LINE__,
                              m_checker.GetMessage().c_str());
    }
}

// The order matters here. The rows are ticked before SetRowsAndTabsByMode takes some of them away,
// the recent projects are loaded before BuildMenu lists them, and pages and menu exist before
// SelectChip, which switches the page and marks the chip in the menu.
void CQuadrixDlg::InitializeDialog() {
    sGlobalSetting& setting = g_GlobalSetting;
    for (int row = 1; row <= kRowCount; ++row) {
        m_shown.rows[static_cast<size_t>(row - 1)].checked = true;
    }
    LoadButton(kRowAPROM).SetTooltipText("Open APROM File");
    LoadButton(kRowLDROM).SetTooltipText("Open LDROM File");
    LoadButton(kRowSPIFlash).SetTooltipText("Open SPI-Flash File");
    LoadButton(kRowDataFlash).SetTooltipText("Open Data-Flash File");
    OpenFolderButton(kRowAPROM).SetTooltipText("Browse APROM File using file browser");
    OpenFolderButton(kRowLDROM).SetTooltipText("Browse LDROM File using file browser");
    OpenFolderButton(kRowSPIFlash).SetTooltipText("Browse SPI-Flash File using file browser");
    OpenFolderButton(kRowDataFlash).SetTooltipText("Browse DataFlash File using file browser");
    StoreFileFlags();
    SetRowsAndTabsByMode();

    // The chip pages build their grids once their windows exist.
    for (int page = 0; page < kChipPageCount; ++page) {
        ChipPage(page).InitializeDialog();
    }
    CreatePages();
    for (sPage& page : m_pages) {
        page.page->InitializeDialog();
        if (page.row->setParent != nullptr) {
            page.row->setParent(*page.page, Window());
        }
    }
    for (int row = 1; row <= kRowCount; ++row) {
        m_shown.rows[static_cast<size_t>(row - 1)].info.clear();
        Combo(row).Clear();
        Combo(row).SetNotify(Window(), row);
    }
    m_bInitialized = true;
    m_recent.Load();
    BuildMenu();
    // The combos were emptied in the loop above, so the stored file lists must be loaded after it
    // or they would be lost again.
    rowfiles::Load(platform::UserProfile(), {&Combo(1), &Combo(2), &Combo(3), &Combo(4)});
    // An index outside the tabs of this mode is ignored and leaves tab 0, which
    // SetRowsAndTabsByMode selected. Mode 1 has two tabs, so 1 is accepted and 2 is not; the other
    // modes have one tab and accept just 0.
    if (setting.DefaultTabIndex >= 0 && setting.DefaultTabIndex < m_tabs.GetItemCount()) {
        m_tabs.SetCurSel(setting.DefaultTabIndex);
    }

    // The default chip is looked up here first because SelectChip shows a message box for an
    // unknown name, and a stale setting should lead quietly to the first chip of the list. With an
    // empty list no chip is selected and CurrentChip stays as it was.
    bool selected = false;
    for (const sChipInfo& chip : g_ChipInfoList) {
        if (chip.ChipName == setting.DefaultChip) {
            selected = SelectChip(chip.ChipName) == 1;
            break;
        }
    }
    if (!selected && !g_ChipInfoList.empty()) {
        SelectChip(g_ChipInfoList.front().ChipName);
    }
    if (setting.IsCheckVersion == 1 && setting.CommandParam.Console == 0 && !m_bNoticeMade &&
        m_pWindow != nullptr) {
        m_bNoticeMade = true;
        m_pWindow->CreateUpdateNotice(m_notice);
    }
    // Until this is set OnCommand refuses commands, so it follows the building of the pages, the
    // menu and the chip selection.
    m_shown.controlsEnabled = true;
    ModeRefresh();
}

// Modes 1 and 2 keep the APROM and SPI flash rows, mode 3 keeps the APROM row alone, and in each
// of them that row is labelled "Flash". Mode 0 keeps all four. A hidden row loses its tick as
// well, before StoreFileFlags runs again. Nothing here makes a row visible again, so the function
// expects rows in their starting state.
void CQuadrixDlg::SetRowsAndTabsByMode() {
    const int mode = g_GlobalSetting.Mode;
    auto hide = [&](int row) {
        sFileRowShown& shown = m_shown.rows[static_cast<size_t>(row - 1)];
        shown.visible = false;
        shown.checked = false;
    };
    if (mode == 1 || mode == 2 || mode == 3) {
        hide(kRowLDROM);
        hide(kRowDataFlash);
        if (mode == 3) {
            hide(kRowSPIFlash);
        }
        m_shown.apromLabel = "Flash";
        m_shown.chipCaption = "Mask Option";
        LoadButton(kRowAPROM).SetTooltipText("Open Flash File");
    }
    StoreFileFlags();
    m_tabs.DeleteAllItems();
    if (mode == 1) {
        m_tabs.InsertItem(0, "Online Mode");
        m_tabs.InsertItem(1, "Offline Mode");
    } else {
        m_tabs.InsertItem(0, "Download Flash");
    }
    m_tabs.SetCurSel(0);
}

// Builds the title in parts: a title "Tool", version "1.02" and beta "3" give "Tool - V1.02 (3)",
// while a beta that is empty or "0" adds nothing. In mode 1 with UI style 1, writers 1, 2 and 4
// replace the base title, so this has to run again after a change of writer. Before RegisterWindow
// the text is just stored.
void CQuadrixDlg::SetTitle() {
    const sGlobalSetting& setting = g_GlobalSetting;
    std::string title = setting.ExeTitle;
    if (setting.Mode == 1 && setting.UIStyle == 1) {
        switch (setting.WriterId) {
        case 1:
            title = "KVD ICP Writer";
            break;
        case 2:
            title = "KVD OTP Writer";
            break;
        case 4:
            title = "KVD5 ICP Writer";
            break;
        default:
            break;
        }
    }
    title += " - V" + setting.Version;
    if (!setting.Beta.empty() && setting.Beta != "0") {
        title += " (" + setting.Beta + ")";
    }
    // A simulated run must never pass for a production run.
    const std::string simulation = sim::SimulationWarning();
    if (!simulation.empty()) {
        title += " - Warning: " + simulation;
    }
    m_shown.title = title;
    if (m_registration) {
        m_registration->SetTitle(title);
    }
}

// Makes this window reachable for another instance, once per dialog; a second call returns at
// once. If registration or the request channel fails, that is logged and the window works on
// without it.
void CQuadrixDlg::RegisterWindow() {
    if (m_registration) {
        return;
    }
    m_registration.emplace(m_shown.title);
    platform::ThreadMessageTarget* target = &m_window;
    // Requests of another instance arrive on the channel's thread and are handled as the
    // window's own messages.
    const auto handler = [target](platform::WindowRequest request) {
        // The handler does nothing but post, so the window's state is not touched from the
        // channel's thread. Raising is answered at once, while a close is answered WhenGone
        // because the posted WM_CLOSE still has to be worked off.
        if (request == platform::WindowRequest::Raise) {
            target->Post({kShowWindowMessage, 1, 0, {}});
            return platform::TopLevelWindowRegistration::CloseAnswer::Now;
        }
        target->Post({WM_CLOSE, 0, 0, {}});
        return platform::TopLevelWindowRegistration::CloseAnswer::WhenGone;
    };
    std::string error;
    if (!m_registration->Registered() || !m_registration->TakeRequests(handler, &error)) {
        GetAppLogger()->LogAt("CQuadrixDlg::RegisterWindow, another instance cannot reach this window: %s", 1,
                              __FILE__, __LINE__, error.c_str());
    }
}

void CQuadrixDlg::Show() const {
    if (m_pWindow != nullptr) {
        m_pWindow->ShowState();
    }
}

// ---------------------------------------------------------------------------------------------
// Page switch and chip

int CQuadrixDlg::WantedKind() const {
    // The kind of writer page that the settings ask for, 0 for none. Mode 0 goes by the chip
    // series, mode 1 by the writer id, and modes 2 and 3 have one kind each. Outside mode 0 the
    // kind is returned without a test that its page exists; SwitchPage makes that test.
    const sGlobalSetting& setting = g_GlobalSetting;
    switch (setting.Mode) {
    case 2:
        return sWriterPageRow::kK210Gang;
    case 3:
        return sWriterPageRow::kOTPGang;
    case 1:
        switch (setting.WriterId) {
        case 1:
            return sWriterPageRow::kICP;
        case 2:
            return sWriterPageRow::kPellock;
        case 3:
            return sWriterPageRow::kSonavelWriter;
        case 4:
            return sWriterPageRow::kKVD5;
        default:
            return 0;
        }
    case 0:
        // A chip of the second group still gets the kSonavel1 page when no kSonavel2 page was
        // created, and 0 when neither exists.
        if (IsSonavel2Chip(setting.CurrentChip.SeriesEnum) &&
            WriterPage(sWriterPageRow::kSonavel2) != nullptr) {
            return sWriterPageRow::kSonavel2;
        }
        return WriterPage(sWriterPageRow::kSonavel1) != nullptr ? sWriterPageRow::kSonavel1 : 0;
    default:
        return 0;
    }
}

// Brings the writer page in line with the chip and writer in the settings, so both must be stored
// before the call. When the kind stays the same, the mode 0 pages are still handed the chip,
// because two chips can share one page; the timer and the row changes belong to a real change of
// kind.
void CQuadrixDlg::SwitchPage(const std::string& chipName) {
    const int wanted = WantedKind();
    const auto handChip = [&](int kind) {
        CMyDialog* page = WriterPage(kind);
        const sWriterPageRow* row = Row(kind);
        // The row needs no null test of its own: a page is created from a row of m_table, so a
        // page that was found proves that a row of its kind exists.
        if (page != nullptr && row->selectChip != nullptr) {
            row->selectChip(*page, chipName);
        }
    };
    if (wanted == m_nCurrentPageKind) {
        if (wanted == sWriterPageRow::kSonavel1 || wanted == sWriterPageRow::kSonavel2) {
            handChip(wanted);
        }
        Show();
        return;
    }
    switch (wanted) {
    case sWriterPageRow::kSonavel1:
    case sWriterPageRow::kSonavel2:
        handChip(wanted);
        StartTimer();
        break;
    case sWriterPageRow::kICP:
        m_shown.rows[kRowSPIFlash - 1].enabled = true;
        break;
    // This writer kind takes the SPI flash row out of use, tick included. Switching back to kICP
    // enables the row again but does not restore the tick.
    case sWriterPageRow::kPellock:
        m_shown.rows[kRowSPIFlash - 1].checked = false;
        m_shown.rows[kRowSPIFlash - 1].enabled = false;
        break;
    default:
        break;
    }
    // The wanted kind is stored even if it has no page, so that the next call with the same kind
    // takes the short path above. What is shown gets 0 in that case.
    m_nCurrentPageKind = wanted;
    m_shown.writerKind = WriterPage(wanted) != nullptr ? wanted : 0;
    Show();
}

// Finds the chip by exact name, case included. An unknown name shows a message, returns 0 and
// leaves the current chip untouched; otherwise the chip page, file rows, writer page and menu mark
// follow the new chip and the result is 1.
int CQuadrixDlg::SelectChip(std::string_view name) {
    const sChipInfo* found = nullptr;
    for (const sChipInfo& chip : g_ChipInfoList) {
        if (chip.ChipName == name) {
            found = &chip;
            break;
        }
    }
    if (found == nullptr) {
        char text[512];
        std::snprintf(text, sizeof text, "The Chip %s is not support.", std::string(name).c_str());
        MessageBoxA(Window(), text, "", MB_OK);
        return 0;
    }
    // This has to come before CurrentChip is overwritten, since it compares with the old name.
    // Selecting the same chip again keeps the results of the last run.
    if (m_pWindow != nullptr && g_GlobalSetting.CurrentChip.ChipName != found->ChipName) {
        m_pWindow->ReleaseRunResults();
    }
    // The global chip is set before the calls below because SwitchPage reads it through
    // WantedKind. They work on this stored copy, not on the list entry.
    g_GlobalSetting.CurrentChip = *found;
    const sChipInfo& chip = g_GlobalSetting.CurrentChip;
    ShowChipPage(chip);
    UpdateFileRowsForChip(chip);
    SwitchPage(chip.ChipName);
    m_shown.chipName = chip.ChipName;
    m_menu.CheckChip(chip.ChipName);
    MenuChanged();
    Show();
    return 1;
}

void CQuadrixDlg::ShowChipPage(const sChipInfo& chip) {
    const int page = ChipPageFor(chip.SeriesEnum);
    const DWORD limit = chip.ApRomSize;
    const DWORD step = static_cast<DWORD>(chip.ErasePageSize);
    // Only the pages with data flash take its range, from the chip's own sizes.
    switch (page) {
    // The APROM size is the upper limit and the erase page size the step. A series such as
    // 0x600002 maps to K247, so that page takes the range; pages without a case, and -1 for no
    // page, pass through with no range set.
    case K243:
        m_K243Page.SetDataFlashSizeRange(limit, step);
        break;
    case K247:
        m_K247Page.SetDataFlashSizeRange(limit, step);
        break;
    case K242:
        m_K242Page.SetDataFlashSizeRange(limit, step);
        break;
    case Q07333:
        m_Q07333Page.SetDataFlashSizeRange(limit, step);
        break;
    default:
        break;
    }
    m_shown.chipPage = page;
}

// ---------------------------------------------------------------------------------------------
// Messages

LRESULT CQuadrixDlg::WindowProc(const platform::Message& message) {
    // Runs for messages sent by this class as well as by others: kShowWindowMessage and WM_CLOSE
    // come from the handler in RegisterWindow, kRunRelatedToolMessage from a tool command of the
    // menu. An unknown id is ignored and answered with 0.
    switch (message.id) {
    case kFileChangeMessage:
        return OnFileChangeMsg(message.wParam, message.lParam);
    case kFileInfoMessage:
        return OnFileInfoMsg(message.payload, message.lParam);
    case kEnableControlsMessage:
        return OnEnableControlsMsg(message.wParam);
    case kICPModeChangeMessage:
        return OnICPModeChangeMsg(message.wParam);
    case kRunRelatedToolMessage:
        OnRunRelatedToolMsg();
        return 0;
    case CVersionChecker::kMessage:
        return OnVersionCheckMsg(message);
    case kDeviceChangeMessage:
        OnDeviceChange(message.wParam, message.lParam, message.payload);
        return 0;
    case kShowWindowMessage:
        if (m_pWindow != nullptr) {
            m_pWindow->Raise();
        }
        return 0;
    case WM_CLOSE:
        if (m_pWindow != nullptr) {
            m_pWindow->CloseMainWindow();
        }
        return 0;
    default:
        return 0;
    }
}

// A wParam of 1 enables and any other value disables. The flag set here also gates OnCommand, so
// menu commands are refused along with the row buttons. The file rows are worked out anew on
// enabling alone, and Show comes last so that the window displays the finished state.
LRESULT CQuadrixDlg::OnEnableControlsMsg(WPARAM enable) {
    m_shown.controlsEnabled = enable == 1;
    m_menu.Enable(enable == 1);
    MenuChanged();
    const int page = ChipPageFor(g_GlobalSetting.CurrentChip.SeriesEnum);
    // A chip without a page gives -1, and ChipPage would turn that into the KVDOTP page, whose
    // settings have nothing to do with this chip.
    if (page >= 0) {
        ChipPage(page).EnableConfig(enable == 1);
    }
    if (enable == 1) {
        UpdateFileRowsForChip(g_GlobalSetting.CurrentChip);
    }
    if (IsSpeechChip(g_GlobalSetting.CurrentChip.SeriesEnum)) {
        UpdateChipSettingsFromObj(enable == 1);
        CheckSPIFlashRow(enable == 1);
    }
    Show();
    return 1;
}

// Tries the load, check and folder buttons of the four rows first and leaves other ids to the
// menu. The result says whether the id was taken; it is false for each id while the controls are
// disabled.
bool CQuadrixDlg::OnCommand(int id) {
    if (!m_shown.controlsEnabled) {
        return false;
    }
    for (int row = 1; row <= kRowCount; ++row) {
        const size_t index = static_cast<size_t>(row - 1);
        if (id == kLoadIds[index]) {
            OnBtnSelectFile(row);
            return true;
        }
        if (id == kCheckIds[index]) {
            StoreFileFlags();
            if (IsSpeechChip(g_GlobalSetting.CurrentChip.SeriesEnum)) {
                UpdateChipSettingsFromObj(true);
                CheckSPIFlashRow(true);
            }
            return true;
        }
        if (id == kOpenFolderIds[index]) {
            std::string path;
            // A row without a file needs no test here, since OpenFileLocation ignores an empty
            // path.
            Combo(row).GetFile(Combo(row).GetCurSel(), path);
            OpenFileLocation(path);
            return true;
        }
    }
    return OnMenuCommand(id);
}

// ---------------------------------------------------------------------------------------------
// Projects

bool CQuadrixDlg::SaveProject(const std::string& path, BOOL remember) {
    // On failure the reason stays in m_project.Error(), from where the Save command shows it. The
    // recent list and its menu entries change after a successful save, and then just when
    // `remember` is 1.
    if (!m_project.SaveProject(path)) {
        GetAppLogger()->LogAt("CQuadrixDlg::SaveProject, %s", 1, __FILE__, __LINE__,
                              m_project.Error().c_str());
        return false;
    }
    if (remember == 1) {
        m_recent.Remember(path);
        m_menu.RebuildRecent(m_recent.Paths(), g_ChipInfoList);
        MenuChanged();
    }
    return true;
}

bool CQuadrixDlg::LoadProject(const std::string& path, BOOL remember) {
    // A file that fails to load returns before the recent list is touched, so it does not get into
    // the list through this call.
    if (!m_project.LoadProject(path)) {
        return false;
    }
    if (remember == 1) {
        m_recent.Remember(path);
        m_menu.RebuildRecent(m_recent.Paths(), g_ChipInfoList);
        MenuChanged();
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Menu

void CQuadrixDlg::BuildMenu() {
    // A mode outside 0 to 3 leaves the menu unbuilt. The Select Writer entry needs more than one
    // supported writer, the same limit at which ChooseWriterAtStart begins to ask.
    const sGlobalSetting& setting = g_GlobalSetting;
    if (setting.Mode < 0 || setting.Mode > 3) {
        return;
    }
    CQuadrixMenu::sInputs inputs;
    inputs.mode = setting.Mode;
    inputs.supportSeries = setting.SupportSeries;
    inputs.showExport = setting.Export == 1;
    inputs.showImport = setting.Import == 1;
    inputs.showIcpFirmware = setting.ICPFirmwareCheck == 1;
    inputs.showSelectWriter = setting.SupportWriter.size() > 1;
    inputs.showProgramLog = setting.IsSupportProgramLogToExcel == 1;
    inputs.chips = g_ChipInfoList;
    inputs.recentProjects = m_recent.Paths();
    inputs.findTool = &relatedtools::FindInstall;
    inputs.icpFirmwarePath = icpfirmware::CurrentPath(setting.IceIniPath);
    m_menu.Build(inputs, g_GlobalSetting.Tools);
    MenuChanged();
}

void CQuadrixDlg::MenuChanged() {
    if (m_pWindow != nullptr) {
        m_pWindow->ShowMenu();
    }
}

// Lookup resolves the entries that depend on data, namely recent projects, chips and tools,
// through their text; fixed entries go on to the switch over the id. True means that the id was
// recognized, not that the action succeeded, so a cancelled file dialog also returns true.
bool CQuadrixDlg::OnMenuCommand(int id) {
    const CQuadrixMenu::sCommand command = m_menu.Lookup(id);
    const sGlobalSetting& setting = g_GlobalSetting;
    const auto ask = [&](bool save, const char* title, const char* filter, const char* extension) {
        if (m_pWindow == nullptr) {
            return std::string();
        }
        std::string path =
            save ? m_pWindow->AskSaveFile(title, filter) : m_pWindow->AskOpenFile(title, filter);
        const size_t slash = path.rfind('/');
        // The search for a dot starts at the last slash, so a dot in a folder name does not count:
        // "/my.dir/job" becomes "/my.dir/job.ini" when saving a project, while "/my.dir/job.txt"
        // stays as typed. An empty path must stay empty because the callers read it as "nothing
        // chosen".
        if (save && !path.empty() &&
            path.find('.', slash == std::string::npos ? 0 : slash) == std::string::npos) {
            path += extension;
        }
        return path;
    };
    switch (command.kind) {
    case CQuadrixMenu::eKind::None:
        return false;
    case CQuadrixMenu::eKind::Recent:
        LoadProject(command.text, 1);
        return true;
    case CQuadrixMenu::eKind::Chip:
        SelectChip(command.text);
        return true;
    case CQuadrixMenu::eKind::Tool:
        // The command is stored and a message posted, so the tool starts after this menu command
        // has returned. The first tool with a matching name is taken.
        for (const sToolItem& tool : setting.Tools) {
            if (tool.ToolName == command.text) {
                m_strRelatedTool = tool.InstallCommand;
                m_window.Post({kRunRelatedToolMessage, 0, 0, {}});
                break;
            }
        }
        return true;
    case CQuadrixMenu::eKind::Fixed:
        break;
    }
    switch (id) {
    case CQuadrixMenu::kLoad:
        if (const std::string path = ask(false, "Open File ...", "Ini Files (*.ini)|*.ini", "");
            !path.empty()) {
            LoadProject(path, 1);
        }
        return true;
    case CQuadrixMenu::kSave:
        if (const std::string path = ask(true, "Save File ...", "Ini Files (*.ini)|*.ini", ".ini");
            !path.empty() && !SaveProject(path, 1)) {
            MessageBoxA(Window(), m_project.Error().c_str(), "", MB_OK | MB_ICONERROR);
        }
        return true;
    case CQuadrixMenu::kExport: {
        const std::string path = ask(true, "Save File ...", "Export Files (*.exp)|*.exp", ".exp");
        if (path.empty()) {
            return true;
        }
        // Stores the ticks as they are now, before RowFlag is read for the package below.
        StoreFileFlags();
        std::array<sExportRow, CExportPackage::RowCount> rows;
        // Package order: APROM, LDROM, SPI flash, data flash (rows 1, 2, 3, 4).
        for (int row = 1; row <= kRowCount; ++row) {
            rows[static_cast<size_t>(row - 1)] = {RowFlag(row), RowPath(row)};
        }
        CExportPackage package(m_project, setting.StoreDataFolder, setting.ImportFolder);
        std::string message;
        // ExportPackage gets `message` to fill in, and its text is what the operator sees unless
        // the export succeeded. Import differs: it shows a box just when it did not return 1.
        if (package.ExportPackage(path, rows, message) == 1) {
            message = "Export All Data Success.";
        }
        MessageBoxA(Window(), message.c_str(), "", MB_OK);
        return true;
    }
    case CQuadrixMenu::kImport: {
        const std::string path = ask(false, "Open File ...", "Export Files (*.exp)|*.exp", "");
        if (path.empty()) {
            return true;
        }
        CExportPackage package(m_project, setting.StoreDataFolder, setting.ImportFolder);
        std::string message;
        if (package.ImportPackage(path, message) != 1) {
            MessageBoxA(Window(), message.c_str(), "", MB_OK);
        }
        return true;
    }
    case CQuadrixMenu::kSelectWriter: {
        CDlgWriterSelect dialog;
        platform::UserProfile profile;
        // The dialog opens with the stored remember state; any value other than 0 shows as ticked.
        dialog.m_bRemember = static_cast<int32_t>(profile.GetProfileInt(kProfileSection, "Default", 0));
        dialog.m_bChecked = dialog.m_bRemember != 0;
        if (m_pWindow == nullptr || m_pWindow->RunWriterSelect(dialog) != IDOK) {
            return true;
        }
        profile.WriteProfileInt(kProfileSection, "Default", dialog.m_bRemember);
        if (dialog.m_bRemember == 1) {
            profile.WriteProfileInt(kProfileSection, "WriterUI", setting.WriterId);
        }
        // The writer id may have changed, and in mode 1 it selects the page, so the page is
        // switched first and the title, which can name the writer, is rebuilt afterwards. A
        // cancelled dialog has returned above and leaves everything as it was.
        SwitchPage(setting.CurrentChip.ChipName);
        TimerAction();
        CheckSPIFlashRow(true);
        SetTitle();
        Show();
        return true;
    }
    case CQuadrixMenu::kApplicationFolder:
        OpenFileLocation(setting.ExePath);
        return true;
    case CQuadrixMenu::kProgramLogFolder: {
        struct stat info {};
        const std::string& folder = setting.ProgramLogFolder;
        // A missing folder is reported with its path, while an empty setting does nothing, as
        // there is no path to name.
        if (::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            OpenDocument(folder);
        } else if (!folder.empty()) {
            char text[1024];
            std::snprintf(text, sizeof text, "Directory is not exist. Pleace check it.\nPath:\"%s\"",
                          folder.c_str());
            MessageBoxA(Window(), text, "", MB_OK | MB_ICONERROR);
        }
        return true;
    }
    case CQuadrixMenu::kViewHelp: {
        struct stat info {};
        if (const std::string help = HelpFile(); !help.empty() && ::stat(help.c_str(), &info) == 0) {
            OpenDocument(help);
        }
        return true;
    }
    case CQuadrixMenu::kExit:
        if (m_pWindow != nullptr) {
            m_pWindow->CloseMainWindow();
        }
        return true;
    case CQuadrixMenu::kAbout:
        MessageBoxA(Window(), m_shown.title.c_str(), "Version", MB_OK | MB_ICONINFORMATION);
        return true;
    case CQuadrixMenu::kNormalFirmware:
    case CQuadrixMenu::kFactoryFirmware:
    case CQuadrixMenu::kAutoFirmware:
        icpfirmware::Choose(id, setting.ExeFolder, setting.IceIniPath);
        MarkFirmwareChoice();
        return true;
    default:
        return false;
    }
}

// The marks say what the box settings file holds now: a choice whose firmware file is missing
// leaves the file, and so the mark, as it was.
void CQuadrixDlg::MarkFirmwareChoice() {
    if (const auto path = icpfirmware::CurrentPath(g_GlobalSetting.IceIniPath)) {
        m_menu.MarkFirmwarePath(*path);
        MenuChanged();
    }
}

void CQuadrixDlg::OnRunRelatedToolMsg() {
    struct stat info {};
    // The whole command is tested as one path and later started as a single argument, so
    // InstallCommand has to be the bare path of the program; "tool -x" would be looked up as a
    // file of that name.
    if (m_strRelatedTool.empty() || ::stat(m_strRelatedTool.c_str(), &info) != 0) {
        return;
    }
    // Taking the text out leaves m_strRelatedTool empty. If two tool commands were posted before
    // the first message was handled, the later tool starts once and the second message finds
    // nothing to do.
    const std::string command = std::exchange(m_strRelatedTool, std::string());
    // The tool runs beside the window, which stays live; nothing waits for it here.
    std::string error;
    if (!platform::SpawnDetached({command}, &error)) {
        GetAppLogger()->LogAt("Run Related Tool:%s Fail", 1, __FILE__, __LINE__, command.c_str());
        GetAppLogger()->LogAt("CQuadrixDlg::OnRunRelatedToolMsg, %s", 1, __FILE__, __LINE__, error.c_str());
    }
}

// Supplies the free function of the same name with ways to act on the program; the leading ::
// keeps the call from coming back to this method. The file stored in theApp.PendingRunFile is not
// started here but when the application ends. The notice is shown after the call, once m_notice
// may have changed.
LRESULT CQuadrixDlg::OnVersionCheckMsg(const platform::Message& message) {
    sVersionCheckHost host;
    host.Print = [](std::string_view text) { ConsolePrint(text); };
    host.SetPendingRunFile = [](const std::string& path) { theApp.PendingRunFile = path; };
    host.Close = [this] {
        if (m_pWindow != nullptr) {
            m_pWindow->CloseMainWindow();
        }
    };
    host.PlaceNotice = [this] {
        if (m_pWindow != nullptr) {
            m_pWindow->PlaceUpdateNotice();
        }
    };
    const LRESULT result = ::OnVersionCheckMsg(message, m_notice, host);
    if (m_pWindow != nullptr) {
        m_pWindow->ShowUpdateNotice();
    }
    return result;
}

void CQuadrixDlg::OpenFileLocation(const std::string& path) {
    if (path.empty()) {
        return;
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        char text[1024];
        std::snprintf(text, sizeof text, "File is not exist. Pleace check it.\nPath:\"%s\"", path.c_str());
        MessageBoxA(Window(), text, "", MB_OK | MB_ICONERROR);
        return;
    }
    // The desktop cannot select a file inside its folder: the folder holding it opens.
    const size_t slash = path.rfind('/');
    // "/data/a.bin" opens "/data" and "/a.bin" opens "/", where cutting at the slash would leave
    // an empty string. A folder opens itself, and a name without a slash is passed on as it is.
    const std::string folder = S_ISDIR(info.st_mode) || slash == std::string::npos
                                   ? path
                                   : (slash == 0 ? "/" : path.substr(0, slash));
    OpenDocument(folder);
}

void CQuadrixDlg::OpenDocument(const std::string& path) {
    std::string error;
    if (!platform::OpenWithDesktop(path, &error)) {
        GetAppLogger()->LogAt("CQuadrixDlg::OpenDocument, %s", 1, __FILE__, __LINE__, error.c_str());
        // A button that does nothing visible leaves the operator guessing.
        MessageBoxA(Window(), ("Cannot show \"" + path + "\": " + error).c_str(), "", MB_OK | MB_ICONERROR);
    }
}

// Picks the manual by mode, then by page kind in mode 0 and by UI style in modes 1 and 2. The
// styles differ: mode 1 knows 0 and 1, mode 2 knows 0 and 2. A combination without a manual gives
// an empty string, and the caller also checks that the file exists, so a missing manual opens
// nothing.
std::string CQuadrixDlg::HelpFile() const {
    const sGlobalSetting& setting = g_GlobalSetting;
    const char* name = nullptr;
    switch (setting.Mode) {
    case 0:
        name = m_nCurrentPageKind == sWriterPageRow::kSonavel1   ? "QuadrixType1.pdf"
               : m_nCurrentPageKind == sWriterPageRow::kSonavel2 ? "QuadrixType2.pdf"
                                                                 : nullptr;
        break;
    case 1:
        name = setting.UIStyle == 0   ? "SpeechTessaron.pdf"
               : setting.UIStyle == 1 ? "KVD_Tessaron.pdf"
                                      : nullptr;
        break;
    case 2:
        name = setting.UIStyle == 0   ? "SpeechQuadrix.pdf"
               : setting.UIStyle == 2 ? "KVD_Quadrix.pdf"
                                      : nullptr;
        break;
    case 3:
        name = "ZoOTP_Gang_Writer_UserGuide.pdf";
        break;
    default:
        break;
    }
    return name != nullptr ? setting.ExeFolder + "/" + name : std::string();
}
