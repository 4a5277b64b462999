// Raw commands to the voice chip over the online box: routed by their first byte to the box's
// playback, volume or plain command, and the one-wire command, whose HID report the page frames
// itself.
#include "Icp/CDialogWriterForK210Tessaron.h"

#include "Common/Strings/StringFormat.h"
#include "Icp/CKvdChipBus.h"
#include "Icp/CKvdOperationFrame.h"

#include <algorithm>
#include <vector>

namespace {

// These two are compared with a command's first byte to choose the route; the constants after them
// go to the box itself or come back from it.
constexpr BYTE kSetVolume = 0xF2;
constexpr BYTE kGetVolume = 0xF3;
// The box's vendor commands that bring a volume back (two-wire, I2C).
constexpr BYTE kSubGetVolume = 0xB4;
constexpr BYTE kSubGetVolumeI2C = 0xF4;
// Written to byte 2 of the one-wire report; the constant after it is the code expected in the
// box's acknowledgement.
constexpr BYTE kOpOneWire = 0xB3;
constexpr BYTE kOneWireAck = 0xC3;
// Where the command begins in the one-wire report.
constexpr size_t kOneWireAt = 9;
// An upper limit that holds even when the device's report would have room for more.
constexpr size_t kOneWireMax = 255;

// The first bytes that send a command to the box's multiple-playback calls instead of the plain
// command.
bool IsPlayback(BYTE first) {
    return first == 0x72 || first == 0x73 || first == 0x7A || first == 0x7D;
}

// A raw command whose box does not open fails without a text.
const CKvdOperationFrame::sShape kRawShape{nullptr, true, false};

} // namespace

int CDialogWriterForK210Tessaron::RunKVDCmdTwoWire(std::span<const BYTE> command, std::span<BYTE> reply) {
    CKvdChipBus bus(m_OnlineCmd);
    return KvdRawCommand(bus, command, reply);
}

int CDialogWriterForK210Tessaron::RunKVDCmdI2C(std::span<const BYTE> command, std::span<BYTE> reply,
                                               BYTE address) {
    CKvdChipBus bus(m_OnlineCmd, address);
    return KvdRawCommand(bus, command, reply);
}

// Picks the box call from the command's first byte, the bus and the transport: playback, set
// volume, get volume, or the plain command for the rest. Only Ready is called on the frame,
// without the Start and Close of the user-data runs. Returns 1 only if the chosen call returned 1.
int CDialogWriterForK210Tessaron::KvdRawCommand(CKvdChipBus& bus, std::span<const BYTE> command,
                                                std::span<BYTE> reply) {
    const char* via = bus.IsI2C() ? " using I2C protocol" : "";
    // Must come before command[0] is read below; it also keeps an empty command from opening the
    // box.
    if (command.empty()) {
        ReportStatus(FormatString("Run KVD command%s fail, no command bytes.", via), 0);
        return 0;
    }
    CKvdOperationFrame frame(*this, bus, kRawShape);
    if (!frame.Ready()) {
        return 0;
    }
    CK210OnlineICPCmd& box = bus.Box();
    const BYTE first = command[0];
    const DWORD count = static_cast<DWORD>(command.size());
    const DWORD replyLength = static_cast<DWORD>(reply.size());
    const bool disk = box.GetTransport() == CK210OnlineICPCmd::kTransportDisk;
    const bool hid = box.GetTransport() == CK210OnlineICPCmd::kTransportHid;
    int result = 0;
    // I2C is served only over the USB disk transport. Refusing it here means the branches below
    // can take I2C to imply disk.
    if (bus.IsI2C() && !disk) {
        ReportStatus(FormatString("Run KVD command%s fail, the box is not attached as a USB disk.", via), 0);
        return 0;
    }
    // Playback has one call for each way to the chip: I2C, two-wire over HID, and two-wire over
    // the remaining transports.
    if (IsPlayback(first)) {
        if (bus.IsI2C()) {
            result = box.RunKVDISPMultiplePlaybackI2C(command.data(), count, reply.data(), replyLength,
                                                      bus.Address());
        } else if (hid) {
            result = box.HIDRunKVDISPMultiplePlayback(command.data(), count, reply.data(), replyLength);
        } else {
            result = box.RunKVDISPMultiplePlayback(command.data(), count, reply.data(), replyLength);
        }
    } else if (first == kSetVolume) {
        // Since I2C without the disk was refused above, this stops a two-wire volume command on
        // another transport.
        if (!disk) {
            ReportStatus("Run KVD set channel volume fail, the box is not attached as a USB disk.", 0);
            return 0;
        }
        result = bus.IsI2C() ? box.RunKVDSetChannelVolumeI2C(command.data(), count, reply.data(), replyLength,
                                                             bus.Address())
                             : box.RunKVDSetChannelVolume(command.data(), count, reply.data(), replyLength);
    } else if (first == kGetVolume) {
        // On HID, with too few bytes or without the disk handle it fails without a text.
        if (!disk || count < 3 || box.GetHandle() == nullptr) {
            return 0;
        }
        // An empty reply would leave nowhere to put the volume, and kReplyDataSize is the most
        // that is asked for in one transfer.
        if (replyLength == 0 || replyLength > CK210OnlineICPCmd::kReplyDataSize) {
            ReportStatus(FormatString("Run KVD get channel volume%s fail: the reply must be 1 to 512 bytes.", via),
                         0);
            return 0;
        }
        // The command bytes go into block bytes 2-4 (I2C: 3-5, after the device address), in order.
        const DWORD argument = bus.IsI2C()
                                   ? DWORD(bus.Address()) | DWORD(command[0]) << 8 | DWORD(command[1]) << 16 |
                                         DWORD(command[2]) << 24
                                   : DWORD(command[0]) | DWORD(command[1]) << 8 | DWORD(command[2]) << 16;
        // For a command F3 01 02 the two-wire argument is 0x000201F3. Over I2C with address 0x20
        // it is 0x0201F320: the address takes the lowest byte and the command bytes move up by
        // one.
        result = box.SendScsiCommand(box.GetHandle(), bus.IsI2C() ? kSubGetVolumeI2C : kSubGetVolume,
                                     reply.data(), replyLength, argument);
        // Reports its own text and leaves, so the general failure line below does not follow it.
        if (result != 1) {
            ReportStatus(bus.IsI2C() ? "Run KVD get channel volume using I2C protocol fail."
                                     : "Run KVD get channel volume fail.",
                         0);
            return 0;
        }
    } else {
        result = bus.Command(command.data(), count, reply.data(), replyLength);
    }
    // Shared by the playback, set-volume and plain routes. The line names the command byte and the
    // box's result, for example "0x72" and "result 0".
    if (result != 1) {
        ReportStatus(FormatString("Run KVD command 0x%.2X%s fail (result %d).", first, via, result), 0);
        return 0;
    }
    return 1;
}

