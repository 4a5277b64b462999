// The process flow of the offline box (path 2): the object's SPI-flash data into the box's SPI
// flash 1, and an image of the chip's flash, configuration and LDROM into its SPI flash 2, from
// which the box programs chips on its own.
//
// The SPI flash 2 image (the box reads it by these offsets; Sim/FORMAT.md repeats them):
//   "Flash Block"       0x000000  the APROM data, at most 0x200000 bytes
//   "Information Block" 0x200000  the configuration bytes (12, or 20 for a chip written by size)
//   "LDROM Block"       0x201000  the LDROM data, at most 0x1FE000 bytes
//   "Reserved Block"    0x3FF000  28 bytes, little-endian words: "FPS2", then the length and the
//                                 16-bit checksum (sPrepareData::Checksum) of the flash, the
//                                 LDROM and the configuration, in that order
// Only the bytes of each block are written; a block without data is skipped.
#include "Icp/CDialogWriterForK210Tessaron.h"
#include "Icp/sIcpRegionStep.h"

#include "Common/Strings/StringFormat.h"
#include "Settings/ProgramHelpers.h"
#include "Settings/sGlobalSetting.h"

#include "Common/Log/GetAppLogger.h"

#include <chrono>
#include <cstring>

namespace {

// The blocks must not overlap. The flash block ends at 0x200000, where the information block
// starts, and the LDROM block ends at 0x201000 + 0x1FE000 = 0x3FF000, where the reserved block
// starts. Moving one offset means adjusting its neighbour's limit, and the box must agree on the
// layout.
constexpr DWORD kFlashBlock = 0x000000;
constexpr DWORD kFlashBlockMax = 0x200000;
constexpr DWORD kInformationBlock = 0x200000;
constexpr DWORD kLdromBlock = 0x201000;
constexpr DWORD kLdromBlockMax = 0x1FE000;
constexpr DWORD kReservedBlock = 0x3FF000;
// Seven words of 4 bytes: the mark and three pairs of length and checksum.
constexpr DWORD kReservedLength = 28;

// Stores the low byte first: 0x12345678 at offset 4 fills bytes 4 to 7 with 78 56 34 12. The
// vector must already reach at + 4, as nothing here grows it or checks.
void PutWord(std::vector<BYTE>& bytes, size_t at, DWORD value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<BYTE>(value >> (8 * i));
    }
}

} // namespace

// Picks the call by transport and flash number; a flash number other than 2 means flash 1. The
// box's message is dropped, since RunRegionStep builds the failure text from address and size.
// Only an answer of exactly 1 counts as success.
bool CDialogWriterForK210Tessaron::OfflineWriteSPIFlash(int flash, const BYTE* data, DWORD length,
                                                        DWORD address) {
    std::string message;
    if (m_OfflineCmd.GetTransport() == CK210ICPLink::kTransportHid) {
        return (flash == 2 ? m_OfflineCmd.HIDWriteSPIFlash2(data, length, address, message)
                           : m_OfflineCmd.HIDWriteSPIFlash1(data, length, address, message)) == 1;
    }
    // The same SCSI call serves both directions and so takes a writable pointer; with kDataOut the
    // buffer is the source, which is why the const is cast away.
    return m_OfflineCmd.SendScsiDataDirect(
               m_OfflineCmd.GetHandle(),
               flash == 2 ? CK210OfflineICPCmd::kSubWriteSPIFlash2 : CK210OfflineICPCmd::kSubWriteSPIFlash1,
               CScsiDiskLink::kDataOut, const_cast<BYTE*>(data), length, address) == 1;
}

// The counterpart of OfflineWriteSPIFlash with the same choice of transport and flash. Each pair
// must address the same flash, or the verify would compare against the wrong one.
bool CDialogWriterForK210Tessaron::OfflineReadSPIFlash(int flash, BYTE* buffer, DWORD length, DWORD address) {
    std::string message;
    if (m_OfflineCmd.GetTransport() == CK210ICPLink::kTransportHid) {
        return (flash == 2 ? m_OfflineCmd.HIDReadSPIFlash2(buffer, length, address, message)
                           : m_OfflineCmd.HIDReadSPIFlash1(buffer, length, address, message)) == 1;
    }
    return m_OfflineCmd.SendScsiDataDirect(m_OfflineCmd.GetHandle(),
                                           flash == 2 ? CK210OfflineICPCmd::kSubReadSPIFlash2
                                                      : CK210OfflineICPCmd::kSubReadSPIFlash1,
                                           CScsiDiskLink::kDataIn, buffer, length, address) == 1;
}

