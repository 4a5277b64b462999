#include "App/CQuadrixDlg.h"

#include "App/CDlgWriterSelect.h"
#include "App/CQuadrixApp.h"
#include "App/Export/CExportPackage.h"
#include "App/Menu/IcpFirmwareChoice.h"
#include "App/Menu/RelatedTools.h"
#include "App/PacketTypeTable.h"
#include "App/Project/RowFileLists.h"
#include "App/Update/VersionCheckMessage.h"
#include "Common/Log/GetAppLogger.h"
#include "Links/CK210OnlineICECmd.h"
#include "Platform/Prompt.h"
#include "Platform/RemoveTree.h"
#include "Platform/SpawnDetached.h"
#include "Platform/UserProfile.h"
#include "Settings/ProgramHelpers.h"
#include "Settings/sGlobalSetting.h"
#include "Sim/DeviceBus.h"
#include "Writers/ChipDatabase.h"
#include "Writers/ChipRecords.h"

#include <algorithm>
#include <cstdio>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr const char* kProfileSection = "WriterSelect";
constexpr int kRowAPROM = 1;
constexpr int kRowLDROM = 2;
constexpr int kRowSPIFlash = 3;
constexpr int kRowDataFlash = 4;

bool HasObjExtension(const std::string& path) {
    const size_t dot = path.rfind('.');
    return dot != std::string::npos && path.find('/', dot) == std::string::npos &&
           ::strcasecmp(path.c_str() + dot, ".obj") == 0;
}

bool IsSupported(int32_t id) {
    const std::vector<int32_t>& list = g_GlobalSetting.SupportWriter;
    return std::find(list.begin(), list.end(), id) != list.end();
}

void Trace(const char* text) {
    GetAppLogger()->LogAt("%s", 5, __FILE__, __LINE__, text);
}

} // namespace

CQuadrixDlg::CQuadrixDlg(std::vector<sWriterPageRow> table)
    : m_table(std::move(table)),
      m_window([this](const platform::Message& message) { return WindowProc(message); }),
      m_checker(g_GlobalSetting.ExeFolder) {
    std::stable_sort(m_table.begin(), m_table.end(), [](const sWriterPageRow& a, const sWriterPageRow& b) {
        return a.stopOrder < b.stopOrder;
    });
    for (int row = 1; row <= kRowCount; ++row) {
        m_watchers[static_cast<size_t>(row - 1)] = std::make_unique<CWatchFile>(Window(), row);
    }
}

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
    for (const sWriterPageRow& row : m_table) {
        if (row.kind == kind) {
            return &row;
        }
    }
    return nullptr;
}

const CMyDialog* CQuadrixDlg::WriterPage(int kind) const {
    for (const sPage& page : m_pages) {
        if (page.row->kind == kind) {
            return page.page.get();
        }
    }
    return nullptr;
}

CMyDialog* CQuadrixDlg::WriterPage(int kind) {
    return const_cast<CMyDialog*>(std::as_const(*this).WriterPage(kind));
}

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

void CQuadrixDlg::WriteCommand(int kind, int command) {
    CMyDialog* page = WriterPage(kind);
    const sWriterPageRow* row = Row(kind);
    if (page != nullptr && row->setCommand != nullptr) {
        row->setCommand(*page, command);
    }
}

// ---------------------------------------------------------------------------------------------
// Start

