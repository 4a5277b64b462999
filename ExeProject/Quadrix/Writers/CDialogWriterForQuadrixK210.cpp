/*
 * Programs a chip through a box with two SPI flashes: flash 1 takes the SPI flash data, flash 2 an
 * image built from the object's code, its configuration and an information block. Start loads the
 * files into an sPrepared, which the frame keeps as run data until the worker's command handler
 * picks it up. JudgeRun then checks the object and builds the whole image, and DownloadSteps
 * erases, writes and verifies flash 1 before flash 2. Preparing, judging and the steps all read
 * the global settings afresh, so a change of them during a run would mix two setups.
 */
#include "Writers/CDialogWriterForQuadrixK210.h"

#include "Common/FileIO/FileHelpers.h"
#include "Common/ObjFile/C_CodeFile.h"
#include "Common/ObjFile/C_MCPFile.h"
#include "Common/Strings/StringFormat.h"
#include "Links/CStoreTempFile.h"
#include "Platform/Prompt.h"
#include "Settings/QuadrixConstants.h"
#include "Settings/sGlobalSetting.h"
#include "Writers/ChipRecords.h"

#include "Common/Log/GetAppLogger.h"

#include <algorithm>
#include <any>
#include <cstring>
#include <optional>
#include <strings.h>

namespace {

constexpr const char* kDownloadMethod = "CDialogWriterForQuadrixK210::DoDownloadProcess";
constexpr const char* kUploadMethod = "CDialogWriterForQuadrixK210::DoUploadProcess";

// Sub-commands of the piece transfers, a read and a write for each flash. The offset goes along
// with each transfer, so the code itself stays the same for the whole flash.
constexpr BYTE kSubReadSPIFlash1 = 0x30;
constexpr BYTE kSubWriteSPIFlash1 = 0x32;
constexpr BYTE kSubReadSPIFlash2 = 0x42;
constexpr BYTE kSubWriteSPIFlash2 = 0x43;
// The verify methods allocate their read buffer at this size and pass the same size to
// ForEachPiece, so the two must change together.
constexpr DWORD kPieceSize = CQuadrixGangCmd::kPieceSize;

// Package entries by their two numbers.
constexpr WORD kSPIFlashEntry[2] = {1, 3};
// Both numbers have to match: an entry {1, 0} is neither this pair nor the one above, and
// LoadPackage passes over it.
constexpr WORD kAPROMEntry[2] = {0, 0};

// The configuration buffers: with the chip's WriteCfgBySize 20 bytes holding the object's block when
// it fits, else the object's configuration word.
constexpr size_t kConfigBySize = 20;
constexpr size_t kConfigByWord = 12;

// What the box runs on each chip after programming, at 0x80 of the information block.
constexpr BYTE kInfoTail[20] = {0xA0, 0x10, 0xFF, 0xFF, 0xA9, 0x01, 0x8D, 0xAF, 0x0F, 0xA9,
                                0x01, 0x8D, 0x96, 0x0F, 0x80, 0xF9, 0xFF, 0x00, 0x00, 0xFF};

// Stores the value low byte first whatever the host's byte order: 0x12345678 becomes 78 56 34 12.
// The caller must have four bytes of room at the target.
void PutWord(BYTE* at, DWORD value) {
    at[0] = static_cast<BYTE>(value);
    at[1] = static_cast<BYTE>(value >> 8);
    at[2] = static_cast<BYTE>(value >> 16);
    at[3] = static_cast<BYTE>(value >> 24);
}

// Copies the bytes, so the buffer no longer depends on the loader's pointer. A null pointer
// empties the buffer whatever the length says.
void Assign(std::vector<BYTE>& buffer, const BYTE* data, DWORD length) {
    if (data == nullptr) {
        buffer.clear();
        return;
    }
    buffer.assign(data, data + length);
}

// The dot must come after the last slash of either kind, so a dot in a folder name does not count:
// "a.obj/file" has no extension here. Case is ignored, so "x.OBJ" matches ".obj".
bool HasExtension(const std::string& path, const char* extension) {
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.rfind('.');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash) &&
           strcasecmp(path.c_str() + dot, extension) == 0;
}

// The area of the SPI flash 2 image a piece at `offset` goes to, for the status line.
enum class Area { Flash, LDROM, Information, Reserved };

// The tests run from low to high offsets and their order matters, as each relies on the earlier
// ones having failed. The result only picks a status or failure text; it has no effect on what is
// transferred.
Area AreaOf(DWORD offset) {
    if (offset < CDialogWriterForQuadrixK210::kInfoOffset) {
        return Area::Flash;
    }
    // The upper bound is exclusive, so 0x202800 is no longer LDROM. With UseLDROMFile off the same
    // offsets fall through to the tests below.
    if (offset >= CDialogWriterForQuadrixK210::kLDROMOffset && offset < 0x202800 &&
        g_GlobalSetting.UseLDROMFile == 1) {
        return Area::LDROM;
    }
    if (offset < 0x220000) {
        return Area::Information;
    }
    return Area::Reserved;
}

// WriteSPIFlash2 also appends " Fail!!!" to this text, so it has to read well both as a status
// line and as the start of an error.
const char* WritingText(Area area) {
    switch (area) {
    case Area::Flash:
        return "Flash Data Writing";
    case Area::LDROM:
        return "LDROM Data Writing";
    case Area::Information:
        return "Information Block Writing";
    case Area::Reserved:
        break;
    }
    return "Reserve Data Writing";
}

