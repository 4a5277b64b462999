/*
 * Programs gang-box chips from plain binary files in two phases. DoDownloadProcess copies the
 * SPI-flash settings into the page record and hands m_frame two callbacks: JudgeRun, which works
 * on files and m_image, and DownloadSteps, which talks to the box through m_K2XXCmd. The loaders
 * share state and depend on their order: LoadAPROM leaves the length that LoadDataFlash tests for
 * overlap, and BuildInformationBlock writes the lengths of all of them into the image. The file
 * checks run once for the whole selection and again as each file is loaded.
 */
#include "Writers/CDialogWriterForQuadrixSonavel1.h"

#include "Dialogs/ChipPages/sK242Config.h"
#include "Dialogs/ChipPages/sK243Config.h"
#include "Dialogs/ChipPages/sK248B392Config.h"
#include "Dialogs/ChipPages/sK248Config.h"
#include "Common/Strings/StringFormat.h"
#include "Links/CGangSourceFile.h"
#include "Settings/ProgramHelpers.h"
#include "Settings/QuadrixConstants.h"
#include "Settings/sGlobalSetting.h"

#include "Common/Log/GetAppLogger.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr const char* kDownloadMethod = "CDialogWriterForQuadrixSonavel1::DoDownloadProcess";

// Stores the value low byte first: 0x12345678 becomes 78 56 34 12. Nothing here checks the range,
// so offset + 3 must lie inside the image.
void PutWord(std::vector<BYTE>& image, DWORD offset, DWORD value) {
    image[offset] = static_cast<BYTE>(value);
    image[offset + 1] = static_cast<BYTE>(value >> 8);
    image[offset + 2] = static_cast<BYTE>(value >> 16);
    image[offset + 3] = static_cast<BYTE>(value >> 24);
}

// Gives 0 when the length cannot be read. A length beyond 32 bits is held at 0xFFFFFFFF, because a
// plain cast would wrap it: 0x100000001 bytes would come out as 1.
DWORD FileLengthOrZero(const std::string& path) {
    uint64_t length = 0;
    if (!QueryFileLength(path, length)) {
        return 0;
    }
    return static_cast<DWORD>(std::min<uint64_t>(length, 0xFFFFFFFFu));
}

} // namespace

// The six texts are matched to the FileTexts fields by position alone, so they must keep the order
// of the struct. OpenFile uses the first four, LoadFile the last two.
const CDialogWriterForQuadrixSonavel1::FileTexts CDialogWriterForQuadrixSonavel1::kAPROMTexts{
    "APROM File is not exist!!!", "APROM File Size is unknown!!!", "APROM File Size is too big!!!",
    "Open APROM File fail!!!",    "APROM ReadFile Fail!!!",        "Process APROM Data Success!!!"};
const CDialogWriterForQuadrixSonavel1::FileTexts CDialogWriterForQuadrixSonavel1::kDataFlashTexts{
    "DataFlash File is not exist!!!", "DataFlash File Size is unknown!!!",
    "DataFlash is too big!!!",        "Open DataFlash file fail!!!",
    "DataFlash ReadFile Fail!!!",     "Process DataFlash Data Success!!!"};
const CDialogWriterForQuadrixSonavel1::FileTexts CDialogWriterForQuadrixSonavel1::kLDROMTexts{
    "LDROM File is not exist!!!", "LDROM File Size is unknown!!!", "LDROM File Size is too big!!!",
    "Open LDROM File fail!!!",    "LDROM ReadFile Fail!!!",        "Process LDROM Data Success!!!"};

CDialogWriterForQuadrixSonavel1::CDialogWriterForQuadrixSonavel1()
    : CSonavelGangPage(kMutexQuadrixSonavel1, "CDialogWriterForQuadrixSonavel1", kSupportSeries),
      m_image(kImageSize, 0xFF) {
    // Downloads here go through m_K2XXCmd; the M4 command object is the page's second box.
    m_frame.Page().pSecondBox = &m_M4Cmd;
    m_frame.SetCommandHandler([this](int command) { RunCommand(command); });
}

