/*
 * Drives a gang programming box on USB: finds it among the SCSI drives, shows its identity on a
 * page, updates its firmware, and moves data between files and the box's SPI flashes. OpenDevice
 * keeps the handle of the box it found, and the transfers go through that handle, so a box has to
 * be opened before them. Firmware compares and flash file steps share one piece loop, RunPieces,
 * which differs by a pass description and by where the source bytes come from. The global Download
 * and Verify settings decide whether data reach the box and whether firmware is read back.
 */
#include "Links/CQuadrixGangCmd.h"

#include "Common/Strings/StringFormat.h"
#include "Links/CGangSourceFile.h"
#include "Links/CStoreTempFile.h"
#include "Platform/DeviceOwnerLock.h"
#include "Platform/SafeFileWriter.h"
#include "Platform/Sleep.h"
#include "Settings/ProgramHelpers.h"
#include "Settings/QuadrixConstants.h"
#include "Settings/sGlobalSetting.h"
#include "Sim/DeviceBus.h"

#include "Common/Log/GetAppLogger.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <utility>

namespace {

// The scan's buffer, sized as the storage descriptor buffer of a drive query.
constexpr size_t kDescriptorBufferSize = 551;

// Sub-commands travel in the second byte of the command block: SendFirmwareImage puts one in
// Cdb[1], and the reset block in UpdateFirmware holds one behind kReplyTag.
constexpr BYTE kSubReadSPIFlash1 = 0x30;
constexpr BYTE kSubWriteSPIFlash = 0x32;
constexpr BYTE kSubReadSPIFlash2 = 0x42;
constexpr BYTE kSubWriteFirmware = 0x36;
constexpr BYTE kSubReadFirmware = 0x37;
constexpr BYTE kSubResetBox = 0x38;
// The last six bytes of every box firmware image.
constexpr BYTE kFirmwareSignature[6] = {0x59, 0x16, 0x88, 0xA6, 0xE9, 0x77};
// The pause after a firmware write or read-back before the box is asked again.
constexpr DWORD kFirmwareSettleMs = 200;
// How long LockPage waits for the page's mutex before ChipReset gives up and reports another
// process.
constexpr auto kPageLockWait = std::chrono::milliseconds(2000);

// The size test comes first, so a text shorter than the prefix is no match. The comparison is
// bounded by the prefix length, so a longer text still matches and the prefix needs no terminating
// zero.
bool StartsWithNoCase(const std::string& text, std::string_view prefix) {
    return text.size() >= prefix.size() && strncasecmp(text.c_str(), prefix.data(), prefix.size()) == 0;
}

} // namespace

// Names a sub-command that changes SPI flash content. For every other code the result is null,
// also for the firmware write 0x36 and the reset 0x38, so a caller has to test it before using it
// as text.
const char* CQuadrixGangCmd::ChangingOp(BYTE subCommand) {
    switch (subCommand) {
    case 0x27:
        return "0x27 (erase SPI flash 1)";
    case 0x41:
        return "0x41 (erase SPI flash 2)";
    case 0x28:
        return "0x28 (erase SPI flash sector)";
    case kSubWriteSPIFlash:
        return "0x32 (write SPI flash 1)";
    case 0x43:
        return "0x43 (write SPI flash 2)";
    default:
        return nullptr;
    }
}

// The product string is what OpenDevice looks for at the start of a drive's product name, without
// regard to case, so it decides which boxes this class accepts.
CQuadrixGangCmd::CQuadrixGangCmd(const char* className, const char* productString)
    : CScsiDiskLink(className), m_pszClassProduct(productString) {}

CQuadrixGangCmd::~CQuadrixGangCmd() {
    GetAppLogger()->LogAt("%s::~%s", 5, __FILE__, __LINE__, m_pszClassName, m_pszClassName);
}

void CQuadrixGangCmd::CloseDevice() {
    CloseDrive();
}

