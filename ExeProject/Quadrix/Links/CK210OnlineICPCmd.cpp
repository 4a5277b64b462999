/*
 * Sends commands to the box over one of two transports, a SCSI disk or HID, and reads the version
 * out of a firmware file. OpenDevice chooses the transport, and most operations then branch on
 * m_nTransport: the disk branch gets its answer in a local reply buffer, the HID branch in
 * m_byReply with error text in m_strMessage. Some operations exist on one transport only. Most
 * methods return the link's result codes, but SendCommandE8, WriteDataAtAddress and
 * ReadDataAtAddress return 1 or 0. ChangingOp sorts out the commands that alter the chip.
 */
#include "Links/CK210OnlineICPCmd.h"

#include "Common/Log/GetAppLogger.h"
#include "Common/Strings/StringFormat.h"
#include "Links/CombineRelativePath.h"
#include "Platform/PrivateProfile.h"
#include "Platform/Sleep.h"
#include "Platform/WholeFile.h"
#include "Settings/ProgramHelpers.h"
#include "Settings/sGlobalSetting.h"

#include <algorithm>
#include <cstring>

namespace {

// Where an operation runs on both transports, the same byte serves as SCSI sub-command and as HID
// command. The kSub values are sent over the disk link only.
constexpr BYTE kOpVersion = 0xAA;
constexpr BYTE kOpResetLevel = 0xAE;
constexpr BYTE kOpIOMode = 0x74;
constexpr BYTE kOpCid = 0xE4;
constexpr BYTE kOpPdid = 0xE5;
constexpr BYTE kOpE8 = 0xE8;
constexpr BYTE kOpWriteAtAddress = 0xE6;
constexpr BYTE kOpReadAtAddress = 0xE7;
constexpr BYTE kOpWriteFirmware = 0xE0;
constexpr BYTE kOpReadFirmware = 0xE1;
constexpr BYTE kOpFinishFirmware = 0xE2;
constexpr BYTE kOpQueryCid = 0xEA;
constexpr BYTE kSubReadFlash = 0x30;
constexpr BYTE kSubWriteFlash = 0x32;
constexpr BYTE kSubFlashId = 0x23;
constexpr BYTE kOpEraseChip = 0xE9;
// The box sets the line and needs a moment before the next command.
constexpr DWORD kSettleMs = 1000;
// The box prepares its firmware buffer before it acknowledges the header.
constexpr DWORD kFirmwarePrepareMs = 1000;
constexpr BYTE kFirmwareSignature[6] = {0x59, 0x16, 0x88, 0xA6, 0xE9, 0x77};

} // namespace

// Gives a readable name for a command that changes the chip and null for any other. A new command
// that writes or erases must be added here, since the default treats an unknown one as changing
// nothing.
const char* CK210OnlineICPCmd::ChangingOp(BYTE op, BYTE chipCommand) {
    switch (op) {
    case kOpEraseChip:
        return "0xE9 (erase whole chip)";
    case kOpWriteAtAddress:
        return "0xE6 (write at address)";
    case kSubWriteFlash:
        return "0x32 (write SPI flash)";
    case 0xB0:
    case 0xF1:
        return "voice chip write page (0xD2)";
    case 0xB5:
    case 0xF5:
        return "voice chip write partial (0xD9)";
    case 0x71:
    case 0x73:
        return "voice chip touch configuration download (0xC9)";
    case 0xEF:
    case 0xF0:
        // These two ops carry many chip commands, so the op alone does not decide: 0xEF with 0xD0
        // is a write start, while 0xEF with a byte other than 0xD0 and 0xD8 gives null.
        if (chipCommand == 0xD0) {
            return "voice chip write start (0xD0)";
        }
        if (chipCommand == 0xD8) {
            return "voice chip write partial backup (0xD8)";
        }
        return nullptr;
    default:
        return nullptr;
    }
}

// The block must hold at least four bytes, as byte 3 is read when the op is 0xF0.
const char* CK210OnlineICPCmd::ChangingCommand(const BYTE* cdb) const {
    // On I2C the device address takes block byte 2 and the chip's bytes move one on.
    return ChangingOp(cdb[1], cdb[1] == 0xF0 ? cdb[3] : cdb[2]);
}

const char* CK210OnlineICPCmd::ChangingHidCommand(BYTE op, std::span<const BYTE> from8) const {
    // With no bytes the chip command counts as 0, which matches neither write command, so 0xEF and
    // 0xF0 then give null.
    return ChangingOp(op, from8.empty() ? BYTE{0} : from8[0]);
}