// Reserved leaves the switch for the last return, which also keeps a result for a value outside
// the enum.
const char* VerifyingText(Area area) {
    switch (area) {
    case Area::Flash:
        return "Flash verifying";
    case Area::LDROM:
        return "LDROM verifying";
    case Area::Information:
        return "Information block verifying";
    case Area::Reserved:
        break;
    }
    return "Reserved block verifying";
}

// The offset of the first byte that differs, if any.
std::optional<DWORD> FirstDifference(const BYTE* expected, const BYTE* actual, DWORD length) {
    // Only the expected range is bounded, so the actual buffer must hold at least as many bytes.
    // The result counts from the start of the piece: 01 02 03 against 01 02 07 gives 2, and
    // callers add the piece's own offset. A length of 0 gives no difference.
    const auto [at, unused] = std::mismatch(expected, expected + length, actual);
    (void)unused;
    if (at == expected + length) {
        return std::nullopt;
    }
    return static_cast<DWORD>(at - expected);
}

} // namespace

// The command object gets a pointer to the frame's page and the handler captures this, so the
// dialog object must stay at one address while either is in use.
CDialogWriterForQuadrixK210::CDialogWriterForQuadrixK210() : m_frame(kMutexQuadrixK210) {
    m_K210Cmd.SetPage(&m_frame.Page());
    m_frame.SetCommandHandler([this](int command) { RunCommand(command); });
}

// The worker is ended in the destructor's body, while the members still exist: its handler uses
// m_K210Cmd through the captured this.
CDialogWriterForQuadrixK210::~CDialogWriterForQuadrixK210() {
    m_frame.EndWorker("CDialogWriterForQuadrixK210");
}

void CDialogWriterForQuadrixK210::InitializeDialog() {
    m_frame.InitializeGangPage(2);
}

void CDialogWriterForQuadrixK210::StopAll() {
    m_frame.StopAll("CDialogWriterForQuadrixK210");
}

// ---- Window ----

void CDialogWriterForQuadrixK210::OnStart() {
    m_frame.OnStart([this](std::any& data) {
        // The run owns what is prepared here: a Start while it runs is refused, so the window
        // never changes the data under the worker.
        sPrepared prepared;
        if (!Prepare(prepared)) {
            return false;
        }
        // Moved rather than copied, as the buffers can hold a whole flash. RunCommand gets the
        // data back only by casting to exactly sPrepared.
        data = std::move(prepared);
        return true;
    });
}

// The request goes to the worker by way of the frame; DoUploadProcess takes the file name from the
// page's strUploadFile, not from an argument.
void CDialogWriterForQuadrixK210::OnUpload(std::string path) {
    m_frame.RequestUpload(std::move(path), m_bUploadSPIFlash1, m_UploadSizeEdit.GetValue(),
                          m_UploadStartEdit.GetValue());
}

// True means refused, with the message already shown. The rule applies only to two series with
// more than one merged part; any other object, and one whose information can't be read, is let
// through here.
bool CDialogWriterForQuadrixK210::BootLoaderRefused(const std::string& objectPath) {
    sObjChipInfo info;
    if (GetChipInfoFromObjFile(objectPath, info) != 1 ||
        (info.SeriesEnum != 0x90000E && info.SeriesEnum != 0x90000F) || info.ObjMergeCount <= 1) {
        return false;
    }
    const BYTE* config = nullptr;
    DWORD length = 0;
    // The order of the tests guards the read of config[0]: it is reached only after a load that
    // worked and gave more than 4 bytes. Bit 7 decides, so a first byte of 0x9F is refused and
    // 0x1F passes.
    if (m_ICECmd.LoadObjConfig(objectPath.c_str(), &config, &length) != 1 || length <= 4 ||
        (config[0] & 0x80) == 0) {
        return false;
    }
    MessageBoxA(
        m_frame.Window(),
        "Object file configuration doesn't support boot loader.\nPlease select valid program option.\n", "",
        MB_OK | MB_ICONERROR);
    return true;
}