// Takes the first USB drive whose vendor and product match and whose identity reply starts with
// the two expected bytes. An open box is closed first, so after a failure the earlier connection
// is gone too. kNoBox and a failed identity command are told apart in the result, and m_bBoxBusy
// separately records a matching box that could not be opened because it is in use.
int CQuadrixGangCmd::OpenDevice() {
    GetAppLogger()->LogAt("%s::OpenDevice", 5, __FILE__, __LINE__, m_pszClassName);
    CloseDevice();
    m_bBoxBusy = false;
    Block descriptor = Allocate(kDescriptorBufferSize);
    if (!descriptor) {
        Fail(FormatString("%s::OpenDevice, cannot allocate the %zu-byte scan buffer", m_pszClassName,
                          kDescriptorBufferSize));
        return kNoMemory;
    }
    int result = kNoBox;
    for (const platform::ScsiDeviceInfo& info : Bus().Enumerate()) {
        // Each drive starts from kNoBox, so the code returned after the loop belongs to the last
        // drive listed, not to an earlier one whose identity command failed.
        result = kNoBox;
        if (info.openError != 0) {
            GetAppLogger()->LogAt("%s::OpenDevice, %s", 1, __FILE__, __LINE__, m_pszClassName,
                                  info.errorText.c_str());
            continue;
        }
        if (!info.onUsb) {
            continue;
        }
        std::string error;
        std::unique_ptr<platform::IScsiDevice> device = Bus().Open(info, &error);
        if (!device) {
            GetAppLogger()->LogAt("%s::OpenDevice, %s", 1, __FILE__, __LINE__, m_pszClassName, error.c_str());
            // The drive names itself without being opened: another process holding one of our
            // boxes is told apart from there being none.
            m_bBoxBusy = m_bBoxBusy || (platform::IsDeviceBusyText(error) &&
                                        StartsWithNoCase(info.vendor, kGangBoxVendor) &&
                                        StartsWithNoCase(info.product, m_pszClassProduct));
            continue;
        }
        // The query writes straight into the members, also for drives that turn out to be foreign.
        // That is why they are cleared after a scan without a match.
        if (!QueryPropertyForDevice(device.get(), m_strProduct, m_strVendor, m_dwMaxTransferLength)) {
            continue;
        }
        if (!StartsWithNoCase(m_strVendor, kGangBoxVendor) ||
            !StartsWithNoCase(m_strProduct, m_pszClassProduct)) {
            continue;
        }
        BYTE* reply = descriptor.get();
        // The buffer is shared by all candidates. Without the clearing, the tag bytes of an
        // earlier drive's reply could be taken for the answer of this one.
        std::memset(reply, 0, 16);
        result = SendIdentityCommand(device.get(), reply);
        if (result == kSuccess && reply[0] == kReplyTag && reply[1] == kIdentityCommand) {
            std::memcpy(m_byReply, reply, sizeof(m_byReply));
            // Ownership moves to the member only here. A candidate turned down by one of the tests
            // above is released when its unique_ptr goes out of scope at the end of the turn.
            m_hDevice = std::move(device);
            GetAppLogger()->LogAt("%s::OpenDevice, %s connected", 5, __FILE__, __LINE__, m_pszClassName,
                                  info.path.c_str());
            return kSuccess;
        }
        // A box that answers the identity with the wrong bytes is not this class's box.
        if (result == kSuccess) {
            result = kNoBox;
        }
    }
    m_strProduct.clear();
    m_strVendor.clear();
    m_dwMaxTransferLength = 0;
    return result;
}

// Depends on the last scan, and is meant for after a failed OpenDevice: the busy flag can also be
// set when one matching box was in use and a later one was opened.
const char* CQuadrixGangCmd::OpenFailText() const {
    return m_bBoxBusy ? kWriterMutexBusyText.data() : "Open Device Fail!!!";
}

// Stays silent for a box held by another process, because the "no box" report would be untrue
// then; OpenFailText has the wording for that case.
void CQuadrixGangCmd::ReportOpenFailure(int opened) const {
    if (!m_bBoxBusy) {
        ReportNoBoxFound(opened);
    }
}

int CQuadrixGangCmd::SendIdentityCommand(platform::IScsiDevice* handle, BYTE* reply) {
    return SendScsiCommand16(handle, kIdentityCommand, reply);
}

