/*
 * Drives an emulator box by turning each operation into one vendor command and judging the short
 * answer that comes back. Small commands go through Control or ControlBytes, which copy the shared
 * reply buffer under the transport's lock, and ExpectPair or a direct byte test then throws
 * CUsbMscExcp on a mismatch. Larger blocks move directly through ExecuteTransfer, in most cases
 * after a range check and, for RAM, SFR and code reads, with an echo read behind them. Init must
 * run before the firmware file methods, because it fills in the firmware path they use. The flash
 * page writer gets its read, write and erase operations from here, so its traffic takes the same
 * route.
 */
#include "IceCmd/CUsbMscIceK210.h"

#include "Common/FileIO/PathHelpers.h"
#include "Common/Log/GetAppLogger.h"
#include "Common/Log/ZoLogSupport.h"
#include "Platform/PrivateProfile.h"
#include "Platform/Sleep.h"
#include "Platform/WholeFile.h"
#include "Platform/WriteFolder.h"
#include "Transport/CUsbMscExcp.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr const char* kSection = "K210";
// Low half of the bad-reply codes; the high half tells which operation failed, so ExitIceMode
// throws 0x250B371D.
constexpr DWORD kBadReply = 0x371D;

// Each byte is widened before its shift, so a top byte of 0x80 or more does not run into the sign
// bit of an int.
DWORD LittleEndian(const BYTE* bytes) {
    return DWORD{bytes[0]} | DWORD{bytes[1]} << 8 | DWORD{bytes[2]} << 16 | DWORD{bytes[3]} << 24;
}

// Firmware versions use this order, in the box's reply and in the file alike: 01 02 03 04 gives
// 0x01020304.
DWORD BigEndian(const BYTE* bytes) {
    return DWORD{bytes[0]} << 24 | DWORD{bytes[1]} << 16 | DWORD{bytes[2]} << 8 | bytes[3];
}

// Breakpoint addresses travel high byte first, unlike the parameter word that SetParameterWord
// lays out.
void PutBigEndian(BYTE* out, DWORD value) {
    out[0] = static_cast<BYTE>(value >> 24);
    out[1] = static_cast<BYTE>(value >> 16);
    out[2] = static_cast<BYTE>(value >> 8);
    out[3] = static_cast<BYTE>(value);
}

// Ranges are checked without wrapping round.
bool InRange(DWORD start, DWORD length, DWORD limit) {
    // The sum is made in 64 bits: start 0xFFFFFFFF with length 2 would wrap to 1 in 32 bits and
    // pass. The limit is exclusive, and a zero length is refused.
    return length > 0 && uint64_t{start} + length <= limit;
}

bool IsRooted(const std::string& path) {
    return !path.empty() && (path[0] == '/' || path[0] == '\\');
}

} // namespace

// An empty moduleFolder selects the driver's own folder. A null or empty settingsFile leaves
// m_settingsPath empty, which Init later reports by throwing.
CUsbMscIceK210::CUsbMscIceK210(C_ItemProperty* settings, const char* settingsFile, std::string moduleFolder)
    : m_moduleFolder(moduleFolder.empty() ? std::string(GetModuleDirectory(1).c_str())
                                          : std::move(moduleFolder)),
      m_flashWriter(settings) {
    // Init appends "ZoLog.ini" directly to this string, so it has to end in a separator.
    if (m_moduleFolder.back() != '/') {
        m_moduleFolder += '/';
    }
    if (settingsFile != nullptr && *settingsFile != '\0') {
        m_settingsPath = CombinePath(m_moduleFolder.c_str(), settingsFile).c_str();
    }
    m_errorTextPath = CombinePath(m_moduleFolder.c_str(), "Diag\\ErrCodeStr.ini").c_str();
    SetTimeoutSeconds(kTimeoutSeconds);
    // The lambdas hold this object's address and call its public flash methods, so the writer's
    // transfers get the same range checks and fast download bit as direct calls. They are valid
    // only while this object stays where it is.
    m_flashWriter.Bind(
        [this](BYTE* data, DWORD length, DWORD address) { FlashUpload(data, length, address); },
        [this](BYTE* data, DWORD length, DWORD address) { FlashDownload(data, length, address); },
        [this](DWORD address) { PageErase(address); });
}

