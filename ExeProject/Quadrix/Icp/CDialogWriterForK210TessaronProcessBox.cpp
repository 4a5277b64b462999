// The process flow of the online box (path 1) and the box steps only it uses: the configuration
// backup, the whole-chip erase with its blank check, the LDO enable images, and the region steps
// of the flash and LDROM, the configuration and the target's SPI flash.
#include "Icp/CDialogWriterForK210Tessaron.h"
#include "Icp/sIcpRegionStep.h"

#include "Common/Strings/StringFormat.h"
#include "Links/WholeFileHelpers.h"
#include "Settings/ProgramHelpers.h"
#include "Settings/sGlobalSetting.h"
#include "Writers/ChipDatabase.h"

#include "Common/Log/GetAppLogger.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

// Carries out a process run on the online box from opening it to the log entry.
// ProcessOnlineICPThread sets the order: suitability, configuration backup, change gate, SPI flash
// with its LDO images, erase, flash and LDROM, then configuration. The backup step also fills
// m_BoardChip, which the blank check relies on, and m_ConfigBackup, which is written back for a
// binary image, so it must come before any erase. Data comes from m_PrepareData, filled before the
// flow begins. Steps return 1 to go on, and a stop request is tested between them.
constexpr DWORD kPiece = 0x4000;
// Where the LDO enable flash image goes, and the configuration a chip without an item keeps.
constexpr DWORD kLdoFlashAddress = 0x109C;
// These two apply when the board's CID is not in g_ChipInfoList: four bytes at 0x200000 are then
// backed up.
constexpr DWORD kDefaultConfigAddress = 0x200000;
constexpr DWORD kDefaultConfigSize = 4;

WORD Sum16(const std::vector<BYTE>& data) {
    return GetByteSum16(data.data(), static_cast<int64_t>(data.size()));
}

} // namespace

// Drops the former run's backup and board chip first, so a failure here can't leave another
// board's configuration to be written back.
int CDialogWriterForK210Tessaron::BackupChipConfig(std::string& text) {
    DWORD cid = 0;
    DWORD address = kDefaultConfigAddress;
    DWORD size = kDefaultConfigSize;
    m_ConfigBackup.clear();
    m_BoardChip.reset();
    // Without the CID the backup would be read from a guessed address and written back there.
    if (ReadBoxCID(cid) != 1) {
        text = "Backup chip board config fail.";
        return 0;
    }
    const auto item = FindChipByIceId(g_ChipInfoList, cid, g_GlobalSetting.UIStyle, 0);
    // Only a listed chip sets m_BoardChip. Otherwise it stays empty, and EraseAndBlankCheck falls
    // back to the chip chosen in the settings.
    if (item != g_ChipInfoList.end()) {
        address = item->CfgStartAddress;
        size = item->CfgSize;
        m_BoardChip = *item;
    }
    m_ConfigBackup.assign(size, 0);
    // A list entry with a zero address or size fails the backup before the box is read. The buffer
    // is then emptied, because ProcessOnlineICPConfig takes a non-empty backup as one it may
    // write.
    if (address == 0 || size == 0 || ReadPages(m_ConfigBackup.data(), size, address) != 1) {
        m_ConfigBackup.clear();
        text = "Backup chip board config fail.";
        return 0;
    }
    // Kept with the bytes, since the write-back must go to the address they were read from and not
    // to the selected chip's configuration address.
    m_ConfigBackupAddress = address;
    text = "Backup chip board config successfully.";
    return 1;
}