bool CQuadrixDlg::ChooseWriterAtStart() {
    sGlobalSetting& setting = g_GlobalSetting;
    const std::vector<int32_t>& supported = setting.SupportWriter;
    if (supported.size() >= 2) {
        platform::UserProfile profile;
        if (profile.GetProfileInt(kProfileSection, "Default", 0) != 0) {
            const int32_t remembered =
                static_cast<int32_t>(profile.GetProfileInt(kProfileSection, "WriterUI", 0));
            setting.WriterId = IsSupported(remembered) ? remembered : supported.front();
            return true;
        }
        CDlgWriterSelect dialog;
        const int answer = m_pWindow != nullptr ? m_pWindow->RunWriterSelect(dialog) : IDCANCEL;
        if (answer != IDOK) {
            return false;
        }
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

bool CQuadrixDlg::OnInitDialog(IQuadrixDlgWindow& window) {
    m_pWindow = &window;
    if (!ChooseWriterAtStart()) {
        window.CloseMainWindow();
        return false;
    }
    InitializeDialog();
    SetTitle();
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
    rowfiles::Load(platform::UserProfile(), {&Combo(1), &Combo(2), &Combo(3), &Combo(4)});
    if (setting.DefaultTabIndex >= 0 && setting.DefaultTabIndex < m_tabs.GetItemCount()) {
        m_tabs.SetCurSel(setting.DefaultTabIndex);
    }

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
    m_shown.controlsEnabled = true;
    ModeRefresh();
}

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

void CQuadrixDlg::RegisterWindow() {
    if (m_registration) {
        return;
    }
    m_registration.emplace(m_shown.title);
    platform::ThreadMessageTarget* target = &m_window;
    // Requests of another instance arrive on the channel's thread and are handled as the
    // window's own messages.
    const auto handler = [target](platform::WindowRequest request) {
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
// Timer and refresh

void CQuadrixDlg::StartTimer() {
    KillTimer();
    m_bTimerArmed = true;
    if (m_pWindow != nullptr) {
        m_pWindow->SetTimer(kDeviceCheckTimer, kDeviceCheckDelayMs);
    }
}

void CQuadrixDlg::KillTimer() {
    if (m_bTimerArmed && m_pWindow != nullptr) {
        m_pWindow->KillTimer(kDeviceCheckTimer);
    }
    m_bTimerArmed = false;
}

void CQuadrixDlg::OnTimer(UINT id) {
    if (id != kDeviceCheckTimer) {
        return;
    }
    KillTimer();
    TimerAction();
}

int CQuadrixDlg::TimerKind() const {
    const sGlobalSetting& setting = g_GlobalSetting;
    const DWORD series = setting.CurrentChip.SeriesEnum;
    switch (setting.Mode) {
    case 0:
        return IsSonavel2Chip(series) ? sWriterPageRow::kSonavel2 : sWriterPageRow::kSonavel1;
    case 2:
        return IsICPChip(series) ? sWriterPageRow::kK210Gang : 0;
    case 3:
        return sWriterPageRow::kOTPGang;
    case 1:
        for (const sWriterPageRow& row : m_table) {
            if (row.mode == 1 && row.writerId == setting.WriterId && setting.WriterId != 0) {
                return row.kind;
            }
        }
        return 0;
    default:
        return 0;
    }
}

void CQuadrixDlg::TimerAction() {
    const int active = TimerKind();
    if (active == 0) {
        return;
    }
    for (sPage& page : m_pages) {
        const sWriterPageRow& row = *page.row;
        const int value = row.kind == active ? row.timerValue : row.idleValue;
        if (value >= 0 && row.setCommand != nullptr) {
            row.setCommand(*page.page, value);
        }
    }
}

void CQuadrixDlg::ModeRefresh() {
    const int mode = g_GlobalSetting.Mode;
    if (mode == 1) {
        ChangeSpeechChipNameFromObj();
        // The ICP and OTP pages follow the tab; then the check runs at once.
        ChangeSpeechTessaronAndPellockMode();
        TimerAction();
        UpdateChipSettingsFromObj(true);
        CheckSPIFlashRow(true);
        return;
    }
    if (mode == 3) {
        ChangeOTPChipNameFromObj();
    } else {
        SpeechChipSteps();
    }
    if (mode == 0 || mode == 2 || mode == 3) {
        StartTimer();
    }
}

void CQuadrixDlg::ChangeSpeechTessaronAndPellockMode() {
    Trace("CQuadrixDlg::ChangeSpeechTessaronAndPellockMode");
    const bool offline = m_tabs.GetCurSel() == 1;
    for (sPage& page : m_pages) {
        if (page.row->followTab != nullptr && page.page != nullptr) {
            page.row->followTab(*page.page, offline, -1);
        }
    }
    Trace("CQuadrixDlg::ChangeSpeechTessaronAndPellockMode, end");
}

void CQuadrixDlg::SpeechChipSteps() {
    if (IsSpeechChip(g_GlobalSetting.CurrentChip.SeriesEnum)) {
        ChangeSpeechChipNameFromObj();
        UpdateChipSettingsFromObj(true);
        CheckSPIFlashRow(true);
    }
}

// ---------------------------------------------------------------------------------------------
// Page switch and chip

int CQuadrixDlg::WantedKind() const {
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
        if (IsSonavel2Chip(setting.CurrentChip.SeriesEnum) &&
            WriterPage(sWriterPageRow::kSonavel2) != nullptr) {
            return sWriterPageRow::kSonavel2;
        }
        return WriterPage(sWriterPageRow::kSonavel1) != nullptr ? sWriterPageRow::kSonavel1 : 0;
    default:
        return 0;
    }
}

void CQuadrixDlg::SwitchPage(const std::string& chipName) {
    const int wanted = WantedKind();
    const auto handChip = [&](int kind) {
        CMyDialog* page = WriterPage(kind);
        const sWriterPageRow* row = Row(kind);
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
    case sWriterPageRow::kPellock:
        m_shown.rows[kRowSPIFlash - 1].checked = false;
        m_shown.rows[kRowSPIFlash - 1].enabled = false;
        break;
    default:
        break;
    }
    m_nCurrentPageKind = wanted;
    m_shown.writerKind = WriterPage(wanted) != nullptr ? wanted : 0;
    Show();
}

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

void CQuadrixDlg::UpdateFileRowsForChip(const sChipInfo& chip) {
    sFileRowShown& spi = m_shown.rows[kRowSPIFlash - 1];
    sFileRowShown& ldrom = m_shown.rows[kRowLDROM - 1];
    sFileRowShown& data = m_shown.rows[kRowDataFlash - 1];
    spi.enabled = chip.EmbeddedSPIFSize != 0 || chip.HasExtSPIFlash == 1;
    if (!spi.enabled) {
        spi.checked = false;
    }
    ldrom.enabled = chip.LdRomSize != 0;
    if (!ldrom.enabled) {
        ldrom.checked = false;
    }
    switch (chip.SeriesEnum) {
    case 0x400001:
    case 0x500001:
    case 0x600001:
    case 0x800001:
        data.enabled = true;
        break;
    case 0x200001:
    case 0x200002:
        data.enabled = false;
        data.checked = false;
        break;
    default:
        if (IsICPChip(chip.SeriesEnum)) {
            data.enabled = false;
            data.checked = false;
        }
        break;
    }
    StoreFileFlags();
}

void CQuadrixDlg::StoreFileFlags() {
    for (int row = 1; row <= kRowCount; ++row) {
        RowFlag(row) = m_shown.rows[static_cast<size_t>(row - 1)].checked ? 1 : 0;
    }
}

void CQuadrixDlg::SetRowChecked(int row, bool checked) {
    if (row < 1 || row > kRowCount) {
        return;
    }
    m_shown.rows[static_cast<size_t>(row - 1)].checked = checked;
    StoreFileFlags();
}

std::string& CQuadrixDlg::RowPath(int row) {
    sGlobalSetting& setting = g_GlobalSetting;
    switch (row) {
    case kRowAPROM:
        return setting.FlashFile;
    case kRowLDROM:
        return setting.LDROMFile;
    case kRowSPIFlash:
        return setting.SPIFlashFile;
    default:
        return setting.DataFlashFile;
    }
}

BYTE& CQuadrixDlg::RowFlag(int row) {
    sGlobalSetting& setting = g_GlobalSetting;
    switch (row) {
    case kRowAPROM:
        return setting.UseFlashFile;
    case kRowLDROM:
        return setting.UseLDROMFile;
    case kRowSPIFlash:
        return setting.UseSPIFlashFile;
    default:
        return setting.UseDataFlashFile;
    }
}

// ---------------------------------------------------------------------------------------------
// Messages

LRESULT CQuadrixDlg::WindowProc(const platform::Message& message) {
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

LRESULT CQuadrixDlg::OnFileChangeMsg(WPARAM row, LPARAM) {
    if (row < 1 || row > kRowCount) {
        return 0;
    }
    const int index = static_cast<int>(row);
    std::string path;
    Combo(index).GetFile(Combo(index).GetCurSel(), path);
    CWatchFile& watcher = *m_watchers[row - 1];
    if (index == kRowAPROM) {
        if (CheckObjectForUI(path) == 0) {
            // Ending the watcher ends its watch with an empty info text.
            m_watchers[0] = std::make_unique<CWatchFile>(Window(), kRowAPROM);
            m_shown.rows[0].info.clear();
            RowPath(kRowAPROM).clear();
            m_shown.chipInfoShown = false;
            Show();
            return E_FAIL;
        }
        RowPath(kRowAPROM) = path;
        switch (g_GlobalSetting.Mode) {
        case 1:
            ChangeSpeechChipNameFromObj();
            // The ICP and OTP pages follow the tab, and the check runs at once.
            TimerAction();
            UpdateChipSettingsFromObj(true);
            CheckSPIFlashRow(true);
            break;
        case 2:
            SpeechChipSteps();
            StartTimer();
            break;
        case 3:
            ChangeOTPChipNameFromObj();
            KillTimer();
            if (CMyDialog* otp = WriterPage(sWriterPageRow::kOTPGang); otp != nullptr) {
                SendMessageA(Row(sWriterPageRow::kOTPGang)->window(*otp), WM_USER + 4, 6, 0);
            }
            break;
        default:
            SpeechChipSteps();
            break;
        }
        watcher.StartWatch(path);
        return 0;
    }
    watcher.StartWatch(path);
    RowPath(index) = path;
    return 0;
}

LRESULT CQuadrixDlg::OnFileInfoMsg(const std::string& text, LPARAM row) {
    if (row >= 1 && row <= kRowCount) {
        m_shown.rows[static_cast<size_t>(row - 1)].info = text;
        Show();
    }
    return 1;
}

LRESULT CQuadrixDlg::OnEnableControlsMsg(WPARAM enable) {
    m_shown.controlsEnabled = enable == 1;
    m_menu.Enable(enable == 1);
    MenuChanged();
    const int page = ChipPageFor(g_GlobalSetting.CurrentChip.SeriesEnum);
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

LRESULT CQuadrixDlg::OnICPModeChangeMsg(WPARAM mode) {
    // The ICP page found another path: the offline tab keeps it offline, else it takes the path.
    GetAppLogger()->LogAt("%s SetICPMode-Start", 5, __FILE__, __LINE__, "CQuadrixDlg::OnICPModeChangeMsg");
    if (IsICPChip(g_GlobalSetting.CurrentChip.SeriesEnum)) {
        for (sPage& page : m_pages) {
            if (page.row->kind == sWriterPageRow::kICP && page.row->followTab != nullptr && page.page != nullptr) {
                page.row->followTab(*page.page, m_tabs.GetCurSel() == 1, static_cast<int>(mode));
            }
        }
        UpdateChipSettingsFromObj(true);
        CheckSPIFlashRow(true);
    }
    GetAppLogger()->LogAt("%s SetICPMode-End", 5, __FILE__, __LINE__, "CQuadrixDlg::OnICPModeChangeMsg");
    return 1;
}

void CQuadrixDlg::PostDeviceEvent(const platform::DeviceEvent& event) {
    const WPARAM what =
        event.action == platform::DeviceEvent::Action::Arrival ? kDeviceArrival : kDeviceRemoveComplete;
    const LPARAM type =
        event.kind == platform::DeviceEvent::Kind::Hid ? kDeviceTypeInterface : kDeviceTypeVolume;
    m_window.Post({kDeviceChangeMessage, what, type, event.name});
}

void CQuadrixDlg::OnDeviceChange(WPARAM event, LPARAM deviceType, const std::string& name) {
    if (event != kDeviceArrival && event != kDeviceRemoveComplete) {
        return;
    }
    const bool arrival = event == kDeviceArrival;
    char line[1024];
    if (deviceType == kDeviceTypeInterface) {
        std::snprintf(line, sizeof line,
                      arrival ? "HID device was mounted. (%s)\n" : "HID device was unmounted. (%s)\n",
                      name.c_str());
    } else if (deviceType == kDeviceTypeVolume) {
        std::snprintf(line, sizeof line,
                      arrival ? "Drive %s was mounted. (Mass Storage)\n"
                              : "Drive %s was unmounted. (Mass Storage)\n",
                      name.c_str());
    } else {
        return;
    }
    ConsolePrint(line);
    ModeRefresh();
}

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
            Combo(row).GetFile(Combo(row).GetCurSel(), path);
            OpenFileLocation(path);
            return true;
        }
    }
    return OnMenuCommand(id);
}

void CQuadrixDlg::OnTabChange() {
    ModeRefresh();
}

void CQuadrixDlg::OnBtnSelectFile(int row) {
    Trace("CQuadrixDlg::OnBtnSelectFile");
    const int mode = g_GlobalSetting.Mode;
    std::string filter = "Bin & Obj Files (*.bin;*.obj)|*.bin;*.obj";
    if (mode == 3 || ((mode == 1 || mode == 2) && m_nCurrentPageKind != sWriterPageRow::kSonavelWriter)) {
        filter = "Obj Files (*.obj)|*.obj";
    }
    const std::string path =
        m_pWindow != nullptr ? m_pWindow->AskOpenFile("Open File ...", filter) : std::string();
    if (path.empty()) {
        Trace("CQuadrixDlg::OnBtnSelectFile, end");
        return;
    }
    if ((mode == 1 || mode == 2) && row == kRowAPROM && CheckObjectForUI(path) == 0) {
        Trace("CQuadrixDlg::OnBtnSelectFile, end");
        return;
    }
    SetRowFile(row, path);
    Trace("CQuadrixDlg::OnBtnSelectFile, end");
}

void CQuadrixDlg::SetRowFile(int row, const std::string& path) {
    if (path.empty() || !m_shown.controlsEnabled || row < 1 || row > kRowCount) {
        return;
    }
    CMyFileCombobox& combo = Combo(row);
    combo.AddFile(path);
    combo.SetCurSel(combo.GetCount() - 1);
    CWatchFile& watcher = *m_watchers[static_cast<size_t>(row - 1)];
    if (row != kRowAPROM) {
        watcher.StartWatch(path);
        RowPath(row) = path;
        return;
    }
    RowPath(kRowAPROM) = path;
    switch (g_GlobalSetting.Mode) {
    case 1:
        ChangeSpeechChipNameFromObj();
        TimerAction();
        UpdateChipSettingsFromObj(true);
        CheckSPIFlashRow(true);
        break;
    case 2:
        SpeechChipSteps();
        StartTimer();
        break;
    case 3:
        ChangeOTPChipNameFromObj();
        KillTimer();
        break;
    default:
        SpeechChipSteps();
        break;
    }
    if (g_GlobalSetting.Mode == 3 && m_nObjChipValid == 1) {
        if (CMyDialog* otp = WriterPage(sWriterPageRow::kOTPGang); otp != nullptr) {
            SendMessageA(Row(sWriterPageRow::kOTPGang)->window(*otp), WM_USER + 4, 6, 0);
        }
    }
    watcher.StartWatch(path);
}

int CQuadrixDlg::CheckObjectForUI(const std::string& path) {
    const sGlobalSetting& setting = g_GlobalSetting;
    if (setting.Mode != 1 && setting.Mode != 2) {
        return 1;
    }
    // Code 7 of the writer pages: lParam 1 tells the page the object is a merged (or KVD5) one.
    const auto tellPage = [this](int kind, LPARAM merged) {
        if (CMyDialog* page = WriterPage(kind); page != nullptr && Row(kind)->window != nullptr) {
            SendMessageA(Row(kind)->window(*page), WM_USER + 4, 7, merged);
        }
    };
    if (setting.Mode == 1) {
        if (m_nCurrentPageKind == sWriterPageRow::kKVD5) {
            tellPage(sWriterPageRow::kKVD5, 1);
        } else {
            tellPage(sWriterPageRow::kICP, 0);
        }
    } else {
        tellPage(sWriterPageRow::kK210Gang, 0);
    }
    if (!HasObjExtension(path)) {
        return 1;
    }
    sObjChipInfo info;
    if (GetChipInfoFromObjFile(path, info) != 1) {
        return 1;
    }
    const DWORD code = info.SeriesEnum;
    const char* refusal = nullptr;
    if (setting.UIStyle == 0) {
        if (!IsK210SeriesChip(code) && code != 0x900009 && code != 0x90000A && code != 0x90000C) {
            refusal = "Curent UI unsupport this object file. (not speech format?)";
        }
    } else if (setting.UIStyle == 1 || setting.UIStyle == 2) {
        if (code == 0x900005 || code == 0x900006 || code == 0x90000E || code == 0x90000F) {
            if (setting.WriterId == 4) {
                refusal = "Curent UI unsupport to support this object file.(not KVD5 format?)";
            } else if (info.ObjMergeCount > 1) {
                tellPage(setting.Mode == 1 ? sWriterPageRow::kICP : sWriterPageRow::kK210Gang, 1);
            }
        } else if (!(code == 0x900012 && setting.WriterId == 4)) {
            refusal = "Curent UI unsupport to support this object file.(not KVD format?)";
        }
    }
    if (refusal != nullptr) {
        MessageBoxA(Window(), refusal, "OBJ Checking", MB_OK | MB_ICONWARNING);
        return 0;
    }
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Projects

bool CQuadrixDlg::SaveProject(const std::string& path, BOOL remember) {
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
// The APROM row's object file

void CQuadrixDlg::ChangeSpeechChipNameFromObj() {
    if (!IsSpeechChip(g_GlobalSetting.CurrentChip.SeriesEnum)) {
        return;
    }
    m_nObjChipValid = 0;
    sObjChipInfo info;
    if (GetChipInfoFromObjFile(RowPath(kRowAPROM), info) == 1) {
        SelectChip(info.ChipName);
        m_shown.chipInfoShown = true;
        m_shown.packageColour = 255;
        const std::string package = PackageName(info.PackageType);
        m_shown.packageLine = package.empty() ? std::string() : "Packet Type : " + package;
        m_nObjChipValid = 1;
    } else {
        m_shown.chipInfoShown = false;
    }
    Show();
}

void CQuadrixDlg::ChangeOTPChipNameFromObj() {
    m_nObjChipValid = 0;
    const std::string& path = RowPath(kRowAPROM);
    sObjChipInfo info;
    struct stat status {};
    if (GetChipInfoFromObjFile(path, info) == 1) {
        SelectChip(info.ChipName);
        m_shown.chipInfoShown = true;
        m_shown.packageColour = 0;
        const std::string package = PackageName(info.PackageType);
        m_shown.packageLine = package.empty() ? std::string() : "Packet Type : " + package;
        m_nObjChipValid = 1;
    } else if (g_GlobalSetting.Mode == 3 && !path.empty() && ::stat(path.c_str(), &status) == 0) {
        m_shown.chipInfoShown = true;
        m_shown.packageColour = 255;
        m_shown.packageLine = "The object file is not supported";
    } else {
        m_shown.chipInfoShown = false;
    }
    Show();
}

std::string CQuadrixDlg::PackageName(int32_t code) {
    for (const sPacketTypeItem& item : g_PacketTypeTable) {
        if (item.Code == code && code != kPacketTypeUnknown) {
            return std::string(item.Name);
        }
    }
    return {};
}

void CQuadrixDlg::UpdateChipSettingsFromObj(bool on) {
    const sGlobalSetting& setting = g_GlobalSetting;
    const sChipInfo& chip = setting.CurrentChip;
    const std::string& path = RowPath(kRowAPROM);
    const auto configWord = [&](DWORD& word) {
        struct stat status {};
        if (setting.UseFlashFile == 0 || !HasObjExtension(path) || ::stat(path.c_str(), &status) != 0) {
            return false;
        }
        return CK210OnlineICECmd::ReadObjConfigWord(path.c_str(), &word) == 1;
    };
    const auto bits = [](DWORD word, int shift, DWORD mask) {
        return static_cast<uint8_t>((word >> shift) & mask);
    };
    DWORD word = 0;
    const DWORD series = chip.SeriesEnum;
    if (series == 0x90000D || series == 0x900011) {
        m_K210HPage.EnableConfig(on);
        if (configWord(word)) {
            sK210HConfig config{};
            config.WDT = bits(word, 7, 1);
            config.LVR = bits(word, 6, 1);
            config.LOCK = bits(word, 0, 1);
            config.FCPU = bits(word, 8, 3);
            config.FSYS = bits(word, 10, 3);
            config.ProtectionPage = bits(word, 12, 3);
            config.BatteryNumber = bits(word, 5, 1);
            config.BoosterVoltage = bits(word, 14, 3);
            config.Word = static_cast<uint16_t>(word & 0xFFFF);
            m_K210HPage.UpdateConfigProperties(config);
            // The object decides the options.
            m_K210HPage.EnableConfig(false);
        }
    } else if (IsICPChip(series)) {
        m_K210Page.EnableConfig(on);
        if (configWord(word)) {
            if (chip.CfgType != m_K210Page.SpiVddForm() &&
                (chip.CfgType == CDialogK210Property::kVddSpiPowerSourceForm ||
                 chip.CfgType == CDialogK210Property::kLvrLevelForm)) {
                m_K210Page.SetSpiVddForm(chip.CfgType);
            }
            sK210Config config{};
            config.LOCK = bits(word, 0, 1);
            config.SPIVDD = bits(word, 3, 1);
            config.PullHighLow = bits(word, 4, 3);
            config.LVR = bits(word, 6, 1);
            config.WDT = bits(word, 7, 1);
            config.Clock65C02 = bits(word, 8, 3);
            config.Clock65C02Peripheral = bits(word, 10, 3);
            config.ProtectionPage = bits(word, 12, 3);
            config.Word = static_cast<uint16_t>(word & 0xFFFF);
            m_K210Page.UpdateConfigProperties(config);
            m_K210Page.EnableConfig(false);
        }
        bool show = true;
        if (chip.ChipName.find("K210G") != std::string::npos ||
            chip.ChipName.find("K210P") != std::string::npos) {
            show = false;
        } else {
            // The SOP and TSSOP packages have no pin for the supply.
            sObjChipInfo info;
            show =
                !(GetChipInfoFromObjFile(path, info) == 1 && info.PackageType >= 4 && info.PackageType <= 11);
        }
        m_K210Page.ShowSpiVddItem(show);
    } else if (series == 0x900006) {
        m_KVDOTPPage.EnableConfig(on);
        if (configWord(word)) {
            m_KVDOTPPage.UpdateConfigProperties(word);
            m_KVDOTPPage.EnableConfig(false);
        }
    }
}

void CQuadrixDlg::CheckSPIFlashRow(bool on) {
    const sGlobalSetting& setting = g_GlobalSetting;
    sFileRowShown& row = m_shown.rows[kRowSPIFlash - 1];
    const auto refuse = [&] {
        row.checked = false;
        row.enabled = false;
    };
    if (!on) {
        row.enabled = false;
    } else if (setting.WriterId == 2) {
        refuse();
    } else {
        row.enabled = true;
        const sChipInfo& chip = setting.CurrentChip;
        if (IsICPChip(chip.SeriesEnum)) {
            // The ICP page is not hosted yet: its mode counts as online.
            constexpr int kIcpPageMode = 0;
            if (chip.HasExtSPIFlash == 0 ||
                (setting.Mode == 1 && kIcpPageMode == 1 && setting.UIStyle == 1)) {
                refuse();
            } else {
                sObjChipInfo info;
                const bool fits =
                    GetChipInfoFromObjFile(RowPath(kRowAPROM), info) == 1 && info.HasExtSPIFlash == 1 &&
                    std::find(info.PacketSupportSPIM.begin(), info.PacketSupportSPIM.end(),
                              static_cast<DWORD>(info.PackageType)) != info.PacketSupportSPIM.end();
                if (!fits) {
                    refuse();
                }
            }
        }
    }
    StoreFileFlags();
    Show();
}

// ---------------------------------------------------------------------------------------------
// Menu

void CQuadrixDlg::BuildMenu() {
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
        StoreFileFlags();
        std::array<sExportRow, CExportPackage::RowCount> rows;
        // Package order: APROM, LDROM, SPI flash, data flash (rows 1, 2, 3, 4).
        for (int row = 1; row <= kRowCount; ++row) {
            rows[static_cast<size_t>(row - 1)] = {RowFlag(row), RowPath(row)};
        }
        CExportPackage package(m_project, setting.StoreDataFolder, setting.ImportFolder);
        std::string message;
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
        dialog.m_bRemember = static_cast<int32_t>(profile.GetProfileInt(kProfileSection, "Default", 0));
        dialog.m_bChecked = dialog.m_bRemember != 0;
        if (m_pWindow == nullptr || m_pWindow->RunWriterSelect(dialog) != IDOK) {
            return true;
        }
        profile.WriteProfileInt(kProfileSection, "Default", dialog.m_bRemember);
        if (dialog.m_bRemember == 1) {
            profile.WriteProfileInt(kProfileSection, "WriterUI", setting.WriterId);
        }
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
    if (m_strRelatedTool.empty() || ::stat(m_strRelatedTool.c_str(), &info) != 0) {
        return;
    }
    const std::string command = std::exchange(m_strRelatedTool, std::string());
    // The tool runs beside the window, which stays live; nothing waits for it here.
    std::string error;
    if (!platform::SpawnDetached({command}, &error)) {
        GetAppLogger()->LogAt("Run Related Tool:%s Fail", 1, __FILE__, __LINE__, command.c_str());
        GetAppLogger()->LogAt("CQuadrixDlg::OnRunRelatedToolMsg, %s", 1, __FILE__, __LINE__, error.c_str());
    }
}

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
    const std::string folder = S_ISDIR(info.st_mode) || slash == std::string::npos
                                   ? path
                                   : (slash == 0 ? "/" : path.substr(0, slash));
    OpenDocument(folder);
}

void CQuadrixDlg::OpenDocument(const std::string& path) {
    std::string error;
    if (!platform::OpenWithDesktop(path, &error)) {
        GetAppLogger()->LogAt("CQuadrixDlg::OpenDocument, %s", 1, __FILE__, __LINE__, error.c_str());
    }
}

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

// ---------------------------------------------------------------------------------------------
// Closing

void CQuadrixDlg::OnClose() {
    Trace("CQuadrixDlg::OnClose");
    if (!m_bClosed) {
        m_bClosed = true;
        // The table is in stop order.
        for (sPage& page : m_pages) {
            page.page->StopAll();
        }
    }
    Trace("CQuadrixDlg::OnClose, end");
}

void CQuadrixDlg::OnDestroy() {
    Trace("CQuadrixDlg::OnDestroy");
    OnClose();
    // A window that never started has no lists to keep: the user's stay as they are.
    if (m_bInitialized) {
        rowfiles::Save(platform::UserProfile(), {&Combo(1), &Combo(2), &Combo(3), &Combo(4)});
    }
    KillTimer();
    for (auto& watcher : m_watchers) {
        watcher.reset();
    }
    // Its thread may be waiting for the window to take a message: the stop delivers it.
    m_checker.Stop();
    m_pWindow = nullptr;
    m_window.Detach();
    // The temporary folders are per user: another instance (of another writer mode) may be
    // writing in them.
    const sGlobalSetting& setting = g_GlobalSetting;
    std::vector<pid_t> processes;
    const size_t slash = setting.ExePath.rfind('/');
    const std::string fileName =
        slash == std::string::npos ? setting.ExePath : setting.ExePath.substr(slash + 1);
    if (platform::FindProcessesByFileName(fileName, processes) &&
        std::none_of(processes.begin(), processes.end(),
                     [](pid_t process) { return process != ::getpid(); })) {
        for (const std::string& folder : {setting.ImportFolder, setting.StoreDataFolder}) {
            std::string error;
            if (!folder.empty() && !platform::RemoveTree(folder, &error)) {
                GetAppLogger()->LogAt("CQuadrixDlg::OnDestroy, %s", 1, __FILE__, __LINE__, error.c_str());
            }
        }
    }
    // The window is gone: whoever asked it to close has the answer.
    m_registration.reset();
    Trace("CQuadrixDlg::OnDestroy, end");
}