// Sends the whole image as one Out transfer, unlike the piecewise flash writes. Null images and a
// length of 1 are refused here; a length of 0 is not, as WriteFirmware returns before calling with
// it.
int CQuadrixGangCmd::SendFirmwareImage(const BYTE* image, DWORD length) {
    m_sptd.Cdb[1] = kSubWriteFirmware;
    if (m_hDevice == nullptr || image == nullptr || length == 1) {
        Fail(FormatString("%s::WriteFirmware, the firmware image cannot be sent: %s", m_pszClassName,
                          m_hDevice == nullptr ? "no box is open"
                          : image == nullptr   ? "no image"
                                               : "an image of 1 byte cannot be moved"));
        return kBadArgument;
    }
    SetCdbArgument(m_sptd.Cdb, 0);
    m_sptd.DataIn = kDataOut;
    m_sptd.DataTransferLength = length;
    // The box only reads the image (Out requests leave the data as it is).
    m_sptd.DataBuffer = const_cast<BYTE*>(image);
    platform::ScsiResult result;
    const int code = Execute(*m_hDevice, m_sptd.Cdb, platform::ScsiDirection::Out, m_sptd.DataBuffer, length,
                             m_sptd.TimeOutValue, result);
    // The outcome is stored before the code is tested, so status, moved bytes and sense data are
    // in m_sptd after a failed transfer too. DataTransferLength now holds the bytes moved, so the
    // check below compares with the length parameter instead.
    m_sptd.ScsiStatus = result.scsiStatus;
    m_sptd.DataTransferLength = result.bytesMoved;
    std::memcpy(m_sptd.SenseBuf, result.sense.data(), sizeof(m_sptd.SenseBuf));
    if (code != kSuccess) {
        Fail(FormatString("%s::WriteFirmware, sub-command 0x36 with %u bytes failed: %s", m_pszClassName,
                          length, result.errorText.c_str()));
        return kRequestFailed;
    }
    // Half an image in the box is no update: the whole image goes in one transfer or it failed.
    if (result.bytesMoved != length) {
        Fail(FormatString("%s::WriteFirmware, sub-command 0x36 moved %u of %u bytes", m_pszClassName,
                          result.bytesMoved, length));
        return kRequestFailed;
    }
    return kSuccess;
}

// The callers declare their method string before this object, so it is destroyed after it and the
// text is still there when the destructor logs the end line. Keep that order.
CQuadrixGangCmd::MethodLog::MethodLog(const char* method) : m_method(method) {
    GetAppLogger()->LogAt("%s", 5, __FILE__, __LINE__, m_method);
}

// Being a destructor, it writes the end line on every return path, including the early failures.
CQuadrixGangCmd::MethodLog::~MethodLog() {
    GetAppLogger()->LogAt("%s, end", 5, __FILE__, __LINE__, m_method);
}

void CQuadrixGangCmd::LogFailure(const char* method) {
    GetAppLogger()->LogAt("%s", 1, __FILE__, __LINE__, method);
}

// Only the value 1 means on. The setting is read at each call and not kept, and RunPieces asks
// again for each piece of a pass that depends on it.
bool CQuadrixGangCmd::IsDownloadOn() {
    return g_GlobalSetting.Download == 1;
}

bool CQuadrixGangCmd::IsVerifyOn() {
    return g_GlobalSetting.Verify == 1;
}

BYTE CQuadrixGangCmd::StoreMiddleData() {
    return g_GlobalSetting.Store;
}

const std::string& CQuadrixGangCmd::StoreDataFolder() {
    return g_GlobalSetting.StoreDataFolder;
}

// The 64-bit types keep done * 100 from overflowing for lengths up to 4 GB. The division rounds
// down, so 999 of 1000 gives 99 and 100 appears only once everything is done. An empty total
// counts as finished, which also avoids dividing by zero.
int CQuadrixGangCmd::Percent(uint64_t done, uint64_t total) {
    return total == 0 ? 100 : static_cast<int>(done * 100 / total);
}

// Asks the open box for a flash ID and turns it into display text. After a failure the text is
// empty and the command's result code is passed on.
int CQuadrixGangCmd::ReadSPIFlashId(BYTE subCommand, std::string& text, const char* method) {
    // A text left from an earlier box must never pass for this one's.
    text.clear();
    BYTE reply[16] = {};
    const int result = SendScsiCommand16(m_hDevice.get(), subCommand, reply);
    if (result != kSuccess) {
        LogFailure(method);
        return result;
    }
    // 2 to the power of the size byte, computed so that every byte value gives a number.
    const double megabytes = std::ldexp(1.0, reply[4]) / 1024.0 / 1024.0;
    // Byte 4 serves both as part of the ID and as the size exponent. With 0x18 it is 2^24 =
    // 16777216 bytes, shown as "16.00 MByte"; 0x17 gives "8.00 MByte".
    text = FormatString("%.2X.%.2X.%.2X.%.2X, %.2f MByte", reply[2], reply[3], reply[4], reply[5], megabytes);
    return result;
}

