/*
 * Packs up to four selected files into one send-buffer file, headed by an information block with
 * their sizes, offsets and CRCs, and has the box's SPI flash erased, written and compared from it.
 * CheckProgramFiles measures and checksums the files into m_regions and fills m_infoBlock;
 * WritePrepareSendBuffer then writes the block and the regions to disk. DownloadSteps passes only
 * the path of that file to m_M4Cmd. The offsets in the block hold only while FillInfoBlock and
 * WritePrepareSendBuffer place the regions in the same order.
 */
#include "Writers/CDialogWriterForQuadrixSonavel2.h"

#include "Common/Strings/StringFormat.h"
#include "Dialogs/ChipPages/sK243Config.h"
#include "Dialogs/ChipPages/sK247Config.h"
#include "Dialogs/ChipPages/sQ07333Config.h"
#include "Links/CGangSourceFile.h"
#include "Platform/Crc32.h"
#include "Platform/SafeFileWriter.h"
#include "Platform/Sleep.h"
#include "Settings/ProgramHelpers.h"
#include "Settings/QuadrixConstants.h"
#include "Settings/sGlobalSetting.h"

#include "Common/Log/GetAppLogger.h"


#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr const char* kDownloadMethod = "CDialogWriterForQuadrixSonavel2::DoDownloadProcess";

// Per region: alignment, the CRC block size it starts from, and where its block CRCs go.
struct sRegionLayout {
    // The region's size is rounded up to a multiple of this, both in the limit check and in the
    // send buffer.
    DWORD Align;
    DWORD FirstBlockSize;
    // Byte offset inside the information block. The tables lie 512 bytes apart, which is room for
    // 128 CRCs of four bytes.
    DWORD CrcTableOffset;
};
// Indexed by RegionIndex, so the rows must keep the order SPI flash, APROM, DataFlash, LDROM.
constexpr sRegionLayout kLayout[CDialogWriterForQuadrixSonavel2::kRegionCount] = {
    {1024, 0x400, 2048}, // SPI flash
    {4096, 0x1000, 512}, // APROM
    {512, 0x200, 1024},  // DataFlash
    {1024, 0x400, 1536}, // LDROM
};
// These two bound the four CRC tables together: 4 * 512 = 2048 bytes, from 512 up to but not
// including 2560.
constexpr DWORD kCrcTableStart = 512;
constexpr DWORD kCrcTableEnd = 2560;

// Information block fields.
constexpr DWORD kOffVendor = 0;
constexpr DWORD kOffChipName = 16;
constexpr DWORD kChipNameField = 16;
constexpr DWORD kOffChipPID = 32;
constexpr DWORD kOffChipIDMask = 36;
constexpr DWORD kOffUCID = 96;
constexpr DWORD kOffSPIFlashID = 256;
constexpr DWORD kOffSPIFlashMaxSize = 260;
constexpr DWORD kOffBypass = 264;
constexpr DWORD kOffSPIFlashSize = 268;
constexpr DWORD kOffSPIFlashOffset = 272;
constexpr DWORD kOffAPROMSize = 308;
constexpr DWORD kOffAPROMOffset = 312;
constexpr DWORD kOffDataFlashSize = 320;
constexpr DWORD kOffDataFlashOffset = 324;
constexpr DWORD kOffDataFlashAddress = 328;
constexpr DWORD kOffLDROMSize = 340;
constexpr DWORD kOffLDROMOffset = 344;
constexpr DWORD kOffConfig = 352;
constexpr DWORD kOffFlags = 360;
constexpr DWORD kOffBlockSizes = 368; // APROM, DataFlash, LDROM, SPI flash
constexpr DWORD kOffTotalCRCs = 384;  // APROM, LDROM, DataFlash, SPI flash

// Writes the low byte first, so 0x00000A00 is stored as 00 0A 00 00. The caller must keep offset +
// 3 inside the block.
void PutWord(std::span<BYTE> block, DWORD offset, DWORD value) {
    block[offset] = static_cast<BYTE>(value);
    block[offset + 1] = static_cast<BYTE>(value >> 8);
    block[offset + 2] = static_cast<BYTE>(value >> 16);
    block[offset + 3] = static_cast<BYTE>(value >> 24);
}

// Works in 64 bits so that a length close to 4 GB does not wrap while being rounded. With an
// alignment of 1024, 1025 gives 2048, while 1024 and 0 stay as they are.
uint64_t AlignUp(uint64_t value, DWORD align) {
    return (value + align - 1) / align * align;
}

// Only the value 1 counts as on; another nonzero byte is treated as off.
bool IsOn(BYTE flag) {
    return flag == 1;
}

} // namespace