// Runs for Start, before the worker has the data. It returns false only for the boot loader
// refusal; a file that can't be loaded leaves its buffer empty, and JudgeRun turns that into an
// error text later.
bool CDialogWriterForQuadrixK210::Prepare(sPrepared& prepared) {
    const sGlobalSetting& setting = g_GlobalSetting;
    const std::string& objectPath = setting.FlashFile;
    if (setting.ProgramOption == kProgramBootLoaderOnly && BootLoaderRefused(objectPath)) {
        return false;
    }
    sPrepareData& data = prepared.Data;
    data.Reset();
    // The setting is only the starting value: a package entry or the third part of a merged object
    // can still turn the flag on, and neither loader turns it off.
    prepared.bSPIFlashPresent = setting.UseSPIFlashFile == 1;
    // Without Download and Verify no file is opened, so an erase-only run does not depend on any
    // file being there.
    if (setting.Download != 1 && setting.Verify != 1) {
        return true;
    }
    if (setting.UseFlashFile == 1 && FileExists(objectPath.c_str())) {
        C_CodeFile file;
        const int kind = file.Open(objectPath.c_str());
        WORD checksum = 0;
        file.VerifyChecksum(&checksum);
        if (kind == C_CodeFile::kTypePackage) {
            // LoadPackage works out a checksum for the object it extracts, so the checksum of the
            // opened file itself goes only to the plain object.
            LoadPackage(objectPath, prepared);
        } else if (kind != C_CodeFile::kTypeNone && kind != C_CodeFile::kTypeUnknownObject) {
            LoadPlainObject(objectPath, checksum, prepared);
        }
    }
    // SPI flash data that came with the package or the merged object wins; the separate file is
    // read only when the buffer is still empty.
    if (prepared.bSPIFlashPresent && data.SpiFlashData.empty() && FileExists(setting.SPIFlashFile.c_str())) {
        const BYTE* bytes = nullptr;
        DWORD length = 0;
        int32_t number = 0;
        if (m_ICECmd.LoadDownloadFile(setting.SPIFlashFile.c_str(), &bytes, &length, &number) == 1) {
            Assign(data.SpiFlashData, bytes, length);
            data.SpiFlashSSNumber = static_cast<DWORD>(number);
        }
    }
    // The reason is kept as text now, because the failure is reported later, on the worker, by
    // SpiFlashLoadFailed.
    if (prepared.bSPIFlashPresent && data.SpiFlashData.empty()) {
        prepared.SpiFlashProblem = CK210OnlineICECmd::NoDataText(setting.SPIFlashFile);
    }
    // Has to follow the last change to the buffers: BuildSPIFlash2Image copies these checksums
    // into the information block without working them out again.
    data.UpdateChecksums();
    if (setting.Store == 1) {
        data.StoreCopies(setting.StoreDataFolder, "CDialogWriterForQuadrixK210::Prepare");
    }
    return true;
}

// Goes through the entries and takes the two known number pairs: kind 2 as raw bytes, kind 1 as an
// object that is extracted and then loaded like a file. An entry that can't be read is skipped
// without ending the loop, and when two entries fill the same buffer the later one replaces the
// earlier.
void CDialogWriterForQuadrixK210::LoadPackage(const std::string& path, sPrepared& prepared) {
    sPrepareData& data = prepared.Data;
    C_MCPFile package;
    if (!package.Load(path.c_str())) {
        GetAppLogger()->LogAt("%s, %s is no package that can be read", 1, __FILE__, __LINE__,
                              "CDialogWriterForQuadrixK210::Prepare", path.c_str());
        return;
    }
    for (int index = 0; index < package.GetEntryCount(); ++index) {
        int kind = 0;
        WORD numbers[2] = {};
        if (package.GetEntryType(index, &kind) != 1 ||
            package.GetEntryWords(index, &numbers[0], &numbers[1]) != 1) {
            continue;
        }
        const bool spiFlash = numbers[0] == kSPIFlashEntry[0] && numbers[1] == kSPIFlashEntry[1];
        const bool aprom = numbers[0] == kAPROMEntry[0] && numbers[1] == kAPROMEntry[1];
        if (!spiFlash && !aprom) {
            continue;
        }
        // Only the entry's own single range from 0 cuts it; end + 1 counted past 32 bits.
        std::optional<uint64_t> rangeLength;
        const sAddressRange* ranges = nullptr;
        int count = 0;
        // The sum is made in 64 bits because an end of 0xFFFFFFFF would give 0 in 32 bits and cut
        // the data to nothing; here it gives 0x100000000, which cuts nothing.
        if (package.GetEntryRanges(index, &ranges, &count) == 1 && count == 1 && ranges[0].start == 0) {
            rangeLength = uint64_t(ranges[0].end) + 1;
        }
        if (kind == 2) {
            const BYTE* bytes = nullptr;
            DWORD length = 0;
            if (package.GetEntryData(index, &bytes, &length) != 1) {
                continue;
            }
            if (spiFlash) {
                Assign(data.SpiFlashData, bytes, length);
                prepared.bSPIFlashPresent = true;
            } else {
                // Raw bytes bring no configuration. Unless another entry supplies one, ConfigData
                // stays empty and the image build refuses the run.
                Assign(data.ApromData, bytes, length);
            }
            continue;
        }
        if (kind != 1) {
            continue;
        }
        // The extracted path serves the load, the checksum and the configuration below, all before
        // the next ExtractObject call.
        const char* extracted = package.ExtractObject(index);
        if (extracted == nullptr) {
            continue;
        }
        const BYTE* bytes = nullptr;
        DWORD length = 0;
        int32_t number = 0;
        // Among the entries that get this far a first number of 1 can only be the SPI flash pair.
        // Its loader also returns a number, which stays 0 on the other path.
        const int loaded = numbers[0] == 1 ? m_ICECmd.LoadDownloadFile(extracted, &bytes, &length, &number)
                                           : m_ICECmd.LoadFile(extracted, &bytes, &length);
        if (loaded != 1) {
            continue;
        }
        if (spiFlash) {
            // Cuts the data to the entry's range: a range 0x0-0xFFF counts 0x1000 bytes, so 0x1800
            // loaded bytes become 0x1000 while 0x800 stay as they are. The cast loses nothing,
            // since the range is no longer than the 32-bit length. Code entries and raw bytes are
            // not cut.
            if (rangeLength && length >= *rangeLength) {
                length = static_cast<DWORD>(*rangeLength);
            }
            Assign(data.SpiFlashData, bytes, length);
            data.SpiFlashSSNumber = static_cast<DWORD>(number);
            prepared.bSPIFlashPresent = true;
        } else {
            // Copied before BuildConfigData uses m_ICECmd again, so a later load can't affect
            // these bytes.
            Assign(data.ApromData, bytes, length);
            C_CodeFile entry;
            WORD checksum = 0;
            // When the object can't be opened the checksum stays 0 and the configuration is built
            // all the same.
            if (entry.Open(extracted) != C_CodeFile::kTypeNone) {
                entry.VerifyChecksum(&checksum);
            }
            BuildConfigData(extracted, checksum, data.ConfigData);
        }
    }
}