// The command handler captures this and works on members such as m_image. Those are destroyed
// before the base class that holds m_frame, so the worker has to be ended here.
CDialogWriterForQuadrixSonavel1::~CDialogWriterForQuadrixSonavel1() {
    m_frame.EndWorker("CDialogWriterForQuadrixSonavel1");
}

void CDialogWriterForQuadrixSonavel1::InitializeDialog() {
    m_frame.InitializeGangPage(0);
}

void CDialogWriterForQuadrixSonavel1::StopAll() {
    m_frame.StopAll("CDialogWriterForQuadrixSonavel1");
}

// Both words go to the record that BuildInformationBlock later reads for the same series. A new
// series needs a case in both switches, and one in DataFlashStartAddress if it has a DataFlash
// address; without them its words are dropped silently.
void CDialogWriterForQuadrixSonavel1::SetConfigWords(DWORD config0, DWORD config1) {
    switch (g_GlobalSetting.CurrentChip.SeriesEnum) {
    case 0x200001:
        g_K248B392Config.FillFromConfigWords(config0, config1);
        break;
    case 0x200002:
        g_K248Config.FillFromConfigWords(config0, config1);
        break;
    case 0x400001:
    case 0x500001:
        g_K243Config.FillFromConfigWords(config0, config1);
        break;
    case 0x600001:
        g_K242Config.FillFromConfigWords(config0, config1);
        break;
    default:
        break;
    }
}

void CDialogWriterForQuadrixSonavel1::RunCommand(int command) {
    switch (command) {
    case CWriterPageFrame::kCommandProgram:
        DoDownloadProcess();
        break;
    case CWriterPageFrame::kCommandCheck:
        CheckFirmwareProcess();
        break;
    case CWriterPageFrame::kCommandUpdate:
        m_K2XXCmd.ChipReset();
        // The flag is dropped only after ChipReset has returned, so a flag raised earlier stays up
        // for the whole reset.
        m_frame.SetCheckRunning(false);
        break;
    case CWriterPageFrame::kCommandUpload:
        m_K2XXCmd.UploadSPIFlash();
        break;
    default:
        break;
    }
}

void CDialogWriterForQuadrixSonavel1::CheckFirmwareProcess() {
    m_frame.RunFirmwareCheck([this] { m_K2XXCmd.GetFirmwareVersion(); }, "K243",
                             "CDialogWriterForQuadrixSonavel1::CheckFirmwareProcess");
}

// Must run before the judge step: CheckFiles takes the SPI flash 1 choice, path and size limit
// from this record, and DownloadSteps takes the choice from it too, not from the global settings.
void CDialogWriterForQuadrixSonavel1::PreparePageRecord() {
    sGangPage& page = m_frame.Page();
    page.bSPIFlash1Selected = g_GlobalSetting.UseSPIFlashFile == 1;
    page.strSPIFlashFile = g_GlobalSetting.SPIFlashFile;
    page.dwSPIFlashCapacity = m_spiFlash.dwSPIFlashMaxSize;
}

int CDialogWriterForQuadrixSonavel1::DoDownloadProcess() {
    PreparePageRecord();
    return m_frame.RunOnBox(
        kDownloadMethod, m_K2XXCmd, [this](std::string& text) { return JudgeRun(text); },
        [this] { return DownloadSteps(); });
}

// Asked by both phases, so a run with all three options off passes each of them without opening a
// file or calling the box.
bool CDialogWriterForQuadrixSonavel1::Works() {
    const sGlobalSetting& setting = g_GlobalSetting;
    return setting.Download == 1 || setting.Verify == 1 || setting.Store == 1;
}