CDialogWriterForQuadrixSonavel2::CDialogWriterForQuadrixSonavel2()
    : CSonavelGangPage(kMutexQuadrixSonavel2, "CDialogWriterForQuadrixSonavel2", kSupportSeries) {
    // The reverse of the Sonavel1 page: runs go through m_M4Cmd, and the K2XX command object is
    // the second box.
    m_frame.Page().pSecondBox = &m_K2XXCmd;
    m_frame.SetCommandHandler([this](int command) { RunCommand(command); });
    // Handles only the CRC report code and returns 0 for the others. An lParam of 1 shows the text
    // carried in the message; another value hides the report and empties it. JudgeRun sends both
    // kinds.
    m_frame.SetPageCodeHandler([](const platform::Message& message, sWriterPageShown& shown) -> LRESULT {
        if (message.wParam != CWriterPageFrame::kCodeCrcReport) {
            return 0;
        }
        shown.CrcReportShown = message.lParam == 1;
        shown.CrcReport = shown.CrcReportShown ? message.payload : std::string();
        return 1;
    });
}

CDialogWriterForQuadrixSonavel2::~CDialogWriterForQuadrixSonavel2() {
    GetAppLogger()->LogAt("%s", 5, __FILE__, __LINE__,
                          "CDialogWriterForQuadrixSonavel2::~CDialogWriterForQuadrixSonavel2");
    // The worker has to stop first, because a running download may still use m_pManager. The
    // manager is released in the destructor body, while the library object that supplied it is
    // still alive; members are destroyed only afterwards.
    m_frame.StopWorker();
    if (m_pManager != nullptr) {
        m_pManager->Release();
        m_pManager = nullptr;
    }
}

void CDialogWriterForQuadrixSonavel2::InitializeDialog() {
    m_frame.Page().ClearDeviceInfo();
    // In the other modes no worker is started and only the device lines are cleared.
    if (g_GlobalSetting.Mode == 0) {
        m_frame.StartWorker();
    }
}

void CDialogWriterForQuadrixSonavel2::StopAll() {
    GetAppLogger()->LogAt("%s", 5, __FILE__, __LINE__, "CDialogWriterForQuadrixSonavel2::StopAll");
    m_frame.StopWorker();
    GetAppLogger()->LogAt("%s, end", 5, __FILE__, __LINE__, "CDialogWriterForQuadrixSonavel2::StopAll");
}

// The words must land in the record that ConfigWords reads for the same series, or the information
// block would be built from other values.
void CDialogWriterForQuadrixSonavel2::SetConfigWords(DWORD config0, DWORD config1) {
    switch (g_GlobalSetting.CurrentChip.SeriesEnum) {
    case 0x100001:
    case 0x100006:
        g_Q07333Config.FillFromConfigWords(config0, config1);
        break;
    case 0x400002:
    case 0x500002:
    case 0x500003:
    case 0x800002:
        g_K243Config.FillFromConfigWords(config0, config1);
        break;
    default:
        break;
    }
}

void CDialogWriterForQuadrixSonavel2::RunCommand(int command) {
    switch (command) {
    case CWriterPageFrame::kCommandProgram:
        DoDownloadProcess();
        break;
    case CWriterPageFrame::kCommandCheck:
        CheckConnectionProcess();
        break;
    default:
        // 3 is taken and does nothing; the page has no upload.
        break;
    }
}

void CDialogWriterForQuadrixSonavel2::CheckConnectionProcess() {
    // A check asked for while one is running is dropped without a message.
    if (m_frame.IsCheckRunning()) {
        return;
    }
    m_frame.SetCheckRunning(true);
    {
        // The inner braces end the lock's scope before the running flag is cleared, so a new check
        // is let in only once this one has given up the mutex. The wait is limited to
        // kWriterMutexWaitMs.
        platform::NamedMutex::ScopedLock lock(m_frame.Mutex(), std::chrono::milliseconds(kWriterMutexWaitMs));
        if (!lock) {
            // The controls are not touched on this path: they are switched off and on only by the
            // side that holds the lock.
            m_frame.RefuseBusy();
        } else {
            m_frame.Page().EnableControls(false);
            m_M4Cmd.GetFirmwareVersion();
            m_frame.Page().EnableControls(true);
        }
    }
    m_frame.SetCheckRunning(false);
}

// JudgeRun leaves its result in a file, and DownloadSteps works from that file alone.
int CDialogWriterForQuadrixSonavel2::DoDownloadProcess() {
    return m_frame.RunOnBox(
        kDownloadMethod, m_M4Cmd, [this](std::string& text) { return JudgeRun(text); },
        [this] { return DownloadSteps(); });
}