CUsbMscIceK210::~CUsbMscIceK210() = default;

// Places the word in command bytes 2 to 5, low byte first. RamDownload of 0x5A to address 0x0123
// builds 0x005A0123, which is laid out as 23 01 5A 00.
void CUsbMscIceK210::SetParameterWord(DWORD word) {
    m_cdb[2] = static_cast<BYTE>(word);
    m_cdb[3] = static_cast<BYTE>(word >> 8);
    m_cdb[4] = static_cast<BYTE>(word >> 16);
    m_cdb[5] = static_cast<BYTE>(word >> 24);
}

// Without a settings path nothing is read and the call throws; a settings file that merely lacks
// the keys gives the defaults instead.
void CUsbMscIceK210::Init() {
    if (m_settingsPath.empty()) {
        throw CUsbMscExcp(0x2501007B, "CUsbMscIceK210::Init");
    }
    char path[261] = {};
    GetPrivateProfileStringA(kSection, "UsbFwPath", "", path, sizeof(path), m_settingsPath.c_str());
    m_firmwarePath = path;
    // A relative path is taken from the module folder. An empty one must stay empty, since that is
    // how GetFwFileVersion and DownloadFirmware recognise that no file is configured.
    if (!m_firmwarePath.empty() && !IsRooted(m_firmwarePath)) {
        m_firmwarePath = CombinePath(m_moduleFolder.c_str(), m_firmwarePath.c_str()).c_str();
    }
    // Fast download is on unless the key sets it to 0.
    m_fastDownload =
        static_cast<int>(GetPrivateProfileIntA(kSection, "FastDownload", 1, m_settingsPath.c_str()));

    const std::string zoLog = m_moduleFolder + "ZoLog.ini";
    const std::string module = zolog::ModuleName();
    if (GetPrivateProfileIntA(module.c_str(), "IceLog", 0, zoLog.c_str()) != 0) {
        // Beside the driver, or in the user's state folder when the driver's folder is read-only.
        const std::string logPath =
            platform::WritePath(m_moduleFolder, "ICELog.txt", platform::WrittenFileKind::State);
        // The log starts afresh on each Init. The result is ignored because there may be no
        // earlier log to remove.
        std::remove(logPath.c_str());
        Logger().SetLogPath(logPath);
    }
    // The dump flag and the delay are set even when IceLog is off; only the log path depends on
    // that key.
    Logger().SetDumpFlag(GetPrivateProfileIntA(module.c_str(), "IceLogBin", 0, zoLog.c_str()) != 0);
    Logger().SetDelay(static_cast<int>(GetPrivateProfileIntA(module.c_str(), "Delay", 10, zoLog.c_str())));
}

DWORD CUsbMscIceK210::FindIce(const char* product) {
    return EnumDevice(product != nullptr ? product : kProduct, kVendor, kRemovableOrCdRom);
}

// The lock spans clearing, transfer and copy, so the returned bytes belong to this command.
// Clearing first keeps an earlier answer from passing a check when fewer bytes arrive. The length
// must not exceed the 8 bytes of m_reply; the callers ask for 6 at most.
CUsbMscIceK210::Reply CUsbMscIceK210::Control(BYTE code, DWORD length, DWORD word) {
    auto unit = LockUnit();
    std::memset(m_reply, 0, sizeof(m_reply));
    ExecuteTransfer(code, kDataIn, m_reply, length, word);
    Reply reply;
    std::memcpy(reply.data(), m_reply, reply.size());
    return reply;
}

// For commands whose parameters are a byte string instead of one 32-bit word. The answer is always
// requested as 2 bytes, enough for ExpectPair.
CUsbMscIceK210::Reply CUsbMscIceK210::ControlBytes(BYTE code, const BYTE* parameters, DWORD count) {
    auto unit = LockUnit();
    std::memset(m_reply, 0, sizeof(m_reply));
    ExecuteCommand(code, kDataIn, m_reply, 2, parameters, count);
    Reply reply;
    std::memcpy(reply.data(), m_reply, reply.size());
    return reply;
}