bool CDialogWriterForQuadrixSonavel1::JudgeRun(std::string& text) {
    if (!Works()) {
        return true;
    }
    // Every file of every selected row is checked, and the chip image built whole, before the box
    // is touched: a row that fails later must not leave SPI flash 1 rewritten beside the old chip
    // image.
    if (!CheckFiles(text)) {
        return false;
    }
    // Bytes of an earlier run must not survive: after a 0x8000-byte APROM, a 0x4000-byte one would
    // otherwise keep the old upper half behind it.
    std::fill(m_image.begin(), m_image.end(), BYTE(0xFF));
    // The order is fixed. LoadDataFlash compares its start with the length LoadAPROM stored, and
    // the information block comes last because it records the lengths set by the three loaders.
    // The first failure ends the loop and its text becomes the refusal.
    for (bool (CDialogWriterForQuadrixSonavel1::*load)(std::string&) :
         {&CDialogWriterForQuadrixSonavel1::LoadAPROM, &CDialogWriterForQuadrixSonavel1::LoadDataFlash,
          &CDialogWriterForQuadrixSonavel1::LoadLDROM, &CDialogWriterForQuadrixSonavel1::BuildInformationBlock}) {
        std::string step;
        if (!(this->*load)(step)) {
            text = step;
            return false;
        }
        // A row that is off succeeds with an empty text, and no status line is shown for it.
        if (!step.empty()) {
            m_frame.ReportStatus(step, 1);
        }
    }
    return true;
}

bool CDialogWriterForQuadrixSonavel1::DownloadSteps() {
    if (!Works()) {
        return true;
    }
    const bool download = g_GlobalSetting.Download == 1;
    const bool verify = g_GlobalSetting.Verify == 1;
    const bool spiFlash1 = m_frame.Page().bSPIFlash1Selected;
    RunOutcome& outcome = m_frame.Outcome();
    // What the run was asked to do is noted before the first box step, while the matching Report
    // calls follow only after the steps have succeeded. A failure in between leaves a request
    // without its report.
    outcome.Ask("program", download);
    outcome.Ask("verify", verify);
    std::string programmed;
    std::string compared;
    // This step and the SPI flash 2 write below are called in every run that has work, also with
    // Download off. Only the report texts depend on Download here.
    if (!m_frame.Step([this](std::string& text) { return m_K2XXCmd.WriteSPIFlash1(text); })) {
        return false;
    }
    if (download && spiFlash1) {
        // The end address is the length minus one: 0x1000 bytes give 0x0-0xFFF and 4096 bytes.
        // This relies on CheckFiles having refused an empty file, since a length of 0 would print
        // as 0xFFFFFFFF.
        programmed = FormatString("SPI flash 1 0x0-0x%X, %u bytes written; ", m_dwSPIFlashLength - 1,
                                  m_dwSPIFlashLength);
    }
    if (verify && !m_frame.Step([this](std::string& text) { return m_K2XXCmd.ReadSPIFlash1(text); })) {
        return false;
    }
    // The range is kept in a string for now, because verify is reported once, after SPI flash 2
    // has been compared as well.
    if (verify && spiFlash1) {
        compared = FormatString("SPI flash 1 0x0-0x%X; ", m_dwSPIFlashLength - 1);
    }
    if (!m_frame.Step([this](std::string& text) { return m_K2XXCmd.WriteSPIFlash2(m_image, text); })) {
        return false;
    }
    if (download) {
        // The SPI flash 1 part is put in front and is empty when that row is off. The whole image
        // is sent whatever the file sizes, so the range is that of m_image: 0x80000 bytes end at
        // 0x7FFFF.
        outcome.Report("program", programmed + FormatString("SPI flash 2 (chip image) 0x0-0x%zX, %zu bytes written",
                                                            m_image.size() - 1, m_image.size()));
    }
    if (verify && !m_frame.Step([this](std::string& text) { return m_K2XXCmd.ReadSPIFlash2(m_image, text); })) {
        return false;
    }
    if (verify) {
        outcome.Report("verify", compared + FormatString("SPI flash 2 (chip image) 0x0-0x%zX", m_image.size() - 1));
    }
    return m_frame.FinishRun();
}