CK210OnlineICPCmd::CK210OnlineICPCmd() : CK210ICPLink("CK210OnlineICPCmd") {
    // The callbacks hold `this`, so they are good only as long as this object lives at the same
    // place. They pass on the 1 or 0 of the methods they call.
    m_Access.ReadAtAddress = [this](BYTE* buffer, DWORD length, DWORD address) {
        return ReadDataAtAddress(buffer, length, address);
    };
    m_Access.WriteAtAddress = [this](const BYTE* buffer, DWORD length, DWORD address) {
        return WriteDataAtAddress(buffer, length, address);
    };
    m_Access.CommandE8 = [this](DWORD value) { return SendCommandE8(value); };
}

CK210OnlineICPCmd::~CK210OnlineICPCmd() {
    GetAppLogger()->LogAt("%s", 5, __FILE__, __LINE__, "CK210OnlineICPCmd::~CK210OnlineICPCmd");
    CloseLink();
}

int CK210OnlineICPCmd::CloseDevice() {
    CloseLink();
    return kSuccess;
}

int CK210OnlineICPCmd::OpenDevice() {
    const char* method = "CK210OnlineICPCmd::OpenDevice";
    // Any earlier link is dropped first, so calling this again reconnects and may end on the other
    // transport.
    CloseDevice();
    int result = kNoBox;
    if (g_GlobalSetting.IsEnforceHIDConnection != 1) {
        result = OpenDisk(method, "Online ICP Mode Use Mass Storage Protocol.");
        // These two results are final. Any other one, such as kNoBox or kNoMemory, lets HID have
        // its turn.
        if (result == kSuccess || result == kRequestFailed) {
            return result;
        }
        if (result == kNoMemory) {
            PrintLine(kConsoleError, "Allocate STORAGE_DEVICE_DESCRIPTOR buffer fail. ");
        }
    }
    const int hid = OpenHid(method, "Online ICP Mode Use HID Protocol.");
    // When HID finds no box either, the disk result is returned because it can say more: kNoMemory
    // from the disk and kNoBox from HID gives kNoMemory. With HID enforced, it is the initial
    // kNoBox.
    return hid != kNoBox ? hid : result;
}

int CK210OnlineICPCmd::HIDReadAck(BYTE expected1, BYTE expected2, std::string& message, DWORD keep) {
    // Built once, at the first call. The 10 is only part of the text and is not handed to ReadAck,
    // so it must be kept in step with the real pause between reads.
    static const std::string busy =
        FormatString("Chip is busy, retry %d times every %d milliseconds", kBusyReads, 10);
    return ReadAck(expected1, expected2, message, keep, kBusyReads, busy, true);
}

void CK210OnlineICPCmd::ReportHidFailure() {
    PrintLine(FailurePrefix(), m_strMessage + " ");
}

int CK210OnlineICPCmd::SendScsiCommand(platform::IScsiDevice* handle, BYTE subCommand, BYTE* reply,
                                       DWORD length, DWORD argument) {
    // Fixes the byte order for box commands: an argument of 0x01020304 goes out as 04 03 02 01.
    // SendScsiDataDirect below does the same for its address.
    return CScsiDiskLink::SendScsiCommand(handle, subCommand, kDataIn, reply, length, argument,
                                          ByteOrder::LeastSignificantFirst);
}

int CK210OnlineICPCmd::SendScsiDataDirect(platform::IScsiDevice* handle, BYTE subCommand, BYTE direction,
                                          BYTE* buffer, DWORD length, DWORD address) {
    return CScsiDiskLink::SendScsiDataDirect(handle, subCommand, direction, buffer, length, address,
                                             ByteOrder::LeastSignificantFirst);
}

int CK210OnlineICPCmd::MassReadFlash(BYTE* buffer, DWORD length, DWORD address) {
    if (m_nTransport != kTransportDisk) {
        return kNoBox;
    }
    // Calls the base method directly because flash addresses go highest byte first: 0x00012300 is
    // sent as 00 01 23 00. This class's own SendScsiDataDirect would turn it round.
    return CScsiDiskLink::SendScsiDataDirect(m_hDevice.get(), kSubReadFlash, kDataIn, buffer, length, address,
                                             ByteOrder::MostSignificantFirst);
}