// Erases first, then reads flash and LDROM back in pieces and stops at the first byte that isn't
// 0xFF. The erase is reported to the outcome only after both areas have passed.
int CDialogWriterForK210Tessaron::EraseAndBlankCheck(std::string& text) {
    // The whole-chip erase clears the board's chip, which may be larger than the object's: the
    // blank check covers the chip the board holds (by its CID), the object's only when the board
    // names none of the list.
    const sChipInfo& chip = m_BoardChip ? *m_BoardChip : g_GlobalSetting.CurrentChip;
    ClearBusy();
    ReportStatus("Erase Whole Chip...", 1);
    // A chip entry with zero or a negative count is still erased once. Each pass must succeed,
    // otherwise the run ends before the blank check.
    for (int time = 0; time < std::max(1, chip.ChipEraseTimes); ++time) {
        const int result = m_OnlineCmd.EraseWholeChip();
        if (result != 1) {
            GetAppLogger()->LogAt("CDialogWriterForK210Tessaron::EraseAndBlankCheck, erase: %d %s", 1,
                                  __FILE__, __LINE__, result, m_OnlineCmd.GetLastErrorText().c_str());
            text = "Flash Whole Chip Erase Fail!!!";
            return 0;
        }
    }
    // Both work buffers are borrowed from the object and must hold at least kPiece bytes: one is
    // the 0xFF pattern, the other takes the data read. Nothing else may use them while the check
    // runs.
    std::vector<BYTE>& blank = m_WorkBuffers[2];
    std::fill(blank.begin(), blank.end(), 0xFF);
    BYTE* read = m_WorkBuffers[1].data();
    struct Area {
        const char* start;
        DWORD address;
        DWORD size;
        const char* mismatch;
    };
    const Area areas[] = {
        {"Blank Check Flash...", 0, chip.ApRomSize, "Blank Check Flash Fail (Address:0x%.8X)"},
        {"Blank Check LDROM...", chip.LdRomStartAddress, chip.LdRomSize,
         "Blank Check LDROM Fail (Address:0x%.8X)"}};
    for (const Area& area : areas) {
        // A chip without this area is passed over, which also keeps the percentage below from
        // dividing by zero.
        if (area.size == 0) {
            continue;
        }
        ReportStatus(area.start, 1);
        ReportProgress(0);
        for (DWORD done = 0; done < area.size;) {
            // The last piece is cut to what remains, so nothing past the area is read. A size of
            // 0x9000 is read as 0x4000, 0x4000 and 0x1000 bytes, with progress at 44, 88 and 100
            // percent.
            const DWORD piece = std::min(kPiece, area.size - done);
            const DWORD address = area.address + done;
            if (ReadPages(read, piece, address) != 1) {
                text = FormatString("UploadICP Fail Address:0x%.8X Size:0x%.8X", address, piece);
                return 0;
            }
            const auto differ = std::mismatch(read, read + piece, blank.data());
            if (differ.first != read + piece) {
                // The offset within the piece is added to its start: a first difference at index 2
                // of the piece at 0x4000 is reported as 0x00004002.
                text = FormatString(area.mismatch, address + static_cast<DWORD>(differ.first - read));
                return 0;
            }
            done += piece;
            // Widened to 64 bits because done * 100 would overflow a DWORD from 42,949,673 bytes
            // on.
            ReportProgress(static_cast<int>(uint64_t(done) * 100 / area.size));
            // Tested after each piece, so a stop doesn't have to wait for the whole chip to be
            // read.
            if (IsExternalInterrupt()) {
                text = "Exist external interrupt";
                return 0;
            }
        }
    }
    Outcome().Report("erase", FormatString("whole chip erased, blank check of 0x%X flash and 0x%X LDROM bytes",
                                           chip.ApRomSize, chip.LdRomSize));
    text = "Erase and blank check success";
    return 1;
}