// Loads an object that is not a package. On a chip with merged objects one file yields three
// parts, in the order code, LDROM and SPI flash; otherwise the file gives the code alone.
void CDialogWriterForQuadrixK210::LoadPlainObject(const std::string& path, WORD checksum,
                                                  sPrepared& prepared) {
    sPrepareData& data = prepared.Data;
    if (data.ApromData.empty()) {
        const BYTE* parts[3] = {};
        DWORD lengths[3] = {};
        if (g_GlobalSetting.CurrentChip.IsObjFileMergeAPROMLDROM == 1) {
            if (m_ICECmd.LoadObjFileParts(path.c_str(), &parts[0], &lengths[0], &parts[1], &lengths[1],
                                          &parts[2], &lengths[2]) == 1) {
                Assign(data.ApromData, parts[0], lengths[0]);
                Assign(data.LdromData, parts[1], lengths[1]);
                // Only a part with bytes in it turns the SPI flash on. With an empty part the
                // setting and the separate file still decide, back in Prepare.
                if (lengths[2] != 0) {
                    Assign(data.SpiFlashData, parts[2], lengths[2]);
                    prepared.bSPIFlashPresent = true;
                }
            }
        } else if (m_ICECmd.LoadFile(path.c_str(), &parts[0], &lengths[0]) == 1) {
            Assign(data.ApromData, parts[0], lengths[0]);
        }
    }
    if (data.ConfigData.empty()) {
        // Also done when the load above failed; that failure shows later as empty code data, which
        // the image build refuses.
        BuildConfigData(path, checksum, data.ConfigData);
    }
}

// Builds one of two layouts, picked by the chip. Both carry the object's checksum low byte first:
// 0xA1B2 is stored as B2 A1, at bytes 16-17 of the long form or 8-9 of the short one.
void CDialogWriterForQuadrixK210::BuildConfigData(const std::string& objectPath, WORD checksum,
                                                  std::vector<BYTE>& config) {
    if (g_GlobalSetting.CurrentChip.WriteCfgBySize == 1) {
        const BYTE* block = nullptr;
        DWORD length = 0;
        const bool loaded = m_ICECmd.LoadObjConfig(objectPath.c_str(), &block, &length) == 1;
        // Filled first, so the buffer has its full size even when the load fails; an empty
        // ConfigData therefore means that this method did not run.
        config.assign(kConfigBySize, 0);
        // A longer block (the 30-byte trailer form) is not copied: the buffer keeps its zeros.
        if (loaded && length != 0 && length <= kConfigBySize) {
            std::memcpy(config.data(), block, length);
        }
        // Must follow the copy: a block longer than 12 bytes also reaches bytes 12-17, and these
        // fixed bytes and the checksum have to win there.
        PutWord(config.data() + 12, 0xFFFFFFFF);
        config[16] = static_cast<BYTE>(checksum);
        config[17] = static_cast<BYTE>(checksum >> 8);
        return;
    }
    DWORD word = 0xFFFFFFFF;
    if (m_ICECmd.GetObjConfigWord(objectPath.c_str(), &word) != 1) {
        // Set again on failure because the call was given the variable's address and may have
        // changed it.
        word = 0xFFFFFFFF;
    }
    // Bytes 0-3 hold the word, 4-7 are 0xFF, 8-9 the checksum, and 10-11 keep this zero.
    config.assign(kConfigByWord, 0);
    PutWord(config.data(), word);
    PutWord(config.data() + 4, 0xFFFFFFFF);
    config[8] = static_cast<BYTE>(checksum);
    config[9] = static_cast<BYTE>(checksum >> 8);
}

// ---- Worker ----

void CDialogWriterForQuadrixK210::RunCommand(int command) {
    // Runs on the worker, called by the frame through the handler set in the constructor. A number
    // without a case does nothing.
    switch (command) {
    case CWriterPageFrame::kCommandProgram: {
        // The pointer form of any_cast gives null instead of throwing when the run data has
        // another type. An empty sPrepared is used then, and its missing configuration stops the
        // run if an image has to be built.
        const auto* prepared = std::any_cast<sPrepared>(&m_frame.RunData());
        DoDownloadProcess(prepared != nullptr ? *prepared : sPrepared{});
        break;
    }
    case CWriterPageFrame::kCommandCheck:
        CheckFirmwareProcess();
        break;
    case CWriterPageFrame::kCommandUpdate:
        m_K210Cmd.ChipReset();
        m_frame.SetCheckRunning(false);
        break;
    case CWriterPageFrame::kCommandUpload:
        DoUploadProcess();
        break;
    default:
        break;
    }
}

void CDialogWriterForQuadrixK210::CheckFirmwareProcess() {
    m_frame.RunFirmwareCheck([this] { m_K210Cmd.GetFirmwareVersion(); }, "",
                             "CDialogWriterForQuadrixK210::CheckFirmwareProcess");
}