// Sends a command over the one-wire line. On transports other than HID the box object does the
// framing; on HID the report is built here, sent as a feature report, and its acknowledgement is
// read back.
int CDialogWriterForK210Tessaron::RunKVDCmdOneWire(std::span<const BYTE> command, BYTE pullLevel) {
    CKvdChipBus bus(m_OnlineCmd);
    CKvdOperationFrame frame(*this, bus, kRawShape);
    if (!frame.Ready()) {
        return 0;
    }
    const DWORD count = static_cast<DWORD>(command.size());
    if (m_OnlineCmd.GetTransport() != CK210OnlineICPCmd::kTransportHid) {
        const int result = m_OnlineCmd.RunKVDCmdOneWireToFW(command.data(), count, pullLevel);
        if (result != 1) {
            ReportStatus(FormatString("Run KVD command over one-wire fail (result %d).", result), 0);
            return 0;
        }
        return 1;
    }
    // The report is the device's feature length; the command must fit behind byte 9 whole.
    const size_t reportLength = m_OnlineCmd.GetFeatureReportByteLength();
    // A 65-byte report leaves 56 bytes for the command, and a 512-byte one would leave 503 but is
    // held to 255. A report of 9 bytes or fewer gives 0 instead of wrapping around, and then no
    // command fits.
    const size_t most = std::min(kOneWireMax, reportLength > kOneWireAt ? reportLength - kOneWireAt : 0);
    // Passing this test means the report has at least 10 bytes, so the fixed positions up to byte
    // 8 written below lie inside it.
    if (command.empty() || count > most) {
        ReportStatus(
            FormatString("Run KVD command over one-wire fail: %u command bytes where 1 to %zu fit the "
                         "report whole.",
                         count, most),
            0);
        return 0;
    }
    // Starts out all zero, so byte 0, bytes 3 to 7 and the space after the command are sent as 0.
    std::vector<BYTE> report(reportLength, 0);
    report[1] = CK210OnlineICPCmd::kHeaderMark;
    report[2] = kOpOneWire;
    report[8] = pullLevel;
    std::copy(command.begin(), command.end(), report.begin() + kOneWireAt);
    std::string message;
    int result = 1;
    // The acknowledgement is read only if the report went out. The two failure codes keep apart a
    // report that was not sent and one that was not acknowledged.
    if (m_OnlineCmd.GetHidIO().SetFeature(report.data(), static_cast<DWORD>(report.size()), message) != 1) {
        result = CK210OnlineICPCmd::kHeaderFailed;
    } else if (m_OnlineCmd.HIDReadAck(CK210OnlineICPCmd::kAckHeader, kOneWireAck, message, 0) != 1) {
        result = CK210OnlineICPCmd::kAckFailed;
    }
    if (result != 1) {
        // The HID layer's text, as the console's "Error: " line and the status.
        ReportStatus(message.empty() ? FormatString("Run KVD command over one-wire fail (result %d).", result)
                                     : message,
                     0);
        return 0;
    }
    return 1;
}

int CDialogWriterForK210Tessaron::RunKVDCmdOneWireMultiplay(std::span<const BYTE> command, BYTE pullLevel) {
    CKvdChipBus bus(m_OnlineCmd);
    CKvdOperationFrame frame(*this, bus, kRawShape);
    if (!frame.Ready()) {
        return 0;
    }
    // Multiple playback over one-wire goes through the disk transport only; there is no HID
    // framing for it as in RunKVDCmdOneWire.
    if (m_OnlineCmd.GetTransport() != CK210OnlineICPCmd::kTransportDisk) {
        ReportStatus("Run KVD multiple playback over one-wire fail, the box is not attached as a USB disk.",
                     0);
        return 0;
    }
    // The box's result is reduced to 1 or 0 for the caller; its exact value appears only in the
    // status line.
    const int result = m_OnlineCmd.RunKVDISPMultiplePlaybackOneWire(
        command.data(), static_cast<DWORD>(command.size()), pullLevel);
    if (result != 1) {
        ReportStatus(FormatString("Run KVD multiple playback over one-wire fail (result %d).", result), 0);
        return 0;
    }
    return 1;
}
