/*
 * Brings the dialog into line with the object file named in the APROM row: its chip is selected
 * and described, its configuration word fills the option page, and its package decides whether the
 * SPI Flash row may be used. The two name methods should run first, since the option page and SPI
 * Flash methods branch on g_GlobalSetting.CurrentChip. State for the window goes into m_shown, and
 * Show() follows once it is complete. A file that yields no chip is an ordinary case, not an
 * error: each method has a fallback for it.
 */
#include "App/CQuadrixDlg.h"

#include "App/PacketTypeTable.h"
#include "App/QuadrixDlgCommon.h"
#include "Settings/sGlobalSetting.h"
#include "Links/CK210OnlineICECmd.h"
#include "Writers/ChipDatabase.h"
#include "Writers/ChipRecords.h"
#include "Settings/ProgramHelpers.h"

#include <algorithm>
#include <cstdio>
#include <sys/stat.h>

using namespace quadrixdlg;

void CQuadrixDlg::ChangeSpeechChipNameFromObj() {
    if (!IsSpeechChip(g_GlobalSetting.CurrentChip.SeriesEnum)) {
        return;
    }
    // Cleared before the file is read, so a failed read cannot leave the flag of an earlier file
    // standing.
    m_nObjChipValid = 0;
    sObjChipInfo info;
    if (GetChipInfoFromObjFile(RowPath(kRowAPROM), info) == 1) {
        SelectChip(info.ChipName);
        m_shown.chipInfoShown = true;
        // The view draws the package line red for 255 and black for any other value.
        m_shown.packageColour = 255;
        const std::string package = PackageName(info.PackageType);
        m_shown.packageLine = package.empty() ? std::string() : "Packet Type : " + package;
        m_nObjChipValid = 1;
    } else {
        m_shown.chipInfoShown = false;
    }
    Show();
}

// Has three outcomes: the file names a chip, the file exists but names none (reported in mode 3
// only), or the chip information is hidden. Only the first sets m_nObjChipValid to 1.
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
        // The chip information stays visible here because the view hides the package line, which
        // carries this message, together with it.
        m_shown.chipInfoShown = true;
        m_shown.packageColour = 255;
        m_shown.packageLine = "The object file is not supported";
    } else {
        m_shown.chipInfoShown = false;
    }
    Show();
}

// Returns an empty string for a code missing from the table, and for kPacketTypeUnknown even if
// the table lists it; callers then leave the package line blank.
std::string CQuadrixDlg::PackageName(int32_t code) {
    for (const sPacketTypeItem& item : g_PacketTypeTable) {
        if (item.Code == code && code != kPacketTypeUnknown) {
            return std::string(item.Name);
        }
    }
    return {};
}

// The on argument decides whether the options can be edited only while no configuration word is
// read; a word from the object file fills the page and locks it.
void CQuadrixDlg::UpdateChipSettingsFromObj(bool on) {
    const sGlobalSetting& setting = g_GlobalSetting;
    const sChipInfo& chip = setting.CurrentChip;
    const std::string& path = RowPath(kRowAPROM);
    // The cheap conditions come first, so the file is opened only when flash files are in use, the
    // extension fits and the path exists. On false the page keeps the values it had.
    const auto configWord = [&](DWORD& word) {
        struct stat status {};
        if (setting.UseFlashFile == 0 || !HasObjExtension(path) || ::stat(path.c_str(), &status) != 0) {
            return false;
        }
        return CK210OnlineICECmd::ReadObjConfigWord(path.c_str(), &word) == 1;
    };
    // Shifts the field down, then masks it: for word 0x0241, bits(word, 8, 3) gives 2, bits(word,
    // 6, 1) gives 1 and bits(word, 7, 1) gives 0. A mask of 3 takes two bits.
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
            // The form changes only for these two CfgType values, and before the properties are
            // filled in; with any other value the page keeps its present form.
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
            // Package types 4 to 11 hide the item, so 4 hides it and 12 shows it. An unreadable
            // file also shows it, as nothing is known against it.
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

// Turning the row off keeps its check mark, whereas a refusal clears the mark too, so a file that
// cannot be used does not stay selected.
void CQuadrixDlg::CheckSPIFlashRow(bool on) {
    const sGlobalSetting& setting = g_GlobalSetting;
    // Row numbers start at 1, the array at 0.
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
            if (chip.HasExtSPIFlash == 0 ||
                (setting.Mode == 1 && IcpPageMode() == 1 && setting.UIStyle == 1)) {
                refuse();
            } else {
                sObjChipInfo info;
                // The package must be in the chip's own list: with PacketSupportSPIM holding 5 and
                // 6, package type 5 fits and 4 is refused. An unreadable file is refused as well.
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
    // Runs on every path, after the row has its final state.
    StoreFileFlags();
    Show();
}