int CDialogWriterForQuadrixK210::DoDownloadProcess(const sPrepared& prepared) {
    // Declared here because both lambdas share it by reference: JudgeRun fills it and
    // DownloadSteps reads it. It must outlive the RunOnBox call.
    std::vector<BYTE> image;
    return m_frame.RunOnBox(
        kDownloadMethod, m_K210Cmd, [&](std::string& text) { return JudgeRun(prepared, image, text); },
        [&] { return DownloadSteps(prepared, image); });
}

// False refuses the run, with the reason left in text for the frame.
bool CDialogWriterForQuadrixK210::JudgeRun(const sPrepared& prepared, std::vector<BYTE>& image, std::string& text) {
    const sGlobalSetting& setting = g_GlobalSetting;
    // The object judged and the chip image built whole before the box is reached: the erase must
    // not come for a run that cannot finish.
    if (!CheckObjectCompatible(text)) {
        return false;
    }
    // Leaves the image empty for an erase-only run. DownloadSteps returns on the same three
    // settings before it uses the image; if the two tests came to differ, image.size() - 1 would
    // wrap round to a huge number there.
    if (setting.Download != 1 && setting.Verify != 1 && setting.Store != 1) {
        return true;
    }
    // Asked before the image is built, so missing SPI flash data is named first even when the
    // flash file has a problem too.
    if (prepared.bSPIFlashPresent && prepared.Data.SpiFlashData.empty()) {
        return SpiFlashLoadFailed(prepared, text);
    }
    std::string built;
    if (!BuildSPIFlash2Image(prepared, image, built)) {
        text = built;
        return false;
    }
    // On success the builder's line goes out as a status, and text stays free for a refusal.
    m_frame.ReportStatus(built, 1);
    return true;
}

int CDialogWriterForQuadrixK210::DoUploadProcess() {
    // Unlike a download, an upload passes no judging step: it has no files to prepare and no image
    // to build.
    return m_frame.RunOnBox(kUploadMethod, m_K210Cmd, [this] {
        return m_frame.Step([this](std::string& text) {
            return m_K210Cmd.UploadToFile(kUploadMethod, m_frame.Page().strUploadFile, text);
        });
    });
}

// Runs the steps in a fixed order and returns at the first that fails, so later steps never start
// on a chip that was only partly handled.
bool CDialogWriterForQuadrixK210::DownloadSteps(const sPrepared& prepared, std::span<const BYTE> image) {
    const sGlobalSetting& setting = g_GlobalSetting;
    m_frame.Page().nPercent = -1;
    RunOutcome& outcome = m_frame.Outcome();
    if (setting.Erase == 1) {
        // Asked before the work and reported after it, so a failure in between leaves the item
        // asked for but without a result. The same pattern holds for "program" and "verify" below.
        outcome.Ask("erase");
        if (!m_frame.Step([this](std::string& text) { return EraseFlashes(text); })) {
            return false;
        }
        outcome.Report("erase", "SPI flash 1 and SPI flash 2 erased");
    }
    if (setting.Download != 1 && setting.Verify != 1 && setting.Store != 1) {
        return true;
    }
    const bool download = setting.Download == 1;
    const bool verify = setting.Verify == 1;
    outcome.Ask("program", download);
    outcome.Ask("verify", verify);
    std::string programmed;
    std::string compared;
    if (prepared.bSPIFlashPresent) {
        // JudgeRun has already refused empty data, so length - 1 below can't wrap. With 4096 bytes
        // the range reads 0x0-0xFFF. The texts are kept until flash 2 is done, as one report
        // covers both flashes.
        const size_t length = prepared.Data.SpiFlashData.size();
        if (!m_frame.Step([&](std::string& text) { return WriteSPIFlash1(prepared, text); }) ||
            (verify && !m_frame.Step([&](std::string& text) { return VerifySPIFlash1(prepared, text); }))) {
            return false;
        }
        programmed = FormatString("SPI flash 1 0x0-0x%zX, %zu bytes written; ", length - 1, length);
        compared = FormatString("SPI flash 1 0x0-0x%zX; ", length - 1);
    }
    // Called even with Download off: the method then sends nothing to the box and just feeds the
    // stored copy, which is why the report below depends on download.
    if (!m_frame.Step([&](std::string& text) { return WriteSPIFlash2(image, text); })) {
        return false;
    }
    if (download) {
        outcome.Report("program", programmed + FormatString("SPI flash 2 (chip image) 0x0-0x%zX, %zu bytes written",
                                                            image.size() - 1, image.size()));
    }
    if (verify && !m_frame.Step([&](std::string& text) { return VerifySPIFlash2(image, text); })) {
        return false;
    }
    if (verify) {
        outcome.Report("verify", compared + FormatString("SPI flash 2 (chip image) 0x0-0x%zX", image.size() - 1));
    }
    return m_frame.FinishRun();
}