bool CDialogWriterForQuadrixSonavel2::JudgeRun(std::string& text) {
    // The files checked against the chip and the send buffer built whole before the box is
    // reached: nothing is erased for a run that cannot finish.
    m_frame.Page().nPercent = -1;
    // The report of the previous run is withdrawn before the checks, so a refused run does not
    // leave old CRCs on show.
    m_frame.PostCode(CWriterPageFrame::kCodeCrcReport, 0);
    if (!CheckProgramFiles(text)) {
        return false;
    }
    if (!text.empty()) {
        m_frame.ReportStatus(text, 1);
    }
    // Can be sent only now, since the CRCs and sizes in the text are those CheckProgramFiles has
    // just put into m_regions.
    m_frame.PostCode(CWriterPageFrame::kCodeCrcReport, 1, CrcReportText());
    // Emptied so that a message already reported is not shown a second time after the buffer has
    // been written.
    text.clear();
    if (!WritePrepareSendBuffer(text)) {
        return false;
    }
    if (!text.empty()) {
        m_frame.ReportStatus(text, 1);
    }
    return true;
}

bool CDialogWriterForQuadrixSonavel2::DownloadSteps() {
    // The path is worked out again rather than handed over by JudgeRun, so the store folder must
    // not change between the two phases.
    const std::string path = SendBufferPath();
    const bool download = IsOn(g_GlobalSetting.Download);
    const bool verify = IsOn(g_GlobalSetting.Verify);
    RunOutcome& outcome = m_frame.Outcome();
    outcome.Ask("program", download);
    outcome.Ask("verify", verify);
    uint64_t length = 0;
    // The length serves only the report texts below. The file written by JudgeRun includes the
    // information block and the padding, so the figures are larger than the sum of the chosen
    // files.
    QueryFileLength(path, length);
    if (download) {
        // Flash has to be erased before it can be programmed, and the || keeps the write from
        // running after a failed erase.
        if (!m_frame.Step([&](std::string& text) { return m_M4Cmd.EraseSPIFlash4K(path, text); }) ||
            !m_frame.Step([&](std::string& text) { return m_M4Cmd.WriteSPIFlash(path, text); })) {
            return false;
        }
        // With 0x3000 bytes the text reads 0x0-0x2FFF and 12288 bytes. The test for 0 keeps the
        // end address from wrapping.
        outcome.Report("program", FormatString("SPI flash 0x0-0x%llX erased in 4 KB sectors, %llu bytes written",
                                               static_cast<unsigned long long>(length == 0 ? 0 : length - 1),
                                               static_cast<unsigned long long>(length)));
    }
    // With Download off, this compares what the flash already holds with the send buffer freshly
    // built for this run.
    if (verify && !m_frame.Step([&](std::string& text) { return m_M4Cmd.ReadSPIFlash(path, text); })) {
        return false;
    }
    if (verify) {
        outcome.Report("verify", FormatString("SPI flash 0x0-0x%llX compared",
                                              static_cast<unsigned long long>(length == 0 ? 0 : length - 1)));
    }
    return m_frame.FinishRun();
}

// Returns false for a series without a record and then leaves words untouched; CheckProgramFiles
// turns that into its chip-information refusal.
bool CDialogWriterForQuadrixSonavel2::ConfigWords(sVantryConfigWords& words) const {
    switch (g_GlobalSetting.CurrentChip.SeriesEnum) {
    case 0x100001:
    case 0x100006:
        words = {g_Q07333Config.CONFIG0, g_Q07333Config.CONFIG1};
        return true;
    case 0x400002:
    case 0x500002:
    case 0x500003:
    case 0x800002:
        words = {g_K243Config.CONFIG0, g_K243Config.CONFIG1};
        return true;
    case 0x600002:
    case 0x600003:
    case 0x600004:
    case 0x600005:
    case 0x600006:
        words = {g_K247Config.CONFIG0, g_K247Config.CONFIG1};
        return true;
    default:
        return false;
    }
}