// Scans for the box, shows the result and fills the page's device information, then closes the box
// again. So page.bConnected means that a box was found by this check, not that a handle is still
// open; a later step has to call OpenDevice itself.
void CQuadrixGangCmd::CheckConnection(const char* method) {
    MethodLog log(method);
    sGangPage& page = Page();
    page.SetStatusColor(sGangPage::kGreen);
    page.ReportStatus("Check Connection....", 1);
    const bool connected = OpenDevice() == kSuccess;
    AfterCheckScan();
    page.ShowStatus(connected ? "Connect" : "Disconnect", connected ? sGangPage::kGreen : sGangPage::kRed);
    page.bConnected = connected;
    page.ClearDeviceInfo();
    if (connected) {
        BYTE reply[16] = {};
        if (SendIdentityCommand(m_hDevice.get(), reply) == kSuccess) {
            page.dwFirmwareVersion =
                DWORD(reply[2]) << 24 | DWORD(reply[3]) << 16 | DWORD(reply[4]) << 8 | reply[5];
            page.strFirmwareVersion =
                FormatString("%.2X.%.2X.%.2X.%.2X", reply[2], reply[3], reply[4], reply[5]);
            GetAppLogger()->LogAt("%s, %s, %d %d %d %d", 3, __FILE__, __LINE__, method,
                                  page.strFirmwareVersion.c_str(), reply[2], reply[3], reply[4], reply[5]);
            page.strFirmwareLine = "Firmware Version: " + page.strFirmwareVersion;
        } else {
            LogFailure(method);
        }
        // Runs even when the identity command just failed; the page then has no version line but
        // can still get its ID lines.
        FillIdLines(page);
    } else if (page.pSecondBox != nullptr && page.pSecondBox->OpenDevice() == kSuccess) {
        page.ShowStatus("Current chip is not match with this board.", sGangPage::kRed);
        page.pSecondBox->CloseDevice();
    }
    CloseDevice();
    page.PostDeviceInfo();
}

// Sends the image first and then stores the copy, so a failed transfer writes no image data to the
// copy. With Download off only the copy is written. An empty image succeeds without sending
// anything or reporting 100 percent. On success the text is left untouched, and UpdateFirmware
// sets its own.
bool CQuadrixGangCmd::WriteFirmware(const BYTE* image, DWORD length, std::string& text) {
    const std::string method = std::string(m_pszClassName) + "::WriteFirmware";
    MethodLog log(method.c_str());
    sGangPage& page = Page();
    page.ReportStatus(FirmwareWriteStatus(), 1);
    page.ResetProgress();
    BusyScope busy(page);
    CStoreTempFile copy(StoreDataFolder(), FirmwareCopyName(), StoreMiddleData());
    if (length == 0) {
        return true;
    }
    // The null test stands before the Download test, so a missing image fails even when nothing
    // would be sent.
    if (image == nullptr || (IsDownloadOn() && SendFirmwareImage(image, length) != kSuccess)) {
        LogFailure(method.c_str());
        text = FirmwareWriteFailText();
        return false;
    }
    std::string copyError;
    if (copy.Write(image, length, copyError) != 1) {
        text = "Write Firmware File Fail!!!";
        return false;
    }
    page.ReportProgress(100);
    return true;
}

// Verifies by reading the firmware back in pieces and comparing each with the image in memory; no
// copy of the data read is stored. The text is set on every outcome. A null image is accepted only
// with length 0.
bool CQuadrixGangCmd::ReadFirmware(const BYTE* image, DWORD length, std::string& text) {
    const std::string method = std::string(m_pszClassName) + "::ReadFirmware";
    MethodLog log(method.c_str());
    StepScope step(Page(), FirmwareVerifyStatus());
    Block buffer = Allocate(kPieceSize);
    if (!buffer || (image == nullptr && length != 0)) {
        text = FormatString("%s, %s", method.c_str(),
                            buffer ? "no firmware image to compare" : "cannot allocate the read-back buffer");
        return false;
    }
    const PiecePass pass{.method = method.c_str(),
                         .subCommand = kSubReadFirmware,
                         .direction = kDataIn,
                         .boxFail = "Read Firmware Block Fail!!!",
                         .mismatch = "Firmware Block Verify Fail!!!"};
    if (!RunPiecePass(pass, std::span<const BYTE>(image, length), buffer.get(), nullptr, text)) {
        return false;
    }
    text = FirmwareVerifySuccessText();
    return true;
}