// Lets the run go on unless a file with the extension .obj is about to be downloaded. A
// verify-only run is not judged here, and a missing file is left for BuildSPIFlash2Image to name.
bool CDialogWriterForQuadrixK210::CheckObjectCompatible(std::string& text) {
    const sGlobalSetting& setting = g_GlobalSetting;
    const std::string& path = setting.FlashFile;
    if (setting.Download != 1 || setting.UseFlashFile != 1 || !FileExists(path.c_str()) ||
        !HasExtension(path, ".obj")) {
        return true;
    }
    m_frame.ReportStatus("Check object file is compatible with current UI.", 1);
    sObjChipInfo info;
    if (GetChipInfoFromObjFile(path, info) != 1) {
        text = "Can't get obj file information.";
        return false;
    }
    // The UI type is the UI style: this page runs only in writer mode 2, under the speech UI (0)
    // or the KVD UI (2).
    bool accepted = true;
    // A style without a case keeps accepted at true, so the object is not refused for its series.
    switch (setting.UIStyle) {
    case 0:
        accepted = IsK210SeriesChip(info.SeriesEnum);
        break;
    case 2:
        accepted = info.SeriesEnum == 0x900005 || info.SeriesEnum == 0x90000E || info.SeriesEnum == 0x90000F;
        break;
    default:
        break;
    }
    if (!accepted) {
        text = FormatString("Forbidden: You are downloading a %s obj file, but current UI is not compatible "
                            "with this obj file.",
                            info.ChipName.c_str());
        return false;
    }
    return true;
}

// If flash 1 can't be erased the method returns before flash 2 is touched, so flash 2 keeps its
// old content.
bool CDialogWriterForQuadrixK210::EraseFlashes(std::string& text) {
    m_frame.ReportStatus("Erase SPI Flash 1", 1);
    if (m_K210Cmd.EraseSPIFlash1() != CQuadrixGangCmd::kSuccess) {
        text = "Erase SPI Flash 1 Fail!!!";
        return false;
    }
    if (m_frame.StopRequested()) {
        // The erase in hand is done; the next one is not begun (the step ends with the stop line).
        return false;
    }
    m_frame.ReportStatus("Erase SPI Flash 2", 1);
    if (m_K210Cmd.EraseSPIFlash2() != CQuadrixGangCmd::kSuccess) {
        text = "Erase SPI Flash 2 Fail!!!";
        return false;
    }
    text = "Erase All SPI Flash OK";
    return true;
}

// The result is false in every case, so callers can return it directly. With a known reason the
// general line goes out as a status and the reason becomes the text; without one the general line
// is the text.
bool CDialogWriterForQuadrixK210::SpiFlashLoadFailed(const sPrepared& prepared, std::string& text) {
    text = "Failed to load SPIFlash content from the file.";
    // The system's line names neither the file nor the reason: the line after it does.
    if (!prepared.SpiFlashProblem.empty()) {
        m_frame.ReportStatus(text, 0);
        text = prepared.SpiFlashProblem;
    }
    return false;
}

bool CDialogWriterForQuadrixK210::WriteSPIFlash1(const sPrepared& prepared, std::string& text) {
    const std::vector<BYTE>& data = prepared.Data.SpiFlashData;
    m_frame.ReportStatus("Load SPIFlash content from file...", 1);
    if (data.empty()) {
        return SpiFlashLoadFailed(prepared, text);
    }
    CStoreTempFile copy(g_GlobalSetting.StoreDataFolder, "spi1_write", g_GlobalSetting.Store);
    // The scope object needs a name: an unnamed temporary would be destroyed at the end of this
    // statement, before the transfer begins.
    CQuadrixK210Cmd::StepScope step(m_frame.Page(), "SPIFlash 1 Writing...");
    // Written whatever Download says: a verify-only run writes SPI flash 1 before it verifies it.
    const CQuadrixK210Cmd::PiecePass pass{.method = kDownloadMethod,
                                          .subCommand = kSubWriteSPIFlash1,
                                          .direction = CQuadrixGangCmd::kDataOut,
                                          .boxFail = "SPIFlash 1 Writing Fail!!!"};
    // The pass cuts the data into pieces itself; the null argument is used because nothing is read
    // back here.
    if (!m_K210Cmd.RunPiecePass(pass, data, nullptr, &copy, text)) {
        return false;
    }
    text = "SPIFlash 1 Writing Success!!!";
    return true;
}

// Compares piece by piece and remembers only the first difference. What a mismatch does depends on
// Store: without it the pass ends there, with it the reading goes on to the end and the failure is
// named afterwards.
bool CDialogWriterForQuadrixK210::VerifySPIFlash1(const sPrepared& prepared, std::string& text) {
    const std::vector<BYTE>& data = prepared.Data.SpiFlashData;
    const bool store = g_GlobalSetting.Store == 1;
    CStoreTempFile copy(g_GlobalSetting.StoreDataFolder, "spi1_read", g_GlobalSetting.Store);
    CQuadrixK210Cmd::StepScope step(m_frame.Page(), "SPIFlash 1 Verifying...");
    std::vector<BYTE> buffer(kPieceSize);
    std::optional<DWORD> difference;
    const auto length = static_cast<DWORD>(data.size());
    const bool read = m_K210Cmd.ForEachPiece(length, kPieceSize, [&](DWORD offset, DWORD piece) {
        // Cleared before each read, so bytes the box does not deliver can't pass as a match with
        // what the previous piece left behind.
        std::fill(buffer.begin(), buffer.end(), BYTE(0));
        if (m_K210Cmd.SendScsiDataDirect(m_K210Cmd.GetHandle(), kSubReadSPIFlash1, CQuadrixGangCmd::kDataIn,
                                         buffer.data(), piece, offset) != CQuadrixGangCmd::kSuccess) {
            text = "SPIFlash Reading Fail!!!";
            return false;
        }
        // Stored before the comparison, so the copy also holds the piece that differs.
        if (copy.Write(buffer.data(), piece, text) != 1) {
            return false;
        }
        if (!difference) {
            if (const auto at = FirstDifference(data.data() + offset, buffer.data(), piece)) {
                // Turns the position in the piece into a flash address: a piece at 0x8000 whose
                // third byte differs gives 0x8002.
                difference = offset + *at;
                // With Store Middle Data the rest is read too, so the copy holds the whole flash.
                return store;
            }
        }
        return true;
    });
    // Both conditions are needed: with Store on the pass can run to its end and still have found a
    // difference.
    if (read && !difference) {
        text = "SPIFlash 1 Verifying Success!!!";
        return true;
    }
    // A pass the stop cut short found nothing to name.
    if (difference && (read || text.empty())) {
        text = FormatString("SPIFlash 1 Verifying Fail (address:0x%X)!!!", *difference);
    }
    return false;
}