// Leaves the file open for the caller on success. A missing file, one that is not a regular file
// and any other open failure each get their own text.
bool CDialogWriterForQuadrixSonavel1::OpenFile(CGangSourceFile& file, const std::string& path, DWORD limit,
                                               const FileTexts& texts, uint64_t& length, std::string& text) {
    if (!file.Open(path)) {
        GetAppLogger()->LogAt("%s, %s", 1, __FILE__, __LINE__, kDownloadMethod, file.Error().c_str());
        // A pipe, FIFO, socket or device has no length to check against the chip.
        text = file.Missing() ? texts.notExist : file.NotRegular() ? texts.sizeUnknown : texts.openFail;
        return false;
    }
    length = file.Size();
    // The comparison is made in 64 bits, before any cast, so a file over 4 GB cannot wrap into
    // range. A file of exactly limit bytes passes.
    if (length > limit) {
        text = texts.tooBig;
        return false;
    }
    if (length == 0) {
        // Its row would say it was programmed with nothing sent for it.
        text = FormatString("The file %s is empty (0 bytes): nothing would be programmed from it.", path.c_str());
        return false;
    }
    return true;
}

// The rows are taken in the order SPI flash 1, APROM, DataFlash, LDROM and the first failure
// returns. Nothing is copied into the image yet; the loaders open the files again.
bool CDialogWriterForQuadrixSonavel1::CheckFiles(std::string& text) {
    const sGlobalSetting& setting = g_GlobalSetting;
    const sGangPage& page = m_frame.Page();
    uint64_t length = 0;
    if (page.bSPIFlash1Selected) {
        // The last two texts stay empty because this file only goes through OpenFile and is not
        // loaded into the chip image.
        static constexpr FileTexts kTexts{"SPIFlash File is not exist!!!",
                                          "SPIFlash File Size is unknown!!!",
                                          "SPIFlash File Size is too big!!!",
                                          "Open SPIFlash File fail!!!",
                                          "",
                                          ""};
        CGangSourceFile file;
        if (!OpenFile(file, page.strSPIFlashFile, page.dwSPIFlashCapacity, kTexts, length, text)) {
            return false;
        }
    }
    // Kept apart from length because the DataFlash check below needs it. It stays 0 without an
    // APROM row, and an accepted APROM is at most 0x40000 bytes, so the cast to DWORD loses
    // nothing.
    uint64_t aprom = 0;
    if (setting.UseFlashFile == 1) {
        CGangSourceFile file;
        if (!OpenFile(file, setting.FlashFile, std::min(setting.CurrentChip.ApRomSize, kAPROMRoom),
                      kAPROMTexts, aprom, text)) {
            return false;
        }
    }
    if (setting.UseDataFlashFile == 1) {
        if (!DataFlashStartFits(static_cast<DWORD>(aprom), text)) {
            return false;
        }
        const DWORD start = DataFlashStartAddress();
        const DWORD limit = std::min(setting.CurrentChip.ApRomSize, kAPROMRoom);
        CGangSourceFile file;
        // A start beyond the area would make limit - start wrap to a huge value, so 0 is passed
        // and a file with content is too big, while a missing or empty one still gets its own
        // text. With a start of 0x30000 and a limit of 0x40000, 0x10000 bytes may follow.
        if (!OpenFile(file, setting.DataFlashFile, start > limit ? 0 : limit - start, kDataFlashTexts, length,
                      text)) {
            return false;
        }
        if (start > limit) {
            text = kDataFlashTexts.tooBig;
            return false;
        }
    }
    if (setting.UseLDROMFile == 1) {
        CGangSourceFile file;
        if (!OpenFile(file, setting.LDROMFile, std::min(setting.CurrentChip.LdRomSize, kLDROMRoom),
                      kLDROMTexts, length, text)) {
            return false;
        }
    }
    return true;
}