// Runs the complete firmware update for the page, under the page's mutex: check for a box, update,
// show the result. The lock lives in a local variable and so is held until the controls are
// enabled again.
void CQuadrixGangCmd::ChipReset() {
    const std::string method = std::string(m_pszClassName) + "::ChipReset";
    MethodLog log(method.c_str());
    sGangPage& page = Page();
    std::unique_ptr<platform::NamedMutex::ScopedLock> lock;
    // Tested before the controls are disabled, so this early return has none to enable again. The
    // pending flag is cleared on this path as well, or a refused update would stay marked as
    // pending.
    if (!LockPage(lock)) {
        page.bUpdatePending = false;
        page.ShowStatus("Already other process access", sGangPage::kRed);
        return;
    }
    page.EnableControls(false);
    RunBoxCheck();
    if (page.bConnected) {
        std::string text;
        const bool ok = UpdateFirmware(method.c_str(), text);
        CloseDevice();
        page.ShowStatus(text, ok ? sGangPage::kGreen : sGangPage::kRed);
        page.SetBusy(false);
    }
    page.bUpdatePending = false;
    page.EnableControls(true);
}

// Loads the file, cuts the image out of it and hands it to WriteFirmware. With Download on, the
// image is sent, compared if Verify is on, and the box is reset. With Download off, just the
// middle copy is handled and the box is neither compared nor reset. The text is filled for success
// and failure alike, and ChipReset shows it.
bool CQuadrixGangCmd::UpdateFirmware(const char* method, std::string& text) {
    sGangPage& page = Page();
    const std::string& path = page.strFirmwareFile;
    CGangSourceFile source;
    if (!source.Open(path)) {
        GetAppLogger()->LogAt("%s, %s", 1, __FILE__, __LINE__, method, source.Error().c_str());
        text = source.Missing() || source.NotRegular()
                   ? FormatString("Firmware file not found or of unknown size: %s", path.c_str())
                   : "Firmware file unreadable: " + source.Error();
        return false;
    }
    const uint64_t fileLength = source.Size();
    // Lengths are DWORD from here on. Without this limit the cast below would cut a file of 4 GB +
    // 10 bytes down to 10 bytes.
    if (fileLength > 0xFFFFFFFFu) {
        text = FormatString("Firmware file too large: %s", path.c_str());
        return false;
    }
    const DWORD length = static_cast<DWORD>(fileLength);
    Block file = Allocate(length);
    if (!file) {
        text = FormatString("Cannot allocate %u bytes for the firmware file %s", length, path.c_str());
        return false;
    }
    size_t read = 0;
    if (!source.Read(file.get(), length, read)) {
        text = "Firmware file unreadable: " + source.Error();
        return false;
    }
    // Catches a file that became shorter after its size was taken; the rest of the buffer would
    // otherwise be searched and sent as firmware.
    if (read != length) {
        text = FormatString("Firmware file %s ended after %zu of its %u bytes", path.c_str(), read, length);
        return false;
    }
    const BYTE* begin = file.get();
    const BYTE* end = begin + length;
    const BYTE* signature =
        std::search(begin, end, std::begin(kFirmwareSignature), std::end(kFirmwareSignature));
    if (signature == end) {
        text = "F/W file corrupted.";
        return false;
    }
    // The image ends with the first signature found, signature included, and bytes after it are
    // dropped. A signature at offset 131066 gives 131066 + 6 = 131072 bytes. The length is
    // therefore at least 6, and the empty and 1-byte cases of the write methods do not arise here.
    const DWORD imageLength = static_cast<DWORD>(signature - begin) + sizeof(kFirmwareSignature);
    // Opens the box again because the check may have closed it, as CheckConnection does. The
    // result is not tested here: with Download on, SendFirmwareImage refuses when no box is open,
    // and with Download off no box is needed for the write.
    OpenDevice();
    const bool written = WriteFirmware(begin, imageLength, text);
    // The pause comes before the result is looked at, so the box gets it after a failed write too.
    platform::ProtocolPause(kFirmwareSettleMs);
    if (!written) {
        return false;
    }
    // With Download off the box still has its former firmware, and comparing it with the new image
    // would say nothing about this run.
    if (IsVerifyOn() && !IsDownloadOn()) {
        text = "Firmware Update Process Success.";
        return true;
    }
    if (IsVerifyOn()) {
        const bool verified = ReadFirmware(begin, imageLength, text);
        if (!verified) {
            platform::ProtocolPause(kFirmwareSettleMs);
            return false;
        }
        // Shown now, because the text is replaced by the final message below.
        page.ReportStatus(text, 1);
        platform::ProtocolPause(kFirmwareSettleMs);
    }
    if (IsDownloadOn()) {
        // The box resets on this command: it goes once, whatever its reply.
        static constexpr BYTE kResetBlock[16] = {kReplyTag, kSubResetBox};
        // A failure is only logged and does not change the outcome: the image is already in the
        // box, and a box that is resetting may not answer.
        if (SendDirectOnce("ChipReset", kResetBlock, kDataIn, m_byReply, sizeof(m_byReply)) != kSuccess) {
            GetAppLogger()->LogAt("%s, %s", 1, __FILE__, __LINE__, method, m_strError.c_str());
        }
        // After the reset the box has to be found again before the page may treat it as connected.
        page.bConnected = false;
    }
    text = "Firmware Update Process Success.";
    return true;
}