// Puts the flash image and then the configuration image into the chip and raises the reset level.
// The flash area must be erased before this, which the caller does with EraseAndBlankCheck. The
// images overwrite the chip's own contents, so a later flash or configuration download needs
// another erase.
int CDialogWriterForK210Tessaron::ProgramLDOEnableImages(std::string& text) {
    const sGlobalSetting& setting = g_GlobalSetting;
    // Both images were read with the run's plan.
    const std::vector<BYTE>& flash = m_LdoImages[0];
    if (WritePages(flash.data(), static_cast<DWORD>(flash.size()), kLdoFlashAddress) != 1) {
        text = "Program LDOEN flash file fail.";
        return 0;
    }
    // Only the flash image is read back and compared; for the configuration the result of the
    // write decides.
    std::vector<BYTE> back(flash.size());
    if (ReadPages(back.data(), static_cast<DWORD>(back.size()), kLdoFlashAddress) != 1 || back != flash) {
        text = "Verify LDOEN flash file fail.";
        return 0;
    }
    const std::vector<BYTE>& config = m_LdoImages[1];
    if (WritePages(config.data(), static_cast<DWORD>(config.size()), setting.CurrentChip.CfgStartAddress) !=
        1) {
        text = "Program LDOEN config file fail.";
        return 0;
    }
    std::string message;
    if (m_OnlineCmd.RunKVDSetResetLevel(1, message) != 1) {
        text = "Set reset level high fail.";
        return 0;
    }
    // The ID is read over the disk transport only. A readable ID shows that the SPI flash answers
    // before any data is sent to it.
    if (m_OnlineCmd.GetTransport() == CK210ICPLink::kTransportDisk) {
        DWORD id = 0;
        if (m_OnlineCmd.GetSPIFlashID(id) != 1) {
            text = "Get SPIFlash ID fail.";
            return 0;
        }
        ReportStatus(FormatString("Enable LDO33 and get SPIFlash ID: 0x%.8X", id), 1);
    }
    text = "Program LDOEN files successfully.";
    return 1;
}

// Returns 1 without touching text when the run has no SPI flash part. The bytes go through
// MassWriteFlash and MassReadFlash, not through the page calls, because they belong to the
// target's SPI flash and not to the chip.
int CDialogWriterForK210Tessaron::ProcessOnlineICPSPIFlash(std::string& text) {
    if (!SpiFlashInRun()) {
        return 1;
    }
    if (!SpiFlashDataLoaded(text)) {
        return 0;
    }
    const std::string action = ActionText();
    sIcpRegionStep step;
    step.Name("SPIFlash", action, "spi");
    step.Data = m_PrepareData.SpiFlashData;
    step.Write = [this](const BYTE* data, DWORD length, DWORD address) {
        return m_OnlineCmd.MassWriteFlash(data, length, address) == 1;
    };
    step.Read = [this](BYTE* buffer, DWORD length, DWORD address) {
        return m_OnlineCmd.MassReadFlash(buffer, length, address) == 1;
    };
    step.WriteFail = "SPIFlash writing fail (address:0x%.8X, size:0x%.8X)";
    step.ReadFail = "SPIFlash reading fail (address:0x%.8X, size:0x%.8X)";
    step.VerifyFail = "SPIFlash verifying fail (address:0x%.8X)";
    return RunRegionStep(step, text);
}