// Callers either give a specific code and no text, or code 0 with a method name and message; null
// texts become empty strings.
void CUsbMscIceK210::ExpectPair(const Reply& reply, BYTE first, BYTE second, DWORD code, const char* name,
                                const char* message) {
    if (reply[0] != first || reply[1] != second) {
        throw CUsbMscExcp(code, name != nullptr ? name : "", message != nullptr ? message : "");
    }
}

// The first expected byte is the command code plus 0x10, here 0xAF giving 0xBF, followed by 0x06.
// Most control commands here answer in this way.
void CUsbMscIceK210::ExitIceMode() {
    ExpectPair(Control(kExitIce, 2), 0xBF, 0x06, 0x250B0000 | kBadReply);
}

// The two ID bytes come first, high byte leading, and the acknowledgement is last: 12 34 BB
// returns 0x1234.
WORD CUsbMscIceK210::ReadId() {
    const Reply reply = Control(kReadId, 3);
    if (reply[2] != 0xBB) {
        throw CUsbMscExcp(0x250C0000 | kBadReply);
    }
    return static_cast<WORD>(reply[0] << 8 | reply[1]);
}

// Bytes 0 to 3 are the version and byte 4 the board ID. boardId is written only after the closing
// 0x06 has been checked, so a throw leaves the caller's value alone.
DWORD CUsbMscIceK210::ReadVersion(BYTE& boardId) {
    const Reply reply = Control(kReadVersion, 6);
    if (reply[5] != 0x06) {
        throw CUsbMscExcp(0x25050000 | kBadReply);
    }
    boardId = reply[4];
    return BigEndian(reply.data());
}

// The value is remembered before it is sent, so LastIceOnline reports the last one attempted even
// if the box refuses it. In this reply the code plus 0x10 stands second, after 0x5A.
void CUsbMscIceK210::IceOnline(DWORD value) {
    m_lastIceOnline = value;
    ExpectPair(Control(kIceOnline, 2, value), 0x5A, 0xBD, 0x250D0000 | kBadReply);
}

void CUsbMscIceK210::ChipRamConfiguration(const BYTE bytes[2]) {
    ExpectPair(ControlBytes(kRamConfig, bytes, 2), 0xD2, 0x06, 0x250E0000 | kBadReply);
}

void CUsbMscIceK210::ChipRomConfiguration(const BYTE bytes[9]) {
    ExpectPair(ControlBytes(kRomConfig, bytes, 9), 0xD3, 0x06, 0x250F0000 | kBadReply);
}

// The status byte comes before the usual acknowledgement pair, so the check looks at bytes 1 and
// 2.
BYTE CUsbMscIceK210::ReadStatus() {
    const Reply reply = Control(kReadStatus, 3);
    if (reply[1] != 0xB2 || reply[2] != 0x06) {
        throw CUsbMscExcp(0x25100000 | kBadReply);
    }
    return reply[0];
}

// Sends the same command as ReadStatus but leaves the judgement to the caller. A good reply
// carries 0xB2 in the high byte, so status 0x01 reads as 0xB201.
WORD CUsbMscIceK210::ReadRawStatus() {
    const Reply reply = Control(kReadStatus, 3);
    return static_cast<WORD>(reply[0] | reply[1] << 8);
}

void CUsbMscIceK210::ProgramReset() {
    ExpectPair(Control(kProgramReset, 2), 0xB7, 0x06, 0x25120000 | kBadReply);
}

void CUsbMscIceK210::StepRun() {
    ExpectPair(Control(kStepRun, 2), 0xB6, 0x06, 0x25130000 | kBadReply);
}

void CUsbMscIceK210::StopRun() {
    ExpectPair(Control(kStopRun, 2), 0xB8, 0x06, 0x25140000 | kBadReply);
}