int CK210OnlineICPCmd::MassWriteFlash(const BYTE* data, DWORD length, DWORD address) {
    // An open HID link gives kNoBox here too, as this command is sent over the disk only.
    if (m_nTransport != kTransportDisk) {
        return kNoBox;
    }
    // An Out transfer only reads the data.
    return CScsiDiskLink::SendScsiDataDirect(m_hDevice.get(), kSubWriteFlash, kDataOut, const_cast<BYTE*>(data),
                                             length, address, ByteOrder::MostSignificantFirst);
}

int CK210OnlineICPCmd::GetSPIFlashID(DWORD& id) {
    if (m_nTransport != kTransportDisk) {
        return kNoBox;
    }
    BYTE reply[16] = {};
    const int result = SendScsiCommand16(m_hDevice.get(), kSubFlashId, reply);
    if (result != kSuccess) {
        return result;
    }
    // The reply must begin with the tag and repeat the sub-command; otherwise its bytes are not
    // taken as an id, and `id` keeps its old value.
    if (reply[0] != kReplyTag || reply[1] != kSubFlashId) {
        return kUnexpectedReply;
    }
    // Lowest byte first, after the two echo bytes: 11 22 33 44 gives 0x44332211.
    id = DWORD(reply[2]) | DWORD(reply[3]) << 8 | DWORD(reply[4]) << 16 | DWORD(reply[5]) << 24;
    return kSuccess;
}

int CK210OnlineICPCmd::EraseWholeChip() {
    if (m_nTransport == kTransportDisk) {
        BYTE reply[16] = {};
        // Only the result of the transfer is returned; the reply bytes are not looked at.
        return SendScsiCommand16(m_hDevice.get(), kOpEraseChip, reply);
    }
    if (m_nTransport != kTransportHid) {
        return kNoBox;
    }
    const int result = HidCommand(kOpEraseChip, 0, 0, 0, m_strMessage);
    // A failed header gets a code of its own here; the other HID results pass through unchanged.
    if (result == kHeaderFailed) {
        return kHidPlaybackHeaderFailed;
    }
    return result;
}

int CK210OnlineICPCmd::GetFirmwareVersion(std::string& versionText, DWORD& version) {
    BYTE reply[16] = {};
    int result = kNoBox;
    if (m_nTransport == kTransportDisk) {
        result = SendScsiCommand(m_hDevice.get(), kOpVersion, reply, sizeof(reply), 0);
    } else if (m_nTransport == kTransportHid) {
        result = HidCommand(kOpVersion, 0, 0, 4, m_strMessage);
        if (result != kSuccess) {
            ReportHidFailure();
        }
        // The 4 asked for in HidCommand and the 4 bytes copied belong together. The copy also runs
        // after a failure, which does no harm because the result is tested before the bytes are
        // used.
        std::copy(m_byReply, m_byReply + 4, reply);
    }
    if (result != kSuccess) {
        return result;
    }
    version = DWORD(reply[0]) << 24 | DWORD(reply[1]) << 16 | DWORD(reply[2]) << 8 | reply[3];
    versionText = FormatString("%.2X.%.2X.%.2X.%.2X", reply[0], reply[1], reply[2], reply[3]);
    return kSuccess;
}

int CK210OnlineICPCmd::GetChipCID(DWORD& cid) {
    BYTE reply[16] = {};
    int result = kNoBox;
    if (m_nTransport == kTransportDisk) {
        result = SendScsiCommand(m_hDevice.get(), kOpCid, reply, sizeof(reply), 0);
    } else if (m_nTransport == kTransportHid) {
        result = HidCommand(kOpCid, 0, 0, 3, m_strMessage);
        if (result != kSuccess) {
            ReportHidFailure();
        }
        std::copy(m_byReply, m_byReply + 3, reply);
    }
    if (result == kSuccess) {
        // Three bytes, lowest first: 01 02 03 gives 0x030201. A fourth byte in a disk reply is
        // ignored, and on failure `cid` is not written.
        cid = reply[0] + reply[1] * 0x100u + reply[2] * 0x10000u;
    }
    return result;
}

int CK210OnlineICPCmd::GetChipPDID(DWORD& pdid) {
    BYTE reply[16] = {};
    int result = kNoBox;
    if (m_nTransport == kTransportDisk) {
        result = SendScsiCommand(m_hDevice.get(), kOpPdid, reply, sizeof(reply), 0);
    } else if (m_nTransport == kTransportHid) {
        result = HidCommand(kOpPdid, 0, 0, 4, m_strMessage);
        if (result != kSuccess) {
            ReportHidFailure();
        }
        std::copy(m_byReply, m_byReply + 4, reply);
    }
    if (result == kSuccess) {
        // All four bytes count, lowest first: 01 02 03 04 gives 0x04030201. On failure `pdid` is
        // not written.
        pdid = DWORD(reply[0]) | DWORD(reply[1]) << 8 | DWORD(reply[2]) << 16 | DWORD(reply[3]) << 24;
    }
    return result;
}