// Opens and measures the file anew, since it may have changed after CheckFiles. The copy stays
// inside its area only because callers pass a limit that, added to offset, does not pass the end
// of that area.
bool CDialogWriterForQuadrixSonavel1::LoadFile(const std::string& path, DWORD offset, DWORD limit,
                                               const FileTexts& texts, DWORD& length, std::string& text) {
    CGangSourceFile file;
    uint64_t fileLength = 0;
    if (!OpenFile(file, path, limit, texts, fileLength, text)) {
        return false;
    }
    const auto size = static_cast<DWORD>(fileLength);
    // The file is read in pieces of at most 0xFFFF bytes: 98304 bytes take one piece of 65535 and
    // one of 32769.
    for (DWORD done = 0; done < size;) {
        const DWORD piece = std::min<DWORD>(size - done, kFileReadPiece);
        size_t read = 0;
        // A short read counts as a failure too, as the file then ended before its measured length.
        // It may leave no error text, so the log line is written only when there is one.
        if (!file.Read(m_image.data() + offset + done, piece, read) || read != piece) {
            if (!file.Error().empty()) {
                GetAppLogger()->LogAt("%s, %s", 1, __FILE__, __LINE__, kDownloadMethod, file.Error().c_str());
            }
            text = texts.readFail;
            return false;
        }
        done += piece;
    }
    // Set only when the whole file is in the image. The callers clear their length first, so a
    // failed load leaves 0 there.
    length = size;
    text = texts.success;
    return true;
}

bool CDialogWriterForQuadrixSonavel1::LoadAPROM(std::string& text) {
    // Cleared even when the row is off; otherwise the length of an earlier run would still count
    // in the DataFlash overlap test.
    m_dwAPROMLength = 0;
    if (g_GlobalSetting.UseFlashFile != 1) {
        return true;
    }
    // The smaller of chip and image area wins: a chip with 0x20000 bytes of APROM allows 0x20000,
    // one with 0x80000 only 0x40000, where the LDROM area begins.
    const DWORD limit = std::min(g_GlobalSetting.CurrentChip.ApRomSize, kAPROMRoom);
    return LoadFile(g_GlobalSetting.FlashFile, 0, limit, kAPROMTexts, m_dwAPROMLength, text);
}

DWORD CDialogWriterForQuadrixSonavel1::DataFlashStartAddress() const {
    switch (g_GlobalSetting.CurrentChip.SeriesEnum) {
    case 0x400001:
    case 0x500001:
        return g_K243Config.DataFlashAddress;
    case 0x600001:
        return g_K242Config.DataFlashAddress;
    default:
        // A start of 0 can never lie above the APROM's last byte, so for these series
        // DataFlashStartFits refuses a chosen DataFlash file.
        return 0;
    }
}

bool CDialogWriterForQuadrixSonavel1::DataFlashStartFits(DWORD apromLength, std::string& text) const {
    // A ticked row with no file has no data to overlap anything: the user is told what is
    // missing, not sent looking at the start address.
    if (g_GlobalSetting.DataFlashFile.empty()) {
        text = kNoDataFlashFile;
        return false;
    }
    // Unsigned on purpose: without an APROM file nothing lies above 0xFFFFFFFF, so a DataFlash
    // file is refused as overlapping.
    if (!(DataFlashStartAddress() > apromLength - 1)) {
        text = "DataFlash Start Address is overlapping with APROM Data!!!";
        return false;
    }
    return true;
}

// Relies on m_dwAPROMLength from LoadAPROM of the same run. The chip's start address is also the
// offset in the image, because the APROM area begins at 0.
bool CDialogWriterForQuadrixSonavel1::LoadDataFlash(std::string& text) {
    m_dwDataFlashLength = 0;
    if (g_GlobalSetting.UseDataFlashFile != 1) {
        return true;
    }
    if (!DataFlashStartFits(m_dwAPROMLength, text)) {
        return false;
    }
    const DWORD start = DataFlashStartAddress();
    // The image holds no more APROM space than its APROM area; the file must fit between its
    // start and the end of that area.
    const DWORD limit = std::min(g_GlobalSetting.CurrentChip.ApRomSize, kAPROMRoom);
    // Has to come before the subtraction below, which would wrap for a start past the area. A
    // start equal to the limit leaves no room, and LoadFile then refuses the file.
    if (start > limit) {
        text = kDataFlashTexts.tooBig;
        return false;
    }
    return LoadFile(g_GlobalSetting.DataFlashFile, start, limit - start, kDataFlashTexts, m_dwDataFlashLength,
                    text);
}