void CUsbMscIceK210::FreeRun() {
    ExpectPair(Control(kFreeRun, 2), 0xB5, 0x06, 0x25150000 | kBadReply);
}

// Failures from here through the breakpoint setters carry code 0, so callers must tell them apart
// by name and message.
void CUsbMscIceK210::BreakRun() {
    ExpectPair(Control(kBreakRun, 2), 0xB9, 0x06, 0, "CUsbMscIceK210::BreakRun", "Break run command fail!");
}

void CUsbMscIceK210::ClearTBuf() {
    ExpectPair(Control(kClearTraceBuffer, 2), 0xD6, 0x06, 0, "CUsbMscIceK210::ClearTBuf",
               "Fail to clear trace buffer!");
}

// The mask goes low byte first, while the breakpoint addresses below go high byte first.
void CUsbMscIceK210::EnableHWBreakPoint(WORD mask) {
    const BYTE parameters[2] = {static_cast<BYTE>(mask), static_cast<BYTE>(mask >> 8)};
    ExpectPair(ControlBytes(kBreakpointEnable, parameters, 2), 0xD5, 0x06, 0,
               "CUsbMscIceK210::EnableHWBreakPoint", "Fail to set address HW Break Point!");
}

// The three breakpoint setters share one command code and one expected reply. They all start with
// the index and a big-endian address and differ in what follows: nothing here, one count byte, or
// three bytes.
void CUsbMscIceK210::SetAddressHWBreakPoint(BYTE index, DWORD address) {
    BYTE parameters[5] = {index};
    PutBigEndian(parameters + 1, address);
    ExpectPair(ControlBytes(kSetBreakpoint, parameters, 5), 0xD4, 0x06, 0,
               "CUsbMscIceK210::SetAddressHWBreakPoint", "Fail to set address HW Break Point!");
}

void CUsbMscIceK210::SetMultiTimeHWBreakPoint(BYTE index, DWORD address, BYTE count) {
    BYTE parameters[6] = {index};
    PutBigEndian(parameters + 1, address);
    parameters[5] = count;
    ExpectPair(ControlBytes(kSetBreakpoint, parameters, 6), 0xD4, 0x06, 0,
               "CUsbMscIceK210::SetMultiTimeHWBreakPoint", "Fail to set multi-time HW Break Point!");
}

void CUsbMscIceK210::SetSingleTimeHWBreakPoint(BYTE index, DWORD address, BYTE b1, BYTE b2, BYTE b3) {
    BYTE parameters[8] = {index};
    PutBigEndian(parameters + 1, address);
    parameters[5] = b1;
    parameters[6] = b2;
    parameters[7] = b3;
    ExpectPair(ControlBytes(kSetBreakpoint, parameters, 8), 0xD4, 0x06, 0,
               "CUsbMscIceK210::SetSingleTimeHWBreakPoint", "Fail to set single time HW Break Point!");
}

// Chip erase, bypass and the SPI ID all throw 0x2519371D on a bad reply, so the code alone does
// not show which of them failed.
void CUsbMscIceK210::ChipErase() {
    ExpectPair(Control(kChipErase, 2), 0xDF, 0x06, 0x25190000 | kBadReply);
}

void CUsbMscIceK210::SetSpi0BypassMode() {
    ExpectPair(Control(kBypass, 2), 0xD9, 0x06, 0x25190000 | kBadReply);
}

// The acknowledgement leads here, with 0x06 and the command code itself, and the ID fills bytes 2
// to 5, low byte first.
DWORD CUsbMscIceK210::GetSpiId() {
    const Reply reply = Control(kSpiId, 6);
    if (reply[0] != 0x06 || reply[1] != kSpiId) {
        throw CUsbMscExcp(0x25190000 | kBadReply);
    }
    return LittleEndian(reply.data() + 2);
}

// The reset, clock and single-byte RAM and SFR writes share the code 0x251F371D for a bad reply.
void CUsbMscIceK210::SetReset(DWORD value) {
    ExpectPair(Control(kSetReset, 2, value), 0xBE, 0x06, 0x251F0000 | kBadReply);
}