int CK210OnlineICPCmd::SetBoxValue(BYTE op, BYTE ack, BYTE value, int failCode, const char* name,
                                   std::string& message) {
    if (m_nTransport == kTransportHid) {
        // Over HID the result is that of HidCommand itself: failCode, the pause and the console
        // lines below belong to the disk road only.
        return HidCommand(op, value, 0, 0, message);
    }
    if (m_hDevice == nullptr) {
        message = "Please check to open the device";
        return kBadArgument;
    }
    BYTE reply[2] = {};
    // One request is one command: a reply cut short fails it, where a resumed transfer would send
    // the command again with the value moved on by the bytes that came.
    const BYTE cdb[16] = {kReplyTag, op, value};
    const int result = SendDirectOnce(op == kOpResetLevel ? "RunKVDSetResetLevel" : "RunKVDSetIOMode", cdb,
                                      kDataIn, reply, sizeof(reply));
    // Both bytes must match: setting the reset level expects 0xBE and 6, setting the I/O mode 0x84
    // and 6. Anything else is a failure even though the transfer itself worked.
    if (result == kSuccess && reply[0] == ack && reply[1] == 6) {
        platform::ProtocolPause(kSettleMs);
        PrintLine(kConsoleInformation, FormatString("Run KVD set %s successfully. ", name));
        return kSuccess;
    }
    // Tells a failed transfer, with the link's own error, from a box that answered with the wrong
    // bytes, which are then shown.
    message = result != kSuccess
                  ? m_strError
                  : FormatString("Run KVD set %s: the box answered 0x%02X, 0x%02X", name, reply[0], reply[1]);
    PrintLine(kConsoleError, FormatString("Run KVD set %s fail. ", name));
    return failCode;
}

int CK210OnlineICPCmd::RunKVDSetResetLevel(BYTE level, std::string& message) {
    // The expected answer is the op plus 0x10: 0xAE gives 0xBE here, and 0x74 gives 0x84 for the
    // I/O mode.
    return SetBoxValue(kOpResetLevel, 0xBE, level, kResetLevelFailed, "reset level", message);
}

int CK210OnlineICPCmd::RunKVDSetIOMode(BYTE mode, std::string& message) {
    return SetBoxValue(kOpIOMode, 0x84, mode, kIOModeFailed, "I/O mode", message);
}

int CK210OnlineICPCmd::SendCommandE8(DWORD value) {
    if (m_nTransport == kTransportDisk) {
        BYTE reply[2] = {};
        return SendScsiCommand(m_hDevice.get(), kOpE8, reply, sizeof(reply), value) == kSuccess ? 1 : 0;
    }
    if (m_nTransport != kTransportHid) {
        return 0;
    }
    if ((value >> 24) != 0) {
        // The header has room for three bytes of the value only.
        GetAppLogger()->LogAt("%s, value 0x%08X: its high byte cannot go over HID and is dropped", 1,
                              __FILE__, __LINE__, "CK210OnlineICPCmd::SendCommandE8", value);
    }
    // The command is still sent after the log line: 0x12345678 goes out as 0x345678 and can return
    // 1. The disk branch passes the whole value.
    return HidCommand(kOpE8, 0, value & 0xFFFFFFu, 0, m_strMessage) == kSuccess ? 1 : 0;
}

int CK210OnlineICPCmd::WriteDataAtAddress(const BYTE* buffer, DWORD length, DWORD address) {
    if (m_nTransport == kTransportDisk) {
        // An Out transfer only reads the data.
        return SendScsiDataDirect(m_hDevice.get(), kOpWriteAtAddress, kDataOut, const_cast<BYTE*>(buffer),
                                  length, address) == kSuccess
                   ? 1
                   : 0;
    }
    // With no link open the answer is 0, the same as for a failed transfer; only a HID failure can
    // leave a reason in m_strMessage.
    if (m_nTransport != kTransportHid) {
        return 0;
    }
    return HidDataOut(kOpWriteAtAddress, buffer, length, address, m_strMessage) == kSuccess ? 1 : 0;
}