// Handles flash first and LDROM second through one shared region function, and a failure in the
// first keeps the second from starting. With neither programming nor verifying asked it returns 1
// and leaves text empty, so RunReportedStep shows nothing.
int CDialogWriterForK210Tessaron::ProcessOnlineICPFlashLDROM(std::string& text, WORD& checksum) {
    const sGlobalSetting& setting = g_GlobalSetting;
    const sChipInfo& chip = setting.CurrentChip;
    // Set before the early exits, so a skipped or failed step leaves 0 for the program log.
    checksum = 0;
    if (!m_bHasFlashData || (setting.OperationProgram != 1 && setting.OperationVerify != 1)) {
        return 1;
    }
    ClearBusy();
    ReportStatus("Load Flash data...", 1);
    // The regions were judged against the chip before it was changed.
    const std::vector<BYTE>& aprom = m_PrepareData.ApromData;
    const std::vector<BYTE>& ldrom = m_PrepareData.LdromData;
    const std::string action = ActionText();
    // ProgramOption 1 leaves the flash out even when flash data is present; the LDROM depends only
    // on having data.
    const bool flash = !aprom.empty() && setting.ProgramOption != 1;
    const bool ldromPart = !ldrom.empty();
    auto region = [&](const char* name, const char* capture, const std::vector<BYTE>& data, DWORD address) {
        sIcpRegionStep step;
        step.StartText = FormatString("%s %s...", name, action.c_str());
        step.WriteCapture = std::string(capture) + "_write";
        step.ReadCapture = std::string(capture) + "_read";
        step.Data = data;
        step.Address = address;
        // A count of 0 or 1 in the chip entry means one write.
        step.WriteTimes = chip.ProgramTimes > 1 ? chip.ProgramTimes : 1;
        UsePages(step);
        // The name picks the messages, so a region called anything but exactly "Flash" gets the
        // LDROM texts.
        const bool isFlash = std::strcmp(name, "Flash") == 0;
        step.WriteFail = isFlash ? "Flash writing fail (address:0x%.8X, size:0x%.8X)"
                                 : "LDROM writing fail (address:0x%.8X, size:0x%.8X)";
        step.ReadFail = isFlash ? "Flash reading fail (address:0x%.8X, size:0x%.8X)"
                                : "LDROM reading fail (address:0x%.8X, size:0x%.8X)";
        step.VerifyFail =
            isFlash ? "Flash verifying fail (address:0x%.8X)" : "LDROM verifying fail (address:0x%.8X)";
        return RunRegionStep(step, text);
    };
    if (flash && region("Flash", "flash", aprom, 0) != 1) {
        return 0;
    }
    if (ldromPart && region("LDROM", "ldrom", ldrom, chip.LdRomStartAddress) != 1) {
        return 0;
    }
    // Sums the flash data alone, never the LDROM, and does so even when ProgramOption kept the
    // flash from being written.
    checksum = Sum16(aprom);
    if (flash && ldromPart) {
        text = FormatString("Flash && LDROM %s successfully", action.c_str());
    } else if (flash) {
        text = FormatString("Flash %s successfully", action.c_str());
    } else if (ldromPart) {
        text = FormatString("LDROM %s successfully", action.c_str());
    } else {
        text = "Skip to write flash, only the boot loader is programmed";
    }
    return 1;
}

// The file kind decides: an object brings its own configuration, a binary gets the backup written
// back, and other kinds are skipped with a message. It runs after the erase and the flash step,
// since an earlier write would be erased again.
int CDialogWriterForK210Tessaron::ProcessOnlineICPConfig(std::string& text) {
    const sGlobalSetting& setting = g_GlobalSetting;
    if (setting.OperationProgram != 1 && setting.OperationVerify != 1) {
        return 1;
    }
    const sPrepareData::FileKind kind = m_PrepareData.FlashFileKind;
    if (kind == sPrepareData::FileKind::Binary) {
        // A binary image carries no configuration: the chip gets back the one it had.
        if (setting.OperationProgram != 1 || m_ConfigBackup.empty()) {
            return 1;
        }
        ReportStatus("Writing backup configuration to flash...", 1);
        if (WritePages(m_ConfigBackup.data(), static_cast<DWORD>(m_ConfigBackup.size()),
                       m_ConfigBackupAddress) != 1) {
            text = "Write backup configuration fail";
            return 0;
        }
        text = "Write backup configuration successfully";
        return 1;
    }
    if (kind != sPrepareData::FileKind::Object) {
        ReportStatus("Skip to write configuration, file is not object file", 1);
        return 1;
    }
    const std::string action = ActionText();
    sIcpRegionStep step;
    step.Name("Configuration", action, "config");
    step.Data = m_PrepareData.ConfigData;
    step.Address = setting.CurrentChip.CfgStartAddress;
    UsePages(step);
    step.WriteFail = "Configuration writing fail";
    step.ReadFail = "Configuration reading fail";
    step.VerifyFail = "Configuration verifying fail";
    return RunRegionStep(step, text);
}