void CUsbMscIceK210::SetIsck(DWORD value) {
    ExpectPair(Control(kSetIsck, 2, value), 0xD8, 0x06, 0x251F0000 | kBadReply);
}

void CUsbMscIceK210::SetIsck1(DWORD value) {
    ExpectPair(Control(kSetIsck1, 2, value), 0xD7, 0x06, 0x251F0000 | kBadReply);
}

// The value rides in bits 16 to 23 above the address, so the bound also keeps address bits from
// running into it.
void CUsbMscIceK210::RamDownload(DWORD address, BYTE value) {
    if (address >= kRamSize) {
        throw CUsbMscExcp(0x251E0057);
    }
    ExpectPair(Control(kRamDownload, 2, address | DWORD{value} << 16), 0xB0, 0x06, 0x251F0000 | kBadReply);
}

// With check false the reply is still read but not compared; an exception from the transfer itself
// still reaches the caller.
void CUsbMscIceK210::SfrDownload(DWORD address, BYTE value, bool check) {
    if (address >= kSfrSize) {
        throw CUsbMscExcp(0x251E0057);
    }
    const Reply reply = Control(kSfrDownload, 2, address | DWORD{value} << 16);
    if (check) {
        ExpectPair(reply, 0xB3, 0x06, 0x251F0000 | kBadReply);
    }
}

// The data arrives first and is judged afterwards, so destination may already be overwritten when
// this throws. The echo must name the command just sent: 0xA1 is answered by 0xB1 and 0xDB.
void CUsbMscIceK210::UploadWithEcho(BYTE code, DWORD address, BYTE* destination, DWORD length,
                                    DWORD badEcho) {
    // Control takes this lock again inside, so LockUnit has to allow nesting on one thread.
    auto unit = LockUnit();
    ExecuteTransfer(code, kDataIn, destination, length, address);
    ExpectPair(Control(kReadEcho, 2), static_cast<BYTE>(code + 0x10), 0xDB, badEcho);
}

void CUsbMscIceK210::SmallUpload(BYTE code, DWORD limit, DWORD address, BYTE* destination, DWORD length) {
    if (destination == nullptr || !InRange(address, length, limit)) {
        throw CUsbMscExcp(0x251C0057);
    }
    if (length != 1) {
        UploadWithEcho(code, address, destination, length, 0x251D0000 | kBadReply);
        return;
    }
    // The transport moves no single byte: read the pair that holds it, within the bound.
    BYTE pair[2] = {};
    // The last byte has no neighbour above it. With limit 0xF00, address 0xEFF reads 0xEFE and
    // 0xEFF and keeps the second byte; address 0x10 reads 0x10 and 0x11 and keeps the first.
    const bool last = address + 1 == limit;
    UploadWithEcho(code, last ? address - 1 : address, pair, 2, 0x251D0000 | kBadReply);
    *destination = pair[last ? 1 : 0];
}

void CUsbMscIceK210::RamUpload(DWORD address, BYTE* destination, DWORD length) {
    SmallUpload(kRamUpload, kRamSize, address, destination, length);
}

void CUsbMscIceK210::SfrUpload(DWORD address, BYTE* destination, DWORD length) {
    SmallUpload(kSfrUpload, kSfrSize, address, destination, length);
}

// Unlike FlashUpload, which covers the same address range, this read is confirmed by an echo.
void CUsbMscIceK210::CodeRead(DWORD address, BYTE* destination, DWORD length) {
    if (destination == nullptr || !InRange(address, length, kCodeFlashEnd)) {
        throw CUsbMscExcp(0x251A0057);
    }
    UploadWithEcho(kCodeRead, address, destination, length, 0x251B0000 | kBadReply);
}

// The fast download flag travels inside the address word. Bit 0x800000 lies above the highest
// address the range check admits, so it cannot clash: 0x1000 is sent as 0x801000.
void CUsbMscIceK210::FlashDownload(const BYTE* data, DWORD length, DWORD address) {
    if (data == nullptr || !InRange(address, length, kCodeFlashEnd)) {
        throw CUsbMscExcp(0x25180057);
    }
    // The transport only reads an out buffer.
    ExecuteTransfer(kFlashDownload, kDataOut, const_cast<BYTE*>(data), length,
                    m_fastDownload != 0 ? address | kFastDownloadBit : address);
}