int CK210OnlineICPCmd::ReadDataAtAddress(BYTE* buffer, DWORD length, DWORD address) {
    if (m_nTransport == kTransportDisk) {
        return SendScsiDataDirect(m_hDevice.get(), kOpReadAtAddress, kDataIn, buffer, length, address) ==
                       kSuccess
                   ? 1
                   : 0;
    }
    if (m_nTransport != kTransportHid) {
        return 0;
    }
    return HidDataIn(kOpReadAtAddress, buffer, length, address, m_strMessage) == kSuccess ? 1 : 0;
}

int CK210OnlineICPCmd::HIDWriteData(const BYTE* data, DWORD length, std::string& message) {
    // Same transfer as in WriteDataAtAddress, but always from address 0 and with the longer
    // preparation pause, without which the data could follow the header too soon. The transport is
    // not checked in this method, so a HID link must be open.
    return HidDataOut(kOpWriteFirmware, data, length, 0, message, kFirmwarePrepareMs);
}

int CK210OnlineICPCmd::HIDReadData(BYTE* buffer, DWORD length, std::string& message) {
    return HidDataIn(kOpReadFirmware, buffer, length, 0, message);
}

int CK210OnlineICPCmd::HIDFinishFirmware(std::string& message) {
    return HidCommand(kOpFinishFirmware, 0, 0, 0, message);
}

int CK210OnlineICPCmd::QueryChipCIDEA(DWORD& cid) {
    // Disk only. The three id bytes are joined as in GetChipCID, and `cid` is written only on
    // success.
    if (m_nTransport != kTransportDisk) {
        return 0;
    }
    BYTE reply[16] = {};
    const int result = SendScsiCommand16(m_hDevice.get(), kOpQueryCid, reply);
    if (result == kSuccess) {
        cid = reply[0] + reply[1] * 0x100u + reply[2] * 0x10000u;
    }
    return result;
}

void CK210OnlineICPCmd::LogFirmwareFileProblem(const char* method, const std::string& problem) {
    // Logs a problem only when its text differs from the last one, so repeated calls on the same
    // bad file write one line.
    if (problem != m_FirmwareFileProblem) {
        m_FirmwareFileProblem = problem;
        GetAppLogger()->LogAt("%s, %s", 1, __FILE__, __LINE__, method, problem.c_str());
    }
}

int CK210OnlineICPCmd::GetHIDFirmwareFileVersion(DWORD& version, DWORD& offset, std::string& path) {
    const char* method = "CK210OnlineICPCmd::GetHIDFirmwareFileVersion";
    uint64_t length = 0;
    if (!QueryFileLength(g_GlobalSetting.IceIniPath, length)) {
        LogFirmwareFileProblem(method, g_GlobalSetting.IceIniPath + " is missing");
        return kFirmwareFileFailed;
    }
    char value[1024] = {};
    GetPrivateProfileStringA("K210", "UsbHIDFwPath", "", value, sizeof(value),
                             g_GlobalSetting.IceIniPath.c_str());
    // From here on `path` is set even if a later step fails, whereas version and offset are
    // written only on success.
    path = CombineRelativePath(g_GlobalSetting.ExeFolder, value);
    std::string image;
    std::string error;
    // The length is asked for before the read and compared after it, so a file that was cut short
    // or changed size in between is refused.
    if (!QueryFileLength(path, length) ||
        platform::ReadWholeFile(path, image, &error, platform::kImageInputLimit) != platform::ReadStatus::Ok || image.size() != length) {
        LogFirmwareFileProblem(method, path + ": " + (error.empty() ? "missing or read short" : error));
        return kFirmwareFileFailed;
    }
    const auto* begin = reinterpret_cast<const BYTE*>(image.data());
    const auto* end = begin + image.size();
    for (const BYTE* at = begin;; ++at) {
        // A rejected match resumes the search one byte further on. An empty image, or one with no
        // match left, gives `end` and so ends the loop.
        at = std::search(at, end, std::begin(kFirmwareSignature), std::end(kFirmwareSignature));
        if (at == end) {
            LogFirmwareFileProblem(method, path + " holds no firmware signature");
            return kFirmwareFileFailed;
        }
        // A signature with no room for the version in front of it is no firmware's end.
        if (at - begin >= 6) {
            // With the signature at index 100, the version is bytes 94 to 97, highest first, bytes
            // 98 and 99 are skipped, and offset is 106, the first byte after the signature.
            version = DWORD(at[-6]) << 24 | DWORD(at[-5]) << 16 | DWORD(at[-4]) << 8 | at[-3];
            offset = static_cast<DWORD>(at - begin) + 6;
            // Forgetting the last problem lets the same one be logged again if it comes back after
            // a good read.
            m_FirmwareFileProblem.clear();
            return 1;
        }
    }
}