// Puts the object's SPI flash data into the box from offset 0. Unlike the emulator's step it sets
// neither a boundary nor a NextFlash, as there is no chip selection pin to switch by hand between
// parts.
int CDialogWriterForK210Tessaron::WriteOrVerifyOfflineICPSPIFlash1(std::string& text) {
    if (!SpiFlashInRun()) {
        return 1;
    }
    if (!SpiFlashDataLoaded(text)) {
        return 0;
    }
    const std::string action = ActionText();
    sIcpRegionStep step;
    step.Name("SPIFlash 1", action, "offline_spi1");
    step.Data = m_PrepareData.SpiFlashData;
    step.Write = [this](const BYTE* data, DWORD length, DWORD address) {
        return OfflineWriteSPIFlash(1, data, length, address);
    };
    step.Read = [this](BYTE* buffer, DWORD length, DWORD address) {
        return OfflineReadSPIFlash(1, buffer, length, address);
    };
    step.WriteFail = "SPIFlash 1 writing fail (address: 0x%.8X, size: 0x%.8X)";
    step.ReadFail = "SPIFlash 1 reading fail (address: 0x%.8X, size: 0x%.8X)";
    step.VerifyFail = "SPIFlash 1 verifying fail (address:0x%.8X)";
    return RunRegionStep(step, text);
}

// Checks the prepared data against the chip and the layout, and builds the reserved block alone.
// The other three blocks are not copied: the write step takes them straight from m_PrepareData, so
// that data must not change between this call and the writing.
int CDialogWriterForK210Tessaron::PrepareOfflineICPSPIFlash2(std::string& text) {
    const sGlobalSetting& setting = g_GlobalSetting;
    const sChipInfo& chip = setting.CurrentChip;
    // Cleared first, so a failed check leaves no reserved block of an earlier run behind.
    m_SpiFlash2Image.clear();
    uint64_t length = 0;
    if (!QueryFileLength(setting.FlashFile, length)) {
        text = "Flash File is not exist!!!";
        return 0;
    }
    const sPrepareData& data = m_PrepareData;
    // SPI flash data alone is enough to pass; the reserved block then carries a length of 0 for
    // the flash and the LDROM.
    if (data.ApromData.empty() && data.LdromData.empty() && data.SpiFlashData.empty()) {
        text = "Failed to load flash content from object file.";
        return 0;
    }
    // Two limits apply: what the chip holds and what the block holds. APROM data of 0x200001 bytes
    // would reach into the information block even if the chip were large enough.
    if (data.ApromData.size() > chip.ApRomSize || data.ApromData.size() > kFlashBlockMax) {
        text = FormatString("Flash data size(0x%X) is over chip flash size(0x%X)",
                            static_cast<DWORD>(data.ApromData.size()), chip.ApRomSize);
        return 0;
    }
    if (data.LdromData.size() > chip.LdRomSize || data.LdromData.size() > kLdromBlockMax) {
        text = FormatString("LDROM data size(0x%X) is over chip LDROM size(0x%X)",
                            static_cast<DWORD>(data.LdromData.size()), chip.LdRomSize);
        return 0;
    }
    // Flash or LDROM data must come with its configuration. m_bHasFlashData is set by
    // PrepareProgramData, which therefore has to run first.
    if (m_bHasFlashData && data.ConfigData.empty()) {
        text = "Read configuration from file unsuccessfully";
        return 0;
    }
    // Starts as zeros and is filled word by word. An APROM of 0x8000 bytes, for example, puts 00
    // 80 00 00 into bytes 4 to 7.
    std::vector<BYTE> reserved(kReservedLength, 0);
    std::memcpy(reserved.data(), "FPS2", 4);
    PutWord(reserved, 4, static_cast<DWORD>(data.ApromData.size()));
    PutWord(reserved, 8, data.ApromChecksum);
    PutWord(reserved, 12, static_cast<DWORD>(data.LdromData.size()));
    PutWord(reserved, 16, data.LdromChecksum);
    PutWord(reserved, 20, static_cast<DWORD>(data.ConfigData.size()));
    // The last word covers bytes 24 to 27 and ends exactly at kReservedLength; another field needs
    // a larger length as well.
    PutWord(reserved, 24, data.ConfigChecksum);
    // Stored only after every check has passed, so a filled image means the plan was accepted.
    m_SpiFlash2Image = std::move(reserved);
    text = "Process SPIFlash 2 Success!!!";
    return 1;
}