// Makes the manager on first use and keeps it until the destructor releases it. Failures are not
// remembered: the next call tries again, and a library that did load is not loaded twice.
IVantryManager* CDialogWriterForQuadrixSonavel2::Manager() {
    if (m_pManager != nullptr) {
        return m_pManager;
    }
    if (!m_chipInfoLibrary.IsLoaded()) {
        // The full path beside the program is given, so the library does not have to be found
        // through the system's search path.
        const std::string path =
            g_GlobalSetting.ExeFolder + "/" + platform::LibraryFileName(kVantryManagerLibrary);
        m_chipInfoLibrary = platform::DynamicLibrary(path);
        if (!m_chipInfoLibrary.IsLoaded()) {
            GetAppLogger()->LogAt("%s, %s", 1, __FILE__, __LINE__,
                                  "CDialogWriterForQuadrixSonavel2::CheckProgramFiles",
                                  m_chipInfoLibrary.Error().c_str());
            return nullptr;
        }
    }
    const auto create = m_chipInfoLibrary.Function<PFN_CreateVantryManager>(kVantryManagerExport);
    if (create == nullptr) {
        GetAppLogger()->LogAt("%s, %s", 1, __FILE__, __LINE__,
                              "CDialogWriterForQuadrixSonavel2::CheckProgramFiles",
                              m_chipInfoLibrary.Error().c_str());
        return nullptr;
    }
    IVantryManager* manager = nullptr;
    // Both the result and the pointer are tested, as the caller uses the pointer without a further
    // check.
    if (create(&manager) != 1 || manager == nullptr) {
        GetAppLogger()->LogAt("%s, %s did not make a manager", 1, __FILE__, __LINE__,
                              "CDialogWriterForQuadrixSonavel2::CheckProgramFiles", kVantryManagerExport);
        return nullptr;
    }
    m_pManager = manager;
    return m_pManager;
}

// Clears the text first, because the region checks append to it. On success m_regions and
// m_infoBlock are ready for the send buffer; on a failure the information block is not refilled.
bool CDialogWriterForQuadrixSonavel2::CheckProgramFiles(std::string& text) {
    text.clear();
    static constexpr const char* kNoChipInfo = "Can't get chip information.\n";
    sVantryConfigWords words{};
    if (!ConfigWords(words)) {
        text = kNoChipInfo;
        return false;
    }
    IVantryManager* manager = Manager();
    sVantryChipRecord record{};
    // QueryChipInfo reports success with 0, unlike the create function, which returns 1. The
    // record supplies the three chip limits and the DataFlash address used below.
    if (manager == nullptr ||
        manager->QueryChipInfo(g_GlobalSetting.CurrentChip.ChipPID, &record, &words) != 0) {
        text = kNoChipInfo;
        return false;
    }
    const sGlobalSetting& setting = g_GlobalSetting;
    // Same order as RegionIndex, since the loop pairs the rows with m_regions by index. Pointers
    // avoid copying the paths twice.
    const std::pair<BYTE, const std::string*> rows[kRegionCount] = {
        {setting.UseSPIFlashFile, &setting.SPIFlashFile},
        {setting.UseFlashFile, &setting.FlashFile},
        {setting.UseDataFlashFile, &setting.DataFlashFile},
        {setting.UseLDROMFile, &setting.LDROMFile},
    };
    for (int index = 0; index < kRegionCount; ++index) {
        sRegion& region = m_regions[index];
        // Wipes the sizes and CRCs of the last run. A region that is off therefore goes into the
        // information block with size 0 and CRC 0, but with its smallest block size.
        region = sRegion{};
        region.On = IsOn(rows[index].first);
        region.Path = *rows[index].second;
        region.BlockSize = kLayout[index].FirstBlockSize;
    }
    // Each CheckRegion call below stands to the left of && ok, so it runs even after an earlier
    // failure. The user gets the messages of all failing rows at once.
    bool ok = CheckRegion(kSPIFlash, m_spiFlash.dwSPIFlashMaxSize, "SPIFlash File is not exist.\n",
                          FormatString("SPIFlash File size need smaller than %d\n",
                                       static_cast<int>(m_spiFlash.dwSPIFlashMaxSize)),
                          text);
    ok = CheckRegion(
             kAPROM, record.APROMLimit, "APROM File is not exist.\n",
             FormatString("APROM File size need smaller than %d\n", static_cast<int>(record.APROMLimit)),
             text) &&
         ok;
    ok = CheckRegion(kDataFlash, record.DataFlashLimit, "DataFlash File is not exist.\n",
                     "DataFlash File size is too big. Please check the configuration setting\n", text) &&
         ok;
    ok = CheckRegion(
             kLDROM, record.LDROMLimit, "LDROM File is not exist.\n",
             FormatString("LDROM File size need smaller than %d\n", static_cast<int>(record.LDROMLimit)),
             text) &&
         ok;
    if (!ok) {
        return false;
    }
    // Summed in 64 bits because FillInfoBlock adds the same sizes in 32 bits. This test must come
    // before that call, or an offset could wrap and point into another region.
    uint64_t total = kInfoBlockSize;
    for (const sRegion& region : m_regions) {
        total += region.AlignedSize;
    }
    if (total > 0xFFFFFFFFu) {
        text = FormatString("The send buffer would take 0x%llX bytes, more than 32-bit offsets reach\n",
                            static_cast<unsigned long long>(total));
        return false;
    }
    FillInfoBlock(record, words);
    return true;
}