void CUsbMscIceK210::FlashUpload(BYTE* destination, DWORD length, DWORD address) {
    if (destination == nullptr || !InRange(address, length, kCodeFlashEnd)) {
        throw CUsbMscExcp(0x25180057);
    }
    ExecuteTransfer(kFlashUpload, kDataIn, destination, length, address);
}

// The two reply bytes are read but not compared. A page that did not erase shows up in the flash
// writer's blank check, when that is enabled, or in its verify read.
void CUsbMscIceK210::PageErase(DWORD address) {
    Control(kPageErase, 2, address);
}

// Address and length go to the transport as given, so the caller must keep both the range and the
// buffer valid.
void CUsbMscIceK210::SpiFlashRead(BYTE* destination, DWORD length, DWORD address) {
    ExecuteTransfer(kSpiFlashRead, kDataIn, destination, length, address, true);
}

void CUsbMscIceK210::SpiFlashWrite(const BYTE* data, DWORD length, DWORD address) {
    ExecuteTransfer(kSpiFlashWrite, kDataOut, const_cast<BYTE*>(data), length, address, true);
}

// The offset counts from the start of the box's firmware buffer, and the block must end within its
// 0xF000 bytes.
void CUsbMscIceK210::FirmwareBufferWrite(DWORD offset, const BYTE* data, DWORD length) {
    if (data == nullptr || !InRange(offset, length, kFirmwareBufferSize)) {
        throw CUsbMscExcp(0x25060057);
    }
    ExecuteTransfer(kFirmwareWrite, kDataOut, const_cast<BYTE*>(data), length, offset);
}

void CUsbMscIceK210::FirmwareBufferRead(DWORD offset, BYTE* destination, DWORD length) {
    if (destination == nullptr || !InRange(offset, length, kFirmwareBufferSize)) {
        throw CUsbMscExcp(0x25070057);
    }
    ExecuteTransfer(kFirmwareRead, kDataIn, destination, length, offset);
}

// DownloadFirmware only fills the buffer, so it has to succeed before this separate command is
// sent. There is no data phase and no reply to check.
void CUsbMscIceK210::ProgramFirmware() {
    ExecuteTransfer(kFirmwareProgram, kNoData, nullptr, 0, 0);
}

// The box must return the same four bytes, low byte first, followed by 0xF3.
void CUsbMscIceK210::Echo(DWORD value) {
    const Reply reply = Control(kEcho, 5, value);
    if (LittleEndian(reply.data()) != value || reply[4] != 0xF3) {
        throw CUsbMscExcp(0x25160000 | kBadReply);
    }
}

DWORD CUsbMscIceK210::ReadValue() {
    const Reply reply = Control(kReadValue, 5);
    if (reply[4] != 0xF4) {
        throw CUsbMscExcp(0x25170000 | kBadReply);
    }
    return LittleEndian(reply.data());
}

// The pause comes only between reads, so 3 tries wait 20 ms at most. A bad reply ends the wait at
// once through ReadStatus, and a count of 0 or less throws without reading.
BYTE CUsbMscIceK210::WaitStatus(int tries) {
    for (int i = 0; i < tries; ++i) {
        if (i > 0) {
            platform::ProtocolPause(10);
        }
        const BYTE status = ReadStatus();
        if (status != 0x01 && status != 0xFE) {
            return status;
        }
    }
    throw CUsbMscExcp(0x251105B4, "CUsbMscIceK210::WaitStatus");
}

// The lock is held across both calls, so the status belongs to this reset; the step and stop
// versions work alike.
BYTE CUsbMscIceK210::ResetAndStatus() {
    auto unit = LockUnit();
    ProgramReset();
    return ReadStatus();
}

BYTE CUsbMscIceK210::StepAndStatus() {
    auto unit = LockUnit();
    StepRun();
    return ReadStatus();
}