// Runs one region step per block, in the order of the table below. The reserved block comes last,
// so the lengths and checksums are written after the data they describe.
int CDialogWriterForK210Tessaron::WriteOrVerifyOfflineICPSPIFlash2Buffer(std::string& text) {
    const sGlobalSetting& setting = g_GlobalSetting;
    if (setting.OperationProgram != 1 && setting.OperationVerify != 1) {
        return 1;
    }
    const std::string action = ActionText();
    ReportStatus(FormatString("SPIFlash 2 %s...", action.c_str()), 1);
    const BYTE store = setting.StoreCopy == 1 ? 1 : 0;
    // One pair of captures serves all the blocks, so the stored copy of the flash is a single file
    // per direction. An operation that is not part of the run gets 0 and stores nothing.
    CStoreTempFile writeCapture(setting.StoreDataFolder, "offline_spi2_write",
                                setting.OperationProgram == 1 ? store : 0);
    CStoreTempFile readCapture(setting.StoreDataFolder, "offline_spi2_read",
                               setting.OperationVerify == 1 ? store : 0);
    // The table holds references to the prepared vectors, which avoids copying them here but
    // requires them to stay in place for the whole loop.
    const struct {
        const char* name;
        DWORD address;
        const std::vector<BYTE>& data;
    } blocks[] = {{"Flash Block", kFlashBlock, m_PrepareData.ApromData},
                  {"Information Block", kInformationBlock, m_PrepareData.ConfigData},
                  {"LDROM Block", kLdromBlock, m_PrepareData.LdromData},
                  {"Reserved Block", kReservedBlock, m_SpiFlash2Image}};
    for (const auto& block : blocks) {
        // A skipped block is neither erased nor compared, so the box's flash keeps what it had
        // there. The lengths in the reserved block tell that it is empty.
        if (block.data.empty()) {
            continue;
        }
        sIcpRegionStep step;
        step.StartText = FormatString("%s %s...", block.name, action.c_str());
        step.Data = block.data;
        step.Address = block.address;
        // With shared captures set, RunRegionStep writes into these and keeps its own ones idle.
        step.SharedWriteCapture = &writeCapture;
        step.SharedReadCapture = &readCapture;
        step.Write = [this](const BYTE* data, DWORD length, DWORD address) {
            return OfflineWriteSPIFlash(2, data, length, address);
        };
        step.Read = [this](BYTE* buffer, DWORD length, DWORD address) {
            return OfflineReadSPIFlash(2, buffer, length, address);
        };
        // This text takes no address or size, unlike the two below; the surplus arguments are
        // ignored.
        step.WriteFail = std::string(block.name) + " writing fail";
        step.ReadFail = std::string(block.name) + " reading fail (address: 0x%.8X, size: 0x%.8X)";
        step.VerifyFail = std::string(block.name) + " verifying fail (address:0x%.8X)";
        // The first failing block ends the step and its reason stays in text. The reserved block
        // is then not reached.
        if (RunRegionStep(step, text) != 1) {
            return 0;
        }
    }
    // Set after the loop because each region step overwrites text with its own success text.
    text = FormatString("SPIFlash 2 %s successfully", action.c_str());
    return 1;
}

// Pulls the reset line low, fills both SPI flashes and sets it high again. The program and verify
// part may be skipped, in which case the two reset calls and the interrupt check still run.
int CDialogWriterForK210Tessaron::ProcessOfflineICPThread() {
    const char* method = "CDialogWriterForK210Tessaron::ProcessOfflineICPThread";
    const sGlobalSetting& setting = g_GlobalSetting;
    const auto started = std::chrono::steady_clock::now();
    std::string text;
    std::string message;
    // Kept outside the lambda because the raw result of OpenDevice is needed again at the very
    // end, for ReportNoBoxFound.
    int opened = -1;
    auto run = [&]() -> int {
        opened = m_OfflineCmd.OpenDevice();
        if (opened != 1) {
            text = "Open Device Fail!!!";
            return 0;
        }
        GetAppLogger()->LogAt("%s - Open Device successfully.", 3, __FILE__, __LINE__, method);
        // The object was judged against the current UI with the run's plan (JudgeRun).
        if (!PassChangeGate(text)) {
            return 0;
        }
        // Done before the first access to either SPI flash; the matching call with level 1 follows
        // once both steps are complete.
        if (m_OfflineCmd.MassSetResetLevel(0, message) != 1) {
            text = "Set Reset Low Fail!!!";
            return 0;
        }
        GetAppLogger()->LogAt("%s - SetResetLevel successfully.", 3, __FILE__, __LINE__, method);
        if (setting.OperationProgram == 1 || setting.OperationVerify == 1) {
            // Each step logged as it starts and ends.
            const auto logged = [&](const char* name,
                                    int (CDialogWriterForK210Tessaron::*step)(std::string&)) {
                return RunReportedStep(text, [&] {
                    GetAppLogger()->LogAt("%s - %s start.", 3, __FILE__, __LINE__, method, name);
                    const int result = (this->*step)(text);
                    GetAppLogger()->LogAt("%s - %s end. Result = %d", 3, __FILE__, __LINE__, method, name,
                                          result);
                    return result;
                });
            };
            // The SPI flash 2 image was made with the run's plan (JudgeRun).
            if (!logged("WriteOrVerifyOfflineICPSPIFlash1",
                        &CDialogWriterForK210Tessaron::WriteOrVerifyOfflineICPSPIFlash1) ||
                !logged("WriteOrVerifyOfflineICPSPIFlash2Buffer",
                        &CDialogWriterForK210Tessaron::WriteOrVerifyOfflineICPSPIFlash2Buffer)) {
                return 0;
            }
            // Drops the last step's text; each way out below sets its own.
            text.clear();
        }
        // Also covers a run without program or verify, which has had no region step to look at the
        // interrupt.
        if (IsExternalInterrupt()) {
            text = "Exist external interrupt";
            return 0;
        }
        if (m_OfflineCmd.MassSetResetLevel(1, message) != 1) {
            text = "Set Reset High Fail!!!";
            return 0;
        }
        text = ProcessSuccessText(started);
        return 1;
    };
    const int result = run();
    ClearBusy();
    // Called for each outcome, a failed open included, and before the status is shown.
    m_OfflineCmd.CloseDevice();
    ReportStatus(text, result);
    CScsiDiskLink::ReportNoBoxFound(opened);
    return result;
}