// Lays out the whole of flash 2 in memory: code from offset 0, LDROM at kLDROMOffset and the
// information block at kInfoOffset. Each check that fails returns before anything is sent, as
// JudgeRun calls this ahead of the steps.
bool CDialogWriterForQuadrixK210::BuildSPIFlash2Image(const sPrepared& prepared, std::vector<BYTE>& image,
                                                      std::string& text) {
    const sGlobalSetting& setting = g_GlobalSetting;
    const sChipInfo& chip = setting.CurrentChip;
    const sPrepareData& data = prepared.Data;
    // Erased flash reads 0xFF, so the gaps between the areas match an erased chip. They need a
    // defined value because VerifySPIFlash2 compares them too.
    image.assign(kImageSize, 0xFF);
    // One bit for each part present: 0x01 code, 0x02 configuration, 0x04 SPI flash 1 data, 0x08
    // LDROM. Code, configuration and SPI flash data together give 0x07.
    DWORD flags = 0;
    DWORD apromLength = 0;
    DWORD apromChecksum = 0;
    DWORD ldromLength = 0;
    DWORD ldromChecksum = 0;
    if (setting.UseFlashFile == 1) {
        if (!FileExists(setting.FlashFile.c_str())) {
            text = "Flash File is not exist!!!";
            return false;
        }
        const bool merged = chip.IsObjFileMergeAPROMLDROM == 1;
        // A merged object may hold just one of its two parts; without merging the code must be
        // there.
        if (data.ApromData.empty() && (!merged || data.LdromData.empty())) {
            text = "Failed to load flash content from object file.";
            return false;
        }
        // Bounded by the chip and by the area of the image, so nothing runs into the next area.
        const DWORD apromLimit = std::min(chip.ApRomSize, kAPROMRoom);
        // Data of exactly the limit passes and one byte more is refused. The size is checked even
        // when the program option below leaves the code out.
        if (data.ApromData.size() > apromLimit) {
            text = FormatString("Flash data size(0x%X) is over chip flash size(0x%X)",
                                static_cast<DWORD>(data.ApromData.size()), apromLimit);
            return false;
        }
        const DWORD ldromLimit = std::min(chip.LdRomSize, kLDROMRoom);
        if (merged && data.LdromData.size() > ldromLimit) {
            text = FormatString("LDROM data size(0x%X) is over chip LDROM size(0x%X)",
                                static_cast<DWORD>(data.LdromData.size()), ldromLimit);
            return false;
        }
        // Without merging the code is copied whatever the program option is. With merging, all
        // data copies both parts, boot loader only copies just the LDROM, and any other option
        // copies neither.
        const bool copyAPROM = !merged || setting.ProgramOption == kProgramAllData;
        const bool copyLDROM = merged && (setting.ProgramOption == kProgramAllData ||
                                          setting.ProgramOption == kProgramBootLoaderOnly);
        // Length, checksum and flag are set together with the copy, so a part left out shows in
        // the information block with zeros and a clear bit.
        if (copyAPROM && !data.ApromData.empty()) {
            std::copy(data.ApromData.begin(), data.ApromData.end(), image.begin());
            apromLength = static_cast<DWORD>(data.ApromData.size());
            apromChecksum = data.ApromChecksum;
            flags |= 0x01;
        }
        if (copyLDROM && !data.LdromData.empty()) {
            std::copy(data.LdromData.begin(), data.LdromData.end(), image.begin() + kLDROMOffset);
            ldromLength = static_cast<DWORD>(data.LdromData.size());
            ldromChecksum = data.LdromChecksum;
            flags |= 0x08;
        }
    }
    DWORD spiFlashLength = 0;
    DWORD spiFlashChecksum = 0;
    // The SPI flash data itself is not part of this image, as it goes to flash 1; the block
    // records just its length, checksum and flag.
    if (prepared.bSPIFlashPresent) {
        if (data.SpiFlashData.empty()) {
            return SpiFlashLoadFailed(prepared, text);
        }
        spiFlashLength = static_cast<DWORD>(data.SpiFlashData.size());
        spiFlashChecksum = data.SpiFlashChecksum;
        flags |= 0x04;
    }
    const std::vector<BYTE>& config = data.ConfigData;
    if (config.empty()) {
        text = "Read configuration from file unsuccessfully";
        return false;
    }
    flags |= 0x02;
    // Filled last, when the lengths, checksums and flags are final. Offset 0x24 is left open in
    // this list for the first configuration word, and bytes 0x44-0x7F are not written here at all.
    BYTE* info = image.data() + kInfoOffset;
    PutWord(info + 0x00, chip.ChipPID);
    PutWord(info + 0x04, chip.SPIFlashID);
    PutWord(info + 0x08, apromLength);
    PutWord(info + 0x0C, static_cast<DWORD>(config.size()));
    PutWord(info + 0x10, spiFlashLength);
    PutWord(info + 0x14, flags);
    PutWord(info + 0x18, apromChecksum);
    PutWord(info + 0x1C, data.ConfigChecksum);
    PutWord(info + 0x20, spiFlashChecksum);
    PutWord(info + 0x28, chip.ICE_ID);
    PutWord(info + 0x2C, ldromLength);
    PutWord(info + 0x30, ldromChecksum);
    // Configuration bytes 0-3 at 0x24, bytes 4-19 from 0x34 on, as far as the buffer goes.
    const DWORD configAt[5] = {0x24, 0x34, 0x38, 0x3C, 0x40};
    // Copies whole words only: 20 bytes fill all five places, while 12 bytes stop after the third,
    // since (3 + 1) * 4 = 16 is more than 12. The places at 0x3C and 0x40 then keep their 0xFF.
    for (size_t word = 0; word < 5 && (word + 1) * 4 <= config.size(); ++word) {
        std::memcpy(info + configAt[word], config.data() + word * 4, 4);
    }
    std::memcpy(info + 0x80, kInfoTail, sizeof kInfoTail);
    text = "Process SPI-Flash2 Success!!!";
    return true;
}