// True means that the page may be used, either because it has no mutex (the lock then stays null)
// or because the mutex was obtained in time. Callers must go by the return value: after a timeout
// the pointer is set as well, but holds no lock. The mutex is held for as long as the caller keeps
// the object.
bool CQuadrixGangCmd::LockPage(std::unique_ptr<platform::NamedMutex::ScopedLock>& lock) {
    sGangPage& page = Page();
    if (page.pMutex == nullptr) {
        return true;
    }
    lock = std::make_unique<platform::NamedMutex::ScopedLock>(*page.pMutex, kPageLockWait);
    return static_cast<bool>(*lock);
}

CQuadrixGangCmd::StepScope::StepScope(sGangPage& page, std::string_view status) : m_page(page) {
    m_page.ReportStatus(status, 1);
    m_page.SetBusy(true);
    m_page.ResetProgress();
}

// The loop behind both RunPiecePass forms. A write takes the source, stores it in the copy and
// sends it; a read-back takes the source, reads the box, stores what it read and compares. The box
// buffer must hold a full piece for a read-back and may be null for a write. A false from a step
// fails the pass, with the reason in the text.
template <typename TakeSource>
bool CQuadrixGangCmd::RunPieces(const PiecePass& pass, DWORD length, BYTE* boxBuffer, CStoreTempFile* copy,
                                std::string& text, TakeSource&& takeSource) {
    const bool readBack = pass.direction == kDataIn;
    return ForEachPiece(length, pass.pieceSize, [&](DWORD offset, DWORD piece) {
        // With a start of 0x10000 and pieces of 0x8000, the second piece has offset 0x8000 and
        // goes to address 0x18000.
        const DWORD address = pass.start + offset;
        // Fetched for a read-back too, as the expected data, and exactly once per piece: a file
        // source moves on with each call.
        const BYTE* source = takeSource(offset, piece);
        if (source == nullptr) {
            return false;
        }
        std::string copyError;
        if (!readBack) {
            // The copy comes before the box, so it has the piece when Download is off or when the
            // transfer then fails.
            if (copy != nullptr && copy->Write(source, piece, copyError) != 1) {
                text = pass.copyFail != nullptr ? pass.copyFail : copyError;
                return false;
            }
            if (pass.sendOnlyWithDownload && !IsDownloadOn()) {
                return true;
            }
            // An Out transfer only reads the data.
            if (SendScsiDataDirect(m_hDevice.get(), pass.subCommand, kDataOut, const_cast<BYTE*>(source),
                                   piece, address) != kSuccess) {
                LogFailure(pass.method);
                // boxFail is used as a format string with the address and the piece size, in this
                // order. Texts without placeholders simply ignore both; a literal percent sign in
                // one must be doubled.
                text = FormatString(pass.boxFail, address, piece);
                return false;
            }
            return true;
        }
        if (SendScsiDataDirect(m_hDevice.get(), pass.subCommand, kDataIn, boxBuffer, piece, address) !=
            kSuccess) {
            LogFailure(pass.method);
            text = FormatString(pass.boxFail, address, piece);
            return false;
        }
        // Stored before the comparison, so after a mismatch the copy also has the piece that
        // differs.
        if (copy != nullptr && copy->Write(boxBuffer, piece, copyError) != 1) {
            text = pass.copyFail != nullptr ? pass.copyFail : copyError;
            return false;
        }
        if (std::memcmp(source, boxBuffer, piece) != 0) {
            text = FormatString(pass.mismatch, address, piece);
            return false;
        }
        return true;
    });
}