// Appends its message and returns false on failure; a region that is off passes with its sizes
// left at 0. An empty file passes as well, with size 0, no block CRCs and a total CRC of 0.
bool CDialogWriterForQuadrixSonavel2::CheckRegion(RegionIndex index, DWORD limit, const char* notExist,
                                                  const std::string& tooBig, std::string& text) {
    sRegion& region = m_regions[index];
    if (!region.On) {
        return true;
    }
    if (!CGangSourceFile::Exists(region.Path)) {
        text += notExist;
        return false;
    }
    uint64_t length = 0;
    if (!QueryFileLength(region.Path, length)) {
        text += FormatString("Can't get file size, %s", region.Path.c_str()) + "\n";
        return false;
    }
    // The rounded size is what must fit: a 1000-byte LDROM file takes 1024 bytes, so a limit of
    // 1000 would refuse it. As limit is a 32-bit value, the two casts below lose nothing.
    const uint64_t aligned = AlignUp(length, kLayout[index].Align);
    if (aligned > limit) {
        text += tooBig;
        return false;
    }
    region.FileSize = static_cast<DWORD>(length);
    region.AlignedSize = static_cast<DWORD>(aligned);
    // A table holds at most kMaxCrcBlocks entries, so a large region gets larger blocks instead of
    // more of them. A small one keeps the starting size: a 0x3000-byte APROM has three blocks of
    // 0x1000.
    region.BlockSize = std::max(kLayout[index].FirstBlockSize, region.AlignedSize / kMaxCrcBlocks);
    std::string error;
    // Both CRCs count the padding as 0xFF, the block CRCs up to the end of the last block and the
    // total up to AlignedSize. WriteBuffer pads with the same byte, so they fit the data in the
    // send buffer.
    if (!GetFileCRCBlock(region.Path, region.BlockSize, region.BlockCRCs, error) ||
        !GetFileTotalCRCBlock(region.Path, region.AlignedSize, region.TotalCRC, error)) {
        text += error + "\n";
        return false;
    }
    // The padded file is whole blocks of the block size, so the table always holds it; a file that
    // grew since it was measured must not write past its table.
    if (region.BlockCRCs.size() > kMaxCrcBlocks * 4) {
        text += "File Data Read Size No Match!!!\n";
        return false;
    }
    return true;
}