BYTE CUsbMscIceK210::StopAndStatus() {
    auto unit = LockUnit();
    StopRun();
    return ReadStatus();
}

// ICE mode is left first, then reset is raised and released before bypass is requested. A refused
// step throws and the later ones are not sent, so the return value is always 1.
int CUsbMscIceK210::EnterBypassMode() {
    ExitIceMode();
    SetReset(1);
    SetReset(0);
    SetSpi0BypassMode();
    return 1;
}

int CUsbMscIceK210::ReturnToIceMode() {
    SetReset(1);
    ExitIceMode();
    // Called for its reply check; the ID is dropped, as is the status from ResetAndStatus below.
    ReadId();
    IceOnline(52);
    ResetAndStatus();
    return 1;
}

DWORD CUsbMscIceK210::GetFwFileVersion() {
    if (m_firmwarePath.empty()) {
        throw CUsbMscExcp(0x2508007B, "CUsbMscIceK210::GetFwFileVersion");
    }
    std::string image;
    std::string error;
    if (!ReadFirmwareFile(image, error)) {
        throw CUsbMscExcp(0x2509006E, "CUsbMscIceK210::GetFwFileVersion", error);
    }
    // The version sits 12 bytes before the end; a shorter file has none.
    if (image.size() < 12) {
        throw CUsbMscExcp(0x2509006E, "CUsbMscIceK210::GetFwFileVersion",
                          m_firmwarePath + " is too short to hold a firmware version");
    }
    // In a 100-byte image the version occupies offsets 88 to 91, high byte first.
    return BigEndian(reinterpret_cast<const BYTE*>(image.data() + image.size() - 12));
}

bool CUsbMscIceK210::ReadFirmwareFile(std::string& image, std::string& error) const {
    switch (platform::ReadWholeFile(m_firmwarePath, image, &error, platform::kImageInputLimit)) {
    case platform::ReadStatus::Ok:
        return true;
    case platform::ReadStatus::Missing:
        // A missing file comes back without a text of its own.
        error = "cannot read " + m_firmwarePath + ": " + std::strerror(ENOENT);
        return false;
    default:
        // The reader's own explanation is kept when there is one.
        if (error.empty()) {
            error = "cannot read " + m_firmwarePath;
        }
        return false;
    }
}

// Loads the whole file into the box's buffer and optionally compares it; programming is left to
// ProgramFirmware. All checks on the file come before the first transfer, so a bad file leaves the
// buffer untouched.
void CUsbMscIceK210::DownloadFirmware(bool verify) {
    if (m_firmwarePath.empty()) {
        throw CUsbMscExcp(0x2502007B, "CUsbMscIceK210::DownloadFirmware");
    }
    std::string image;
    std::string error;
    if (!ReadFirmwareFile(image, error)) {
        throw CUsbMscExcp(0x2503006E, "CUsbMscIceK210::DownloadFirmware", error);
    }
    if (image.empty()) {
        throw CUsbMscExcp(0x250403EE, "CUsbMscIceK210::DownloadFirmware");
    }
    // A cut image would be programmed into the box as if whole.
    if (image.size() > kFirmwareBufferSize) {
        throw CUsbMscExcp(0x25060057, "CUsbMscIceK210::DownloadFirmware",
                          m_firmwarePath + " is larger than the box's firmware buffer");
    }
    const auto* bytes = reinterpret_cast<const BYTE*>(image.data());
    // The size check above bounds the image to 61440 bytes, so this narrowing loses nothing.
    const DWORD length = static_cast<DWORD>(image.size());
    FirmwareBufferWrite(0, bytes, length);
    if (verify) {
        std::vector<BYTE> back(length);
        FirmwareBufferRead(0, back.data(), length);
        // A difference throws before the caller can go on to ProgramFirmware.
        if (std::memcmp(back.data(), bytes, length) != 0) {
            throw CUsbMscExcp(0x250A0000 | kBadReply, "CUsbMscIceK210::DownloadFirmware");
        }
    }
}