// Takes the expected or outgoing bytes from the file in sequence and ignores the offset, so the
// file must stand at the first byte of the pass when this is called.
bool CQuadrixGangCmd::RunPiecePass(const PiecePass& pass, CGangSourceFile& file, DWORD length,
                                   BYTE* boxBuffer, CStoreTempFile* copy, std::string& text) {
    return RunPieces(pass, length, boxBuffer, copy, text, [&](DWORD, DWORD piece) -> const BYTE* {
        size_t read = 0;
        const BYTE* source = nullptr;
        if (!file.ReadPiece(piece, source, read)) {
            text = pass.readFail;
            return nullptr;
        }
        // The file ended before the announced length. A pass may have its own text for this;
        // otherwise it shares the one for a failed read.
        if (read != piece) {
            text = pass.readShort != nullptr ? pass.readShort : pass.readFail;
            return nullptr;
        }
        return source;
    });
}

// Uses the image in place without copying it, so it must stay alive during the pass. Its size has
// to fit a DWORD, which it does for ReadFirmware, as that builds the span from one.
bool CQuadrixGangCmd::RunPiecePass(const PiecePass& pass, std::span<const BYTE> image, BYTE* boxBuffer,
                                   CStoreTempFile* copy, std::string& text) {
    return RunPieces(pass, static_cast<DWORD>(image.size()), boxBuffer, copy, text,
                     [&](DWORD offset, DWORD) { return image.data() + offset; });
}

// Runs one pass between a whole file and the box, for writing or for reading back, as the step
// describes. It checks the file and its size before it touches the page or the box. True with an
// empty text means that the data went no further than the optional copy.
bool CQuadrixGangCmd::RunSPIFlashFileStep(const SPIFlashFileStep& step, std::string_view path,
                                          std::optional<DWORD> capacity, std::string& text) {
    const PiecePass& pass = step.pass;
    CGangSourceFile file;
    if (!file.Open(path)) {
        GetAppLogger()->LogAt("%s, %s", 1, __FILE__, __LINE__, pass.method, file.Error().c_str());
        // Something that is not a regular file has no length a step could trust.
        text = file.Missing()      ? "SPIFlash File is not exist!!!"
               : file.NotRegular() ? "SPIFlash File Size is unknown!!!"
                                   : "Open SPIFlash File fail!!!";
        return false;
    }
    const uint64_t fileLength = file.Size();
    // A file that exactly fills the flash is accepted: with a capacity of 0x1000000, a file of
    // 0x1000000 bytes passes and one byte more is refused.
    if (capacity && fileLength > *capacity) {
        text = "SPIFlash File Size is too big!!!";
        return false;
    }
    // Without a capacity, a length past what a transfer can address is as good as unknown.
    if (fileLength > 0xFFFFFFFFu) {
        text = "SPIFlash File Size is unknown!!!";
        return false;
    }
    const auto length = static_cast<DWORD>(fileLength);
    std::optional<CStoreTempFile> copy;
    if (step.copyName != nullptr) {
        copy.emplace(StoreDataFolder(), step.copyName, StoreMiddleData());
    }
    sGangPage& page = Page();
    const bool readBack = pass.direction == kDataIn;
    // With Download off a write only goes to the capture: the step says nothing of programming.
    const bool unsent = !readBack && pass.sendOnlyWithDownload && !IsDownloadOn();
    // Optional, so that a write that sends nothing leaves the page's status, busy state and
    // progress alone. It is declared out here to last until the step returns.
    std::optional<StepScope> scope;
    if (!unsent) {
        scope.emplace(page, step.status);
    }
    // Only a read-back needs a place for the box's data; a write sends from the file's own buffer.
    Block boxBuffer = readBack ? Allocate(pass.pieceSize) : Block();
    if (readBack && !boxBuffer) {
        text = FormatString("%s, cannot allocate the %u-byte data buffer", pass.method, pass.pieceSize);
        return false;
    }
    if (!RunPiecePass(pass, file, length, boxBuffer.get(), copy ? &*copy : nullptr, text)) {
        return false;
    }
    // An empty file has no pieces to bring the progress forward, so the 100 that Percent gives for
    // a total of 0 is reported here if the step wants it.
    if (length == 0 && step.reportEmptyAsDone) {
        page.ReportProgress(Percent(0, 0));
    }
    text = unsent ? "" : step.success;
    return true;
}