void CDialogWriterForQuadrixSonavel2::FillInfoBlock(const sVantryChipRecord& record,
                                                    const sVantryConfigWords& words) {
    const sChipInfo& chip = g_GlobalSetting.CurrentChip;
    std::span<BYTE> block(m_infoBlock);
    std::fill(block.begin(), block.end(), BYTE(0));
    // Table entries without a block read as 0xFF; the rest of the block starts at zero.
    std::fill(block.begin() + kCrcTableStart, block.begin() + kCrcTableEnd, BYTE(0xFF));
    // The terminating zero is copied too. The name field starts at 16, so the vendor name may have
    // at most 15 characters.
    std::memcpy(block.data() + kOffVendor, kVendorName, std::strlen(kVendorName) + 1);
    // The name field is 16 bytes with its terminating zero: a longer name is cut.
    const size_t nameLength = std::min<size_t>(chip.ChipName.size(), kChipNameField - 1);
    // A 20-character name keeps its first 15 characters, and the zero goes into the last byte of
    // the field.
    std::memcpy(block.data() + kOffChipName, chip.ChipName.data(), nameLength);
    block[kOffChipName + nameLength] = 0;
    PutWord(block, kOffChipPID, chip.ChipPID);
    PutWord(block, kOffChipIDMask, chip.ChipIDMask);
    // The words start at 96 and the SPI flash fields at 256, so there is room for 40 of them; more
    // would be overwritten by the fields that follow.
    for (size_t i = 0; i < chip.UCID.size(); ++i) {
        PutWord(block, kOffUCID + 4 * static_cast<DWORD>(i), chip.UCID[i]);
    }
    PutWord(block, kOffSPIFlashID, m_spiFlash.dwSPIFlashID);
    PutWord(block, kOffSPIFlashMaxSize, m_spiFlash.dwSPIFlashMaxSize);
    // BYPASS takes a single byte, and the other three bytes of its word are set to 0xFF.
    block[kOffBypass] = chip.BYPASS;
    block[kOffBypass + 1] = 0xFF;
    block[kOffBypass + 2] = 0xFF;
    block[kOffBypass + 3] = 0xFF;

    const sRegion& spi = m_regions[kSPIFlash];
    const sRegion& aprom = m_regions[kAPROM];
    const sRegion& dataFlash = m_regions[kDataFlash];
    const sRegion& ldrom = m_regions[kLDROM];
    // The regions follow the block in the order LDROM, APROM, DataFlash, SPI flash, each starting
    // where the one before ends. With an LDROM of 0x1000 and an APROM of 0x8000 bytes, the APROM
    // starts 0x1000 and the DataFlash 0x9000 after the block. A region that is off has size 0, so
    // the next one gets the same offset.
    const DWORD ldromOffset = kInfoBlockSize;
    const DWORD apromOffset = ldromOffset + ldrom.AlignedSize;
    const DWORD dataFlashOffset = apromOffset + aprom.AlignedSize;
    const DWORD spiOffset = dataFlashOffset + dataFlash.AlignedSize;
    PutWord(block, kOffSPIFlashSize, spi.AlignedSize);
    PutWord(block, kOffSPIFlashOffset, spiOffset);
    PutWord(block, kOffAPROMSize, aprom.AlignedSize);
    PutWord(block, kOffAPROMOffset, apromOffset);
    PutWord(block, kOffDataFlashSize, dataFlash.AlignedSize);
    PutWord(block, kOffDataFlashOffset, dataFlashOffset);
    // This is the address in the chip, taken from the queried record; the offset just above is the
    // place in the send buffer.
    PutWord(block, kOffDataFlashAddress, record.DataFlashAddress);
    PutWord(block, kOffLDROMSize, ldrom.AlignedSize);
    PutWord(block, kOffLDROMOffset, ldromOffset);
    PutWord(block, kOffConfig, words.Config0);
    PutWord(block, kOffConfig + 4, words.Config1);
    const sGlobalSetting& setting = g_GlobalSetting;
    // Bits add up: APROM and DataFlash on with Erase ticked give 0x01 + 0x02 + 0x20 = 0x23.
    const DWORD flags = (aprom.On ? 0x01u : 0) | (dataFlash.On ? 0x02u : 0) | (ldrom.On ? 0x04u : 0) |
                        (IsOn(setting.ProgramConfig) ? 0x08u : 0) | (spi.On ? 0x10u : 0) |
                        (IsOn(setting.Erase) ? 0x20u : 0);
    PutWord(block, kOffFlags, flags);
    PutWord(block, kOffBlockSizes, aprom.BlockSize);
    PutWord(block, kOffBlockSizes + 4, dataFlash.BlockSize);
    PutWord(block, kOffBlockSizes + 8, ldrom.BlockSize);
    PutWord(block, kOffBlockSizes + 12, spi.BlockSize);
    // DataFlash and LDROM change places compared with the block sizes above, so the two lists must
    // not be filled by one common loop.
    PutWord(block, kOffTotalCRCs, aprom.TotalCRC);
    PutWord(block, kOffTotalCRCs + 4, ldrom.TotalCRC);
    PutWord(block, kOffTotalCRCs + 8, dataFlash.TotalCRC);
    PutWord(block, kOffTotalCRCs + 12, spi.TotalCRC);
    for (int index = 0; index < kRegionCount; ++index) {
        const std::vector<BYTE>& crcs = m_regions[index].BlockCRCs;
        // CheckRegion already refuses a longer list; the cap here keeps the copy from running into
        // the next table. That holds only while kMaxCrcBlocks * 4 is no more than the 512 bytes
        // between tables.
        const size_t count = std::min<size_t>(crcs.size(), kMaxCrcBlocks * 4);
        std::copy_n(crcs.begin(), count, block.begin() + kLayout[index].CrcTableOffset);
    }
}

// Adds a slash only where one is missing. An empty folder gives the bare file name, which is then
// relative to the current directory.
std::string CDialogWriterForQuadrixSonavel2::SendBufferPath() {
    std::string folder = g_GlobalSetting.StoreDataFolder;
    if (!folder.empty() && folder.back() != '/') {
        folder += '/';
    }
    return folder + kSendBufferName;
}

