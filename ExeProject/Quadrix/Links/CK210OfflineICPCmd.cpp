/*
 * Opens the box, disk road first and HID second, and sends the offline commands. The version and
 * reset-level calls look at the transport and issue either a SCSI command or a HID frame; the
 * flash calls build HID frames and so need the HID transport. ChangingOp answers for both roads,
 * so a new op that writes has to be added there to reach the change gate.
 */
#include "Links/CK210OfflineICPCmd.h"

#include "Common/Log/GetAppLogger.h"
#include "Common/Strings/StringFormat.h"

namespace {

constexpr BYTE kOpVersion = 0xAA;
constexpr BYTE kOpResetLevel = 0xAE;

} // namespace

// Null lets SendHeader go on without asking the change gate; a text is the name the gate is asked
// with.
const char* CK210OfflineICPCmd::ChangingOp(BYTE op) {
    switch (op) {
    case kSubWriteSPIFlash1:
        return "0x42 (write SPI flash 1)";
    case kSubWriteSPIFlash2:
        return "0x45 (write SPI flash 2)";
    default:
        return nullptr;
    }
}

CK210OfflineICPCmd::CK210OfflineICPCmd() : CK210ICPLink("CK210OfflineICPCmd") {}

// The base destructor closes nothing by itself through CloseLink, so the call is made here.
CK210OfflineICPCmd::~CK210OfflineICPCmd() {
    GetAppLogger()->LogAt("%s", 5, __FILE__, __LINE__, "CK210OfflineICPCmd::~CK210OfflineICPCmd");
    CloseLink();
}

int CK210OfflineICPCmd::CloseDevice() {
    CloseLink();
    return kSuccess;
}

int CK210OfflineICPCmd::OpenDevice() {
    const char* method = "CK210OfflineICPCmd::OpenDevice";
    CloseDevice();
    const int disk = OpenDisk(method, "Offline ICP Mode Use Mass Storage Protocol.");
    // Only these two end the search: the box is open, or its drive is held by another process.
    // Codes 0, 4, 66 and 67 go on to the HID road.
    if (disk == kSuccess || disk == kRequestFailed) {
        return disk;
    }
    const int hid = OpenHid(method, "Offline ICP Mode Use HID Protocol.");
    if (hid != kNoBox) {
        return hid;
    }
    // The offline box knows no drive codes: a drive that could not be asked is just no box.
    return disk == kNoMemory ? kNoMemory : kNoBox;
}

// The last argument is false, so a failed first read is told through `message` alone, with no
// console line.
int CK210OfflineICPCmd::HIDReadAck(BYTE expected1, BYTE expected2, std::string& message, DWORD keep) {
    return ReadAck(expected1, expected2, message, keep, kBusyReads, "Chip is busy", false);
}

int CK210OfflineICPCmd::GetFirmwareVersion(std::string& versionText, DWORD& version, std::string& message) {
    int result = kNoBox;
    BYTE reply[16] = {};
    if (m_nTransport == kTransportDisk) {
        result = SendScsiCommand16(m_hDevice.get(), kOpVersion, reply);
        if (result != kSuccess) {
            message = m_strError;
        }
    } else if (m_nTransport == kTransportHid) {
        result = HidCommand(kOpVersion, 0, 0, 4, message);
        // The copy is made even after a failed command; the result test below keeps those bytes
        // from being decoded.
        std::copy(m_byReply, m_byReply + 4, reply);
    }
    if (result != kSuccess) {
        return result;
    }
    // Both roads leave their answer in `reply`, so one decoding serves them: 01 02 0A 10 gives
    // 0x01020A10 and "01.02.0A.10". After a failure neither output is changed.
    version = DWORD(reply[0]) << 24 | DWORD(reply[1]) << 16 | DWORD(reply[2]) << 8 | reply[3];
    versionText = FormatString("%.2X.%.2X.%.2X.%.2X", reply[0], reply[1], reply[2], reply[3]);
    return kSuccess;
}

int CK210OfflineICPCmd::MassSetResetLevel(BYTE level, std::string& message) {
    if (m_nTransport == kTransportHid) {
        return HidCommand(kOpResetLevel, level, 0, 0, message);
    }
    if (m_nTransport != kTransportDisk) {
        return kNoBox;
    }
    BYTE reply[16] = {};
    // The level goes alone in command block byte 2.
    const int result =
        SendScsiCommand(m_hDevice.get(), kOpResetLevel, kDataIn, reply, sizeof(reply), DWORD(level) << 24);
    if (result != kSuccess) {
        message = m_strError;
        if (result == kRequestFailed) {
            GetAppLogger()->LogAt("%s", 1, __FILE__, __LINE__, "CK210OfflineICPCmd::MassSetResetLevel");
        }
        return result;
    }
    // A SCSI command can succeed and still bring the wrong reply, so the bytes are checked here.
    // On the HID road the acknowledge reader has already compared 0xBE, the op plus 0x10.
    if (reply[0] != 0xBE || reply[1] != 6) {
        message = FormatString("Set reset level: the box answered 0x%02X, 0x%02X", reply[0], reply[1]);
        return kResetReplyWrong;
    }
    return kSuccess;
}

int CK210OfflineICPCmd::HIDWriteSPIFlash1(const BYTE* data, DWORD length, DWORD address,
                                          std::string& message) {
    // The op passes the change gate inside SendHeader, so a refusal comes back as kHeaderFailed
    // with nothing sent.
    return HidDataOut(kSubWriteSPIFlash1, data, length, address, message);
}

int CK210OfflineICPCmd::HIDWriteSPIFlash2(const BYTE* data, DWORD length, DWORD address,
                                          std::string& message) {
    return HidDataOut(kSubWriteSPIFlash2, data, length, address, message);
}

int CK210OfflineICPCmd::HIDReadSPIFlash1(BYTE* buffer, DWORD length, DWORD address, std::string& message) {
    // ChangingOp does not name the read ops, so this starts without asking the gate.
    return HidDataIn(kSubReadSPIFlash1, buffer, length, address, message);
}

int CK210OfflineICPCmd::HIDReadSPIFlash2(BYTE* buffer, DWORD length, DWORD address, std::string& message) {
    return HidDataIn(kSubReadSPIFlash2, buffer, length, address, message);
}