bool CDialogWriterForQuadrixSonavel1::LoadLDROM(std::string& text) {
    m_dwLDROMLength = 0;
    if (g_GlobalSetting.UseLDROMFile != 1) {
        return true;
    }
    const DWORD limit = std::min(g_GlobalSetting.CurrentChip.LdRomSize, kLDROMRoom);
    // The LDROM area runs from 0x40000 up to the information block at 0x60000, so at most 0x20000
    // bytes fit whatever the chip allows.
    return LoadFile(g_GlobalSetting.LDROMFile, kLDROMOffset, limit, kLDROMTexts, m_dwLDROMLength, text);
}

// Must run after the three loaders, whose lengths it writes. Fields that get no value here keep
// the 0xFF of the blank image.
bool CDialogWriterForQuadrixSonavel1::BuildInformationBlock(std::string& text) {
    const sGlobalSetting& setting = g_GlobalSetting;
    const sChipInfo& chip = setting.CurrentChip;
    const bool aprom = setting.UseFlashFile == 1;
    const bool dataFlash = setting.UseDataFlashFile == 1;
    const bool ldrom = setting.UseLDROMFile == 1;
    const bool spiFlash = setting.UseSPIFlashFile == 1;
    // The SPI flash file is not loaded into the image, so its length is measured here.
    // DownloadSteps uses the same value for its report.
    m_dwSPIFlashLength = spiFlash ? FileLengthOrZero(setting.SPIFlashFile) : 0;
    PutWord(m_image, kInfoOffset + 0x00, chip.ChipPID);
    PutWord(m_image, kInfoOffset + 0x04, m_spiFlash.dwSPIFlashID);
    PutWord(m_image, kInfoOffset + 0x08, aprom ? m_dwAPROMLength : 0);
    PutWord(m_image, kInfoOffset + 0x0C, dataFlash ? m_dwDataFlashLength : 0);
    PutWord(m_image, kInfoOffset + 0x10, ldrom ? m_dwLDROMLength : 0);
    PutWord(m_image, kInfoOffset + 0x14, chip.DefaultCfgSize);
    PutWord(m_image, kInfoOffset + 0x18, m_dwSPIFlashLength);
    // One bit for each ticked row, while 0x08 is set in every run: APROM with LDROM gives 0x01 +
    // 0x04 + 0x08 = 0x0D.
    const DWORD flags =
        (aprom ? 0x01u : 0) | (dataFlash ? 0x02u : 0) | (ldrom ? 0x04u : 0) | 0x08u | (spiFlash ? 0x10u : 0);
    PutWord(m_image, kInfoOffset + 0x1C, flags);
    // The first two series have a single configuration word, so the second word at 0x24 stays
    // 0xFFFFFFFF for them; the others fill both.
    switch (chip.SeriesEnum) {
    case 0x200001:
        PutWord(m_image, kInfoOffset + 0x20, g_K248B392Config.CONFIG);
        break;
    case 0x200002:
        PutWord(m_image, kInfoOffset + 0x20, g_K248Config.CONFIG);
        break;
    case 0x400001:
    case 0x500001:
        PutWord(m_image, kInfoOffset + 0x20, g_K243Config.CONFIG0);
        PutWord(m_image, kInfoOffset + 0x24, g_K243Config.CONFIG1);
        break;
    case 0x600001:
        PutWord(m_image, kInfoOffset + 0x20, g_K242Config.CONFIG0);
        PutWord(m_image, kInfoOffset + 0x24, g_K242Config.CONFIG1);
        break;
    default:
        break;
    }
    text = "Process Information Block Success!!!";
    return true;
}

void CDialogWriterForQuadrixSonavel1::OnUpload(std::string path) {
    m_frame.RequestUpload(std::move(path), m_bUploadSPIFlash1, m_UploadSizeEdit.GetValue(),
                          m_UploadStartEdit.GetValue());
}