// The steps run inside one local function, so every early return still passes through the same
// closing part. They share text, checksum and logOpened by reference, which is how the last
// message reaches both the status line and the log.
int CDialogWriterForK210Tessaron::ProcessOnlineICPThread() {
    const sGlobalSetting& setting = g_GlobalSetting;
    const sChipInfo& chip = setting.CurrentChip;
    const auto started = std::chrono::steady_clock::now();
    std::string text;
    WORD checksum = 0;
    bool logOpened = false;
    const bool download = setting.OperationProgram == 1;
    const bool verify = setting.OperationVerify == 1;
    // Stays at -1 until OpenDevice has answered and lives outside the local function, because
    // ReportNoBoxFound needs the value after the device is closed.
    int opened = -1;
    auto run = [&]() -> int {
        opened = m_OnlineCmd.OpenDevice();
        if (opened != 1) {
            text = "Open Device Fail!!!";
            return 0;
        }
        if (!sGangPage::IsConsole()) {
            logOpened = OpenProgramLogForRun();
        }
        if (!PassesSuitability(kModeOnlineICP, text)) {
            return 0;
        }
        // 0x32 and 0x30 exist on the disk road only.
        if (m_bHasSpiFlashData && (download || verify) && m_OnlineCmd.GetTransport() != CK210ICPLink::kTransportDisk) {
            text = "SPIFlash programming needs the box attached as a USB disk";
            return 0;
        }
        if (BackupChipConfig(text) != 1) {
            return 0;
        }
        ReportStatus(text, 1);
        // The last point at which the run can be refused with the chip unchanged: so far it has
        // only been read, and the erases and writes of this flow come after.
        if (!PassChangeGate(text)) {
            return 0;
        }
        // From here on a stop ends the run at the end of the step in hand.
        const auto stopped = [&] {
            if (!IsExternalInterrupt()) {
                return false;
            }
            text = "Exist external interrupt";
            return true;
        };
        // Remembers that the LDO images are in the chip, which decides further down whether a
        // second erase is needed.
        bool ldoWritten = false;
        if (m_bHasSpiFlashData && (download || verify)) {
            if (chip.IsSkipEnLDO33BeforeProgramSPIFlash == 1) {
                ReportStatus("Skip to enable LDO33 function", 1);
            } else {
                // A verify alone was refused with the plan: the LDO step erases the chip.
                if (EraseAndBlankCheck(text) != 1 || stopped() || ProgramLDOEnableImages(text) != 1 || stopped()) {
                    return 0;
                }
                ldoWritten = true;
            }
            if (ProcessOnlineICPSPIFlash(text) != 1 || stopped()) {
                return 0;
            }
            ReportStatus(text, 1);
            std::string message;
            // Lowers the level that ProgramLDOEnableImages raised. It is also done when the LDO
            // step was skipped, and a failure ends the run before the flash is touched.
            if (m_OnlineCmd.RunKVDSetResetLevel(0, message) != 1) {
                text = "Set reset level low fail.";
                return 0;
            }
        }
        // Flash or configuration programmed over the LDO images would corrupt both. Erase asked
        // alone is done alone; one followed by a verify only was refused before the box was opened.
        const sPrepareData::FileKind kind = m_PrepareData.FlashFileKind;
        const bool dataFollows =
            m_bHasFlashData || kind == sPrepareData::FileKind::Object || kind == sPrepareData::FileKind::Binary;
        // A download of SPI flash content together with a binary file therefore erases twice:
        // before the LDO images and again after them. With SPI flash content alone and no erase
        // asked, the second one is left out and the images stay in the chip.
        if (setting.OperationErase == 1 || (download && ldoWritten && dataFollows)) {
            if (EraseAndBlankCheck(text) != 1 || stopped()) {
                return 0;
            }
        }
        // The stop is tested only after a successful step, so a failing step keeps its own reason
        // instead of the interruption text.
        if (!RunReportedStep(text, [&] { return ProcessOnlineICPFlashLDROM(text, checksum); }) || stopped()) {
            return 0;
        }
        if (!RunReportedStep(text, [&] { return ProcessOnlineICPConfig(text); }) || stopped()) {
            return 0;
        }
        text = ProcessSuccessText(started);
        return 1;
    };
    // Reached on every outcome, including a device that failed to open. The box is closed before
    // the result is shown, and the log entry comes last so that it holds the final text and
    // checksum.
    const int result = run();
    ClearBusy();
    m_OnlineCmd.CloseDevice();
    ReportStatus(text, result);
    CScsiDiskLink::ReportNoBoxFound(opened);
    CloseProgramLogForRun(logOpened, result == 1, checksum, text);
    return result;
}