// Must follow a successful CheckProgramFiles, whose m_infoBlock and m_regions it writes out
// unchanged.
bool CDialogWriterForQuadrixSonavel2::WritePrepareSendBuffer(std::string& text) {
    platform::SafeFileWriter out(SendBufferPath());
    if (!out.Open()) {
        GetAppLogger()->LogAt("%s", 1, __FILE__, __LINE__, out.Error().c_str());
        text = "Store Information Block Failed!!!\n";
        return false;
    }
    if (!out.Write(std::string_view(reinterpret_cast<const char*>(m_infoBlock.data()), m_infoBlock.size()))) {
        text = "Store Information Block Failed!!!\n";
        return false;
    }
    // The block is counted by its constant, so m_infoBlock must be exactly kInfoBlockSize bytes
    // long for the offsets stored in it to hold.
    uint64_t written = kInfoBlockSize;
    // This is the order in which FillInfoBlock assigned the offsets, not the order of RegionIndex.
    // Changing one without the other would make the box read the wrong data for a region.
    for (RegionIndex index : {kLDROM, kAPROM, kDataFlash, kSPIFlash}) {
        const sRegion& region = m_regions[index];
        if (!region.On) {
            continue;
        }
        if (!WriteBuffer(out, region, text)) {
            return false;
        }
        written += region.AlignedSize;
    }
    // The tail that fills the file up to kSendBufferAlign is zero, unlike the 0xFF padding inside
    // a region. It belongs to no region, so no CRC covers it.
    const uint64_t padded = AlignUp(written, kSendBufferAlign);
    if (padded != written && !out.Write(std::string(static_cast<size_t>(padded - written), '\0'))) {
        text = "Write Buffer for align fail!!!";
        return false;
    }
    // Reached only when all the parts are written: each failure above returns without a commit.
    if (!out.Commit()) {
        GetAppLogger()->LogAt("%s", 1, __FILE__, __LINE__, out.Error().c_str());
        text = "Data Write Fail!!!";
        return false;
    }
    return true;
}

bool CDialogWriterForQuadrixSonavel2::WriteBuffer(platform::SafeFileWriter& out, const sRegion& region,
                                                  std::string& text) {
    uint64_t length = 0;
    if (!QueryFileLength(region.Path, length)) {
        text = FormatString("Can't get file size, %s", region.Path.c_str());
        return false;
    }
    // Exactly the bytes that were measured and checksummed go in, never past the region.
    if (length != region.FileSize) {
        text = "Data ReadFile Size No Match!!!";
        return false;
    }
    CGangSourceFile file;
    if (!OpenWithRetry(file, region.Path, text)) {
        return false;
    }
    std::vector<BYTE> buffer(kFileReadPiece);
    // The loop runs to the size measured in CheckRegion, so a file that grows meanwhile adds
    // nothing, and one that shrinks ends in the short-read refusal.
    for (DWORD done = 0; done < region.FileSize;) {
        const DWORD piece = std::min<DWORD>(region.FileSize - done, kFileReadPiece);
        size_t read = 0;
        if (!file.Read(buffer.data(), piece, read)) {
            text = "Data ReadFile Fail!!!";
            return false;
        }
        if (read != piece) {
            text = "Data ReadFile Size No Match!!!";
            return false;
        }
        if (!out.Write(std::string_view(reinterpret_cast<const char*>(buffer.data()), piece))) {
            text = "Data Write Fail!!!";
            return false;
        }
        done += piece;
    }
    // A 1000-byte LDROM file in a 1024-byte region gets 24 bytes of 0xFF here, the same bytes its
    // CRCs were taken over.
    const DWORD blank = region.AlignedSize - region.FileSize;
    if (blank != 0 && !out.Write(std::string(blank, '\xFF'))) {
        text = "Data Write Black Fail!!!";
        return false;
    }
    return true;
}

// Tries up to kOpenAttempts times and waits kOpenRetryMs after each failure, the last one
// included, so a missing file is reported only after all the waits. Each failed try is shown with
// the bare file name, and the final text carries the full path.
bool CDialogWriterForQuadrixSonavel2::OpenWithRetry(CGangSourceFile& file, const std::string& path,
                                                    std::string& text) {
    const std::string name = CGangSourceFile::NamePart(path);
    for (int attempt = 1; attempt <= kOpenAttempts; ++attempt) {
        if (file.Open(path)) {
            return true;
        }
        GetAppLogger()->LogAt("%s", 1, __FILE__, __LINE__, file.Error().c_str());
        m_frame.ReportStatus(FormatString("Retry to read file : %s...%d times", name.c_str(), attempt), 1);
        if (!platform::ProgramWait(kOpenRetryMs)) {
            // A stop ends the retries: nothing has reached the box yet.
            text = std::string(kStopRequestText);
            return false;
        }
    }
    text = FormatString("Read File fail, %s", path.c_str());
    GetAppLogger()->LogAt("%s:%s", 1, __FILE__, __LINE__, kDownloadMethod, text.c_str());
    return false;
}

DWORD CDialogWriterForQuadrixSonavel2::CRC32(std::span<const BYTE> bytes) {
    return platform::Crc32(0, bytes);
}