bool CDialogWriterForQuadrixK210::WriteSPIFlash2(std::span<const BYTE> image, std::string& text) {
    const bool download = g_GlobalSetting.Download == 1;
    CStoreTempFile copy(g_GlobalSetting.StoreDataFolder, "spi2_write", g_GlobalSetting.Store);
    CQuadrixK210Cmd::StepScope step(m_frame.Page(), "SPIFlash 2 Writing...");
    const auto length = static_cast<DWORD>(image.size());
    // Names the area of the piece in hand. It is set for offset 0 here and moved on after each
    // piece, so the failure text in the lambda fits the piece that failed.
    const char* area = WritingText(AreaOf(0));
    const bool written = m_K210Cmd.ForEachPiece(length, kPieceSize, [&](DWORD offset, DWORD piece) {
        // Stored before the transfer, so the copy also holds a piece the box refuses.
        if (copy.Write(image.data() + offset, piece, text) != 1) {
            return false;
        }
        // An Out transfer only reads the data.
        if (download &&
            m_K210Cmd.SendScsiDataDirect(m_K210Cmd.GetHandle(), kSubWriteSPIFlash2, CQuadrixGangCmd::kDataOut,
                                         const_cast<BYTE*>(image.data()) + offset, piece,
                                         offset) != CQuadrixGangCmd::kSuccess) {
            text = std::string(area) + " Fail!!!";
            return false;
        }
        // The last piece has no successor, so nothing is announced after it. An area is chosen by
        // where a piece starts: one that runs across a border bears the name of the area it begins
        // in.
        if (offset + piece < length) {
            area = WritingText(AreaOf(offset + piece));
            m_frame.ReportStatus(area, 1);
        }
        return true;
    });
    if (!written) {
        return false;
    }
    // With Download off the image only went to the capture: nothing to claim.
    text = download ? "SPIFlash 2 Writing Success!!!" : "";
    return true;
}

// Compares the whole image, the 0xFF gaps included. Unlike flash 1 it stops at the first
// difference even with Store on, so the stored copy then ends with the piece that differs.
bool CDialogWriterForQuadrixK210::VerifySPIFlash2(std::span<const BYTE> image, std::string& text) {
    CStoreTempFile copy(g_GlobalSetting.StoreDataFolder, "spi2_read", g_GlobalSetting.Store);
    CQuadrixK210Cmd::StepScope step(m_frame.Page(), "SPIFlash 2 verifying");
    std::vector<BYTE> buffer(kPieceSize);
    const auto length = static_cast<DWORD>(image.size());
    const bool verified = m_K210Cmd.ForEachPiece(length, kPieceSize, [&](DWORD offset, DWORD piece) {
        std::fill(buffer.begin(), buffer.end(), BYTE(0));
        if (m_K210Cmd.SendScsiDataDirect(m_K210Cmd.GetHandle(), kSubReadSPIFlash2, CQuadrixGangCmd::kDataIn,
                                         buffer.data(), piece, offset) != CQuadrixGangCmd::kSuccess) {
            text = "SPIFlash 2 reading unsuccessfully!!!";
            return false;
        }
        if (copy.Write(buffer.data(), piece, text) != 1) {
            return false;
        }
        if (const auto at = FirstDifference(image.data() + offset, buffer.data(), piece)) {
            // The address counts from the start of the flash and has eight digits: byte 0x14 of a
            // piece at 0x200000 gives 0x00200014.
            text = FormatString("SPIFlash 2 verify unsuccessfully. (Address:0x%.8X)", offset + *at);
            return false;
        }
        if (offset + piece < length) {
            m_frame.ReportStatus(VerifyingText(AreaOf(offset + piece)), 1);
        }
        return true;
    });
    if (!verified) {
        return false;
    }
    text = "SPIFlash 2 verifying successfully.";
    return true;
}