// Describes programming SPI flash 1 from a file. A null copyName means no copy, and no capacity
// leaves only the 32-bit length limit. The pass has no mismatch text, as only a read-back
// compares.
bool CQuadrixGangCmd::WriteSPIFlashFile(const char* method, std::string_view path,
                                        std::optional<DWORD> capacity, const char* copyName,
                                        bool reportEmptyAsDone, std::string& text) {
    const SPIFlashFileStep step{.pass = {.method = method,
                                         .subCommand = kSubWriteSPIFlash,
                                         .direction = kDataOut,
                                         .sendOnlyWithDownload = true,
                                         .readFail = "SPIFlash Data ReadFile Fail!!!",
                                         .copyFail = "SPIFlash Data Write Middle File Fail!!!",
                                         .boxFail = "SPIFlash Programming Fail!!!"},
                                .status = "SPIFlash Programming...",
                                .copyName = copyName,
                                .success = "SPIFlash Programming Success!!!",
                                .reportEmptyAsDone = reportEmptyAsDone};
    return RunSPIFlashFileStep(step, path, capacity, text);
}

// Reads a range of one SPI flash into a file. It neither opens nor closes the box, so the caller
// must have it open. The requests that cannot work are refused before the page is marked busy.
bool CQuadrixGangCmd::UploadToFile(const char* method, const std::string& path, std::string& text) {
    sGangPage& page = Page();
    const bool flash1 = page.bUploadSPIFlash1;
    const bool flash2 = page.bUploadSPIFlash2;
    // Both flashes into one file would leave only flash 2's data in it.
    if (flash1 && flash2) {
        text = FormatString("Upload to %s refused: SPIFlash1 and SPIFlash2 are both selected", path.c_str());
        return false;
    }
    // Nothing to read: an empty file would pass for the flash's content.
    if (page.dwUploadLength == 0) {
        text = FormatString("Upload to %s refused: the upload size is 0", path.c_str());
        return false;
    }
    // The data go to a temporary file that replaces the target only when the whole upload worked.
    platform::SafeFileWriter file(path);
    // With no flash selected the writer is not opened at all, so its error text is empty and there
    // is nothing to log; the user gets the same message as for a file that cannot be created.
    if ((!flash1 && !flash2) || !file.Open()) {
        if (!file.Error().empty()) {
            GetAppLogger()->LogAt("%s, %s", 1, __FILE__, __LINE__, method, file.Error().c_str());
        }
        text = FormatString("Create File to %s Fail!!!", path.c_str());
        return false;
    }
    StepScope step(page, "Upload data to file");
    Block buffer = Allocate(kPieceSize);
    if (!buffer) {
        text = FormatString("%s, cannot allocate the %u-byte data buffer", method, kPieceSize);
        return false;
    }
    const bool uploaded = ForEachPiece(page.dwUploadLength, kPieceSize, [&](DWORD offset, DWORD piece) {
        const DWORD address = page.dwUploadStart + offset;
        // Exactly one of the two flags is set by now, so each piece is read once and the buffer
        // holds that flash's data.
        if (flash1 && SendScsiDataDirect(GetHandle(), kSubReadSPIFlash1, kDataIn, buffer.get(), piece,
                                         address) != kSuccess) {
            LogFailure(method);
            text = "SPIFlash1 Read Fail!!!";
            return false;
        }
        if (flash2 && SendScsiDataDirect(GetHandle(), kSubReadSPIFlash2, kDataIn, buffer.get(), piece,
                                         address) != kSuccess) {
            LogFailure(method);
            text = "SPIFlash2 Read Fail!!!";
            return false;
        }
        // Writes the piece's length, not the buffer's: the last piece can be shorter, and the
        // bytes behind it are left from the piece before.
        if (!file.Write(std::string_view(reinterpret_cast<const char*>(buffer.get()), piece))) {
            text = "Flash Write Middle File Fail!!!";
            return false;
        }
        return true;
    });
    if (!uploaded) {
        return false;
    }
    // The target changes only here. The returns above leave without a commit, so a file already at
    // the path keeps its content.
    if (!file.Commit()) {
        GetAppLogger()->LogAt("%s, %s", 1, __FILE__, __LINE__, method, file.Error().c_str());
        text = "Flash Write Middle File Fail!!!";
        return false;
    }
    text = FormatString("Store File to %s Success!!!", CGangSourceFile::NamePart(path).c_str());
    return true;
}