// Appends four bytes for each block. The last block is padded with 0xFF to full size before its
// CRC is taken: a 0x2400-byte file in blocks of 0x1000 gives three CRCs, the third over 0x400 file
// bytes and 0xC00 bytes of 0xFF.
bool CDialogWriterForQuadrixSonavel2::GetFileCRCBlock(const std::string& path, DWORD blockSize,
                                                      std::vector<BYTE>& crcs, std::string& text) {
    crcs.clear();
    if (!CGangSourceFile::Exists(path)) {
        text = "File is not exist!!!";
        return false;
    }
    // A block size of 0 would make every piece empty, and the read loop would never move forward.
    if (blockSize == 0) {
        text = FormatString("Can't get file size, %s", path.c_str());
        return false;
    }
    // The length is the open file's: the blocks are those of the file that was measured.
    CGangSourceFile file;
    if (!OpenWithRetry(file, path, text)) {
        return false;
    }
    const uint64_t length = file.Size();
    std::vector<BYTE> block;
    // The block size grows with the region, so the buffer can be large; running out of memory
    // becomes a refusal text instead of an exception.
    try {
        block.resize(blockSize);
    } catch (const std::bad_alloc&) {
        text = FormatString("New Buffer Fail: %d", static_cast<int>(blockSize));
        return false;
    }
    for (uint64_t done = 0; done < length;) {
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(length - done, blockSize));
        // Needed in every round: a short last piece would otherwise be followed by bytes of the
        // block before it.
        std::fill(block.begin(), block.end(), BYTE(0xFF));
        size_t read = 0;
        if (!file.Read(block.data(), piece, read)) {
            text = "File Data Read Fail!!!";
            return false;
        }
        if (read != piece) {
            text = "File Data Read Size No Match!!!";
            return false;
        }
        const DWORD crc = CRC32(block);
        // Low byte first, the same order PutWord uses, so FillInfoBlock can copy the bytes
        // straight into the table.
        for (int shift = 0; shift < 32; shift += 8) {
            crcs.push_back(static_cast<BYTE>(crc >> shift));
        }
        done += piece;
    }
    return true;
}

// Covers exactly totalLength bytes: a longer file counts only up to there, a shorter one is
// extended with 0xFF. A totalLength of 0 gives a CRC of 0.
bool CDialogWriterForQuadrixSonavel2::GetFileTotalCRCBlock(const std::string& path, DWORD totalLength,
                                                           DWORD& crc, std::string& text) {
    if (!CGangSourceFile::Exists(path)) {
        text = "Path is not exist";
        return false;
    }
    CGangSourceFile file;
    if (!OpenWithRetry(file, path, text)) {
        return false;
    }
    // The file, then 0xFF up to the total length, taken piece by piece: the same CRC as over one
    // buffer of the total length filled with 0xFF and the file read into its start.
    std::vector<BYTE> buffer(kFileReadPiece);
    uint32_t value = 0;
    DWORD done = 0;
    while (done < totalLength) {
        const DWORD piece = std::min<DWORD>(totalLength - done, kFileReadPiece);
        size_t read = 0;
        if (!file.Read(buffer.data(), piece, read)) {
            text = "File Data Read Fail!!!";
            return false;
        }
        // The CRC so far is passed back in as the start value, which carries it on across the
        // pieces. Only the bytes really read are counted.
        value = platform::Crc32(value, std::span(buffer.data(), read));
        done += static_cast<DWORD>(read);
        // A short read means the end of the file, and what is left up to totalLength is made up by
        // the second loop.
        if (read < piece) {
            break;
        }
    }
    // The whole buffer is overwritten, since it still holds file data from the loop above.
    std::fill(buffer.begin(), buffer.end(), BYTE(0xFF));
    while (done < totalLength) {
        const DWORD piece = std::min<DWORD>(totalLength - done, kFileReadPiece);
        value = platform::Crc32(value, std::span(buffer.data(), piece));
        done += piece;
    }
    crc = static_cast<DWORD>(value);
    return true;
}

// The size shown is the rounded one, which the total CRC covers, not the length of the file.
// Regions with size 0, whether off or empty, get no line, so the text may be empty.
std::string CDialogWriterForQuadrixSonavel2::CrcReportText() const {
    struct Line {
        const char* format;
        RegionIndex index;
    };
    // Each format takes the CRC first and the size second, as the call below passes them. The
    // order here sets only the order of the lines.
    static constexpr Line kLines[] = {
        {"APROM Total Size CRC:0x%X, Size: 0x%X\r\n", kAPROM},
        {"LDROM Total Size CRC:0x%X, Size: 0x%X\r\n", kLDROM},
        {"DataFlash Total Size CRC:0x%X, Size: 0x%X\r\n", kDataFlash},
        {"SPIFlash Total Size CRC:0x%X, Size: 0x%X\r\n", kSPIFlash},
    };
    std::string report;
    for (const Line& line : kLines) {
        const sRegion& region = m_regions[line.index];
        if (region.AlignedSize != 0) {
            report += FormatString(line.format, region.TotalCRC, region.AlignedSize);
        }
    }
    return report;
}
