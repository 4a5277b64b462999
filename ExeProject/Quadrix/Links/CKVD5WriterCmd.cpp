/*
 * Drives the box over two links: short command frames with a check byte go over HID, and flash
 * contents move in blocks over USB bulk transfers. The public flows hand their steps to RunFlow,
 * which clears the message, closes the bulk link when the steps end and reports a failure to the
 * page. The HID link has to be open first, because OpenDevice picks the bulk device by the HID
 * box's bus position. A write goes through power-up, ready wait, size check, erase, block writes,
 * checksum comparison and reset, in that order. The steps share one frame, one reply and one pair
 * of bulk buffers, so two of them must not run at once. Results are 1 for success and 0 for
 * failure with the reason in message; PollStatus adds -1 for a timeout.
 */
#include "Links/CKVD5WriterCmd.h"

#include "Common/FileIO/FileHelpers.h"
#include "Common/Log/GetAppLogger.h"
#include "Links/AdmitChange.h"
#include "Links/WholeFileHelpers.h"
#include "Links/sQVBInfoHeader.h"
#include "Platform/ChangeGate.h"
#include "Platform/Sleep.h"
#include "Settings/QuadrixConstants.h"
#include "Sim/DeviceBus.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

// First bytes of the chip's own commands, carried as payload by SendCommand and
// SendCommandNoReply. ChangingFrame looks for kCmdEraseFlash at the place where each of those two
// puts the payload.
constexpr BYTE kCmdPowerUp = 0x10;
constexpr BYTE kCmdStopPlaying = 0x2A;
constexpr BYTE kCmdReadStatus = 0x40;
constexpr BYTE kCmdReadFlashId = 0x48;
constexpr BYTE kCmdEraseFlash = 0x26;
constexpr BYTE kCmdWriteRegister = 0xB8;
constexpr BYTE kCmdReadRegister = 0xBA;
constexpr BYTE kCmdChecksum = 0xF2;
constexpr BYTE kCmdIdle = 0xB0;

// The kFrame values go into byte 1 of a report and the kOp values into byte 2. The check byte
// covers the op but not the kind.
constexpr BYTE kFrameWithReply = 0x07;
constexpr BYTE kFrameNoReply = 0x06;
constexpr BYTE kFrameRegisterRead = 0x05;
constexpr BYTE kOpWithReply = 0xF7;
constexpr BYTE kOpNoReply = 0xEE;
constexpr BYTE kOpRegisterRead = 0x21;
constexpr BYTE kOpRegisterWrite = 0x22;
constexpr BYTE kOpRegisterWriteSecond = 0x27;

// Registers of the box itself, reached with the register ops and not through a chip command.
// ReadRegisterValue joins the first two into one number; ResetChip writes the other two.
constexpr WORD kRegisterMajor = 0x0030;
constexpr WORD kRegisterMinor = 0x0130;
constexpr WORD kRegisterReset = 0x5214;
constexpr WORD kRegisterResetLine = 0x5014;

constexpr DWORD kInfoHeaderSize = sQVBInfoHeader::kSize;

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Text beyond 511 characters is cut off; vsnprintf still ends it with a zero, so the conversion to
// a string stays within the buffer.
std::string Format(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

DWORD ReadLE32(const BYTE* p) {
    // Each byte is widened to DWORD before its shift. A plain BYTE would become a signed int, and
    // a top byte of 0x80 or more shifted by 24 would not fit in it.
    return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
           static_cast<DWORD>(p[3]) << 24;
}

void PutBE16(BYTE* p, DWORD value) {
    p[0] = static_cast<BYTE>(value >> 8);
    p[1] = static_cast<BYTE>(value);
}

// Only the low 24 bits are kept, so a bulk address reaches at most 0xFFFFFF. 0x012345 is stored as
// 01 23 45, the reverse of the byte order used for box registers.
void PutBE24(BYTE* p, DWORD value) {
    p[0] = static_cast<BYTE>(value >> 16);
    p[1] = static_cast<BYTE>(value >> 8);
    p[2] = static_cast<BYTE>(value);
}

// The check byte makes bytes 2 .. end of a frame sum to 0 modulo 256.
BYTE CheckByte(const BYTE* from, const BYTE* to) {
    // The sum wraps in a BYTE. A sum of 0x3D gives 0xC3, and a sum of 0 gives 0x100, which the
    // cast turns back into 0.
    BYTE sum = 0;
    for (const BYTE* p = from; p != to; ++p) {
        sum = static_cast<BYTE>(sum + *p);
    }
    return static_cast<BYTE>(0x100 - sum);
}

} // namespace

// A write frame has 7 bytes ahead of its data; a bulk reply has 4 ahead of the data and a status
// byte after it. Both buffers are sized once for kMaxBlockData, the limit CheckBulkBlock enforces,
// and the few bytes beyond that are spare.
CKVD5WriterCmd::CKVD5WriterCmd()
    : m_WriteFrame(kMaxBlockData + 7 + 2), m_ReadBuffer(kMaxBlockData + 5 + 2 + 4) {
    // Its frames and replies are 65-byte reports; a box declaring longer ones is refused at open.
    m_HidIO.SetReportBufferLength(kReportLength);
}

CKVD5WriterCmd::~CKVD5WriterCmd() {
    CloseDevice();
}

void CKVD5WriterCmd::Inform(const std::string& text) {
    if (m_pMsgCB != nullptr) {
        m_pMsgCB->OnMessage(text.c_str(), CKVD5MessageCB::kInformation);
    }
}

// Returns 0 so that a caller can fail with a single return statement. It logs and fills message
// but does not tell the page: RunFlow does that once, when the whole flow has ended.
int CKVD5WriterCmd::Fail(const std::string& text, std::string& message) {
    message = text;
    GetAppLogger()->LogAt("CKVD5WriterCmd, %s", 1, __FILE__, __LINE__, text.c_str());
    return 0;
}

void CKVD5WriterCmd::Progress(DWORD done, DWORD total) {
    // The product is taken in 64 bits because done * 100 would overflow 32 bits from about 43
    // million bytes on. A total of 0 counts as finished. The page hears only changes of the whole
    // percentage, so a flow sets m_LastPercent to -1 first to get its first value through.
    const int percent = total == 0 ? 100 : static_cast<int>(static_cast<uint64_t>(done) * 100 / total);
    if (percent != m_LastPercent) {
        m_LastPercent = percent;
        if (m_pMsgCB != nullptr) {
            m_pMsgCB->OnProgress(percent);
        }
    }
}

// ---- the bulk link ----

int CKVD5WriterCmd::OpenDevice(std::string& message) {
    // Any earlier link is dropped first, so a flow may call this twice, as a partial update does.
    // The new device stays in a local pointer until it is configured and claimed; every failure on
    // the way destroys it and leaves m_pUsbDevice null.
    CloseDevice();
    platform::IUsbBus& bus = sim::UsbBus();
    std::string failedCall;
    const std::vector<platform::UsbDeviceInfo> devices = bus.Enumerate(&failedCall);
    if (!failedCall.empty()) {
        return Fail(failedCall + " fail", message);
    }
    const platform::HidDeviceInfo* hid = m_HidIO.DeviceInfo();
    const platform::UsbDeviceInfo* found = nullptr;
    // Separates two failures for the error text: no box on the bus at all, and boxes present but
    // none at the HID link's position.
    bool anyBox = false;
    for (const platform::UsbDeviceInfo& device : devices) {
        if (device.vendorId != kVendorId || device.productId != kProductId) {
            continue;
        }
        anyBox = true;
        if (hid != nullptr && device.busNumber == hid->busNumber &&
            device.deviceAddress == hid->deviceAddress) {
            found = &device;
            break;
        }
    }
    if (!anyBox) {
        return Fail(Format("Can't find USB device for VID=0x%04X PID=0x%04X", kVendorId, kProductId),
                    message);
    }
    if (found == nullptr) {
        // With several boxes the bulk data must reach the box the command frames go to.
        return Fail(hid == nullptr
                        ? Format("Can't find USB device for VID=0x%04X PID=0x%04X: the HID link is not open",
                                 kVendorId, kProductId)
                        : Format("Can't find USB device for VID=0x%04X PID=0x%04X at bus %d device %d, "
                                 "where the HID link's box is",
                                 kVendorId, kProductId, hid->busNumber, hid->deviceAddress),
                    message);
    }
    std::string error;
    std::unique_ptr<platform::IUsbDevice> device = bus.Open(*found, &error);
    if (device == nullptr) {
        return Fail(
            Format("usb_open fail for VID=0x%04X PID=0x%04X: %s", kVendorId, kProductId, error.c_str()),
            message);
    }
    if (device->SetConfiguration(1) < 0) {
        return Fail("usb_set_configuration fail: " + device->LastError(), message);
    }
    // A first successful claim is released and made again, and the second result is the one that
    // counts. If the first claim fails there is nothing to release and its error is reported
    // directly.
    int claimed = device->ClaimInterface(kBulkInterface);
    if (claimed >= 0) {
        device->ReleaseInterface(kBulkInterface);
        claimed = device->ClaimInterface(kBulkInterface);
    }
    if (claimed < 0) {
        return Fail("usb_claim_interface fail: " + device->LastError(), message);
    }
    m_pUsbDevice = std::move(device);
    return 1;
}

// Does nothing when no device is open, so OpenDevice, RunFlow and the destructor can all call it
// without checking.
void CKVD5WriterCmd::CloseDevice() {
    if (m_pUsbDevice != nullptr) {
        m_pUsbDevice->ReleaseInterface(kBulkInterface);
        m_pUsbDevice.reset();
    }
}

// Both bulk directions pass through here before they touch the fixed buffers. The upper limit on
// count is what keeps the copies in BulkWrite and BulkRead within them.
int CKVD5WriterCmd::CheckBulkBlock(const char* way, const BYTE* data, DWORD count, std::string& message) {
    if (m_pUsbDevice == nullptr) {
        return Fail(Format("error: bulk %s failed: the USB device is not open\n", way), message);
    }
    if (data == nullptr || count == 0 || count > kMaxBlockData) {
        return Fail(
            Format("error: bulk %s failed: a block holds 1 to %u bytes, not %u\n", way, kMaxBlockData, count),
            message);
    }
    return 1;
}

int CKVD5WriterCmd::BulkWrite(DWORD address, DWORD count, const BYTE* data, std::string& message) {
    if (!CheckBulkBlock("write", data, count, message)) {
        return 0;
    }
    // The gate is asked for every block, not once per flow, so permission can end between two
    // blocks and leave the flash partly written.
    if (!AdmitChange("CKVD5WriterCmd", kBulkWriteName, message)) {
        return 0;
    }
    BYTE* frame = m_WriteFrame.data();
    frame[0] = 0xEE;
    // The length counts what follows it: the 0xA0, three address bytes and the data. A block of
    // 256 bytes at 0x012300 starts EE 01 04 A0 01 23 00.
    PutBE16(frame + 1, count + 4);
    frame[3] = 0xA0;
    PutBE24(frame + 4, address);
    std::memcpy(frame + 7, data, count);
    const DWORD total = count + 7;
    // The frame is sent in transfers of at most kPiece bytes. A data block of kPiece bytes makes a
    // frame 7 bytes longer, so it always needs more than one transfer. A short transfer fails the
    // whole block; it is not resumed.
    for (DWORD done = 0; done < total;) {
        const int piece = static_cast<int>(std::min(kPiece, total - done));
        const int written = m_pUsbDevice->BulkWrite(
            kBulkOutEndpoint, {frame + done, static_cast<size_t>(piece)}, kBulkTimeoutMs);
        if (written != piece) {
            return Fail(Format("error: bulk write failed: Len: %d, Returned:%x\n", piece, written), message);
        }
        done += static_cast<DWORD>(piece);
    }
    return 1;
}

int CKVD5WriterCmd::BulkRead(DWORD address, DWORD count, BYTE* data, std::string& message) {
    if (!CheckBulkBlock("read", data, count, message)) {
        return 0;
    }
    BYTE* request = m_ReadRequest.data();
    request[0] = 0xF7;
    request[1] = 0x00;
    request[2] = 0x06;
    // As in a write frame, the length is count + 4. The address follows the 0xA2 high byte first.
    PutBE16(request + 3, count + 4);
    request[5] = 0xA2;
    PutBE24(request + 6, address);
    const int sent = m_pUsbDevice->BulkWrite(kBulkOutEndpoint, m_ReadRequest, kBulkTimeoutMs);
    if (sent != static_cast<int>(m_ReadRequest.size())) {
        return Fail(Format("error: usb_bulk_write failed: Len: %d, Returned:%x\n",
                           static_cast<int>(m_ReadRequest.size()), sent),
                    message);
    }
    // The reply is 4 leading bytes, count data bytes and one status byte. Anything shorter fails
    // before the status is looked at, since the status byte is the last one to arrive.
    const int wanted = static_cast<int>(count + 5);
    const int got = m_pUsbDevice->BulkRead(
        kBulkInEndpoint, {m_ReadBuffer.data(), static_cast<size_t>(wanted)}, kBulkTimeoutMs);
    if (got != wanted) {
        return Fail(Format("error: usb_bulk_read failed: Len: %d, Returned:%x\n", wanted, got), message);
    }
    // The test is on bit 6 of the whole reply length. A count of 256 gives 261, or 0x105, with the
    // bit clear, so the exchange follows; a count of 64 gives 69, or 0x45, and it is skipped.
    // Neither call's result is checked.
    if ((wanted & 0x40) == 0) {
        // The box expects this exchange after such a read; what it answers carries nothing.
        m_Trailer.fill(0);
        m_Trailer[2] = 0x3C;
        m_pUsbDevice->BulkWrite(kBulkOutEndpoint, {m_Trailer.data(), 63}, kBulkTimeoutMs);
        m_pUsbDevice->BulkRead(kBulkInEndpoint, m_Trailer, kBulkTimeoutMs);
    }
    // Judged after the extra exchange, so a read with a bad status has still completed its traffic
    // with the box. The caller's buffer is written only once the status is nonzero.
    const BYTE status = m_ReadBuffer[static_cast<size_t>(wanted) - 1];
    if (status == 0) {
        return Fail(Format("error: bulk read failed: the box reports status 0 for %u bytes at 0x%06X\n",
                           count, address),
                    message);
    }
    std::memcpy(data, m_ReadBuffer.data() + 4, count);
    return 1;
}

// Two running sums, s1 of the bytes and s2 of the s1 values, are folded to 16 bits and returned
// with s2 in the upper half. The single byte 0x01 gives 0x00010001, and empty data gives
// 0xFFFFFFFF. The result must match the chip's own checksum bit for bit, so neither the start
// values nor the folding may change.
DWORD CKVD5WriterCmd::CalcChecksum(const BYTE* data, DWORD count) {
    uint32_t s1 = 0xFFFF;
    uint32_t s2 = 0xFFFF;
    while (count != 0) {
        // 360 bytes per round keep the sums far from overflow: s2 grows by about 40 million at
        // most before it is folded, while 32 bits hold over 4 billion.
        const DWORD block = std::min<DWORD>(count, 360);
        count -= block;
        for (const BYTE* end = data + block; data != end; ++data) {
            s1 += *data;
            s2 += s1;
        }
        // Folding adds the carries above bit 15 back into the low half. One fold can still leave
        // bit 16 set, as 0x1FFFF becomes 0x10000, which is why the return folds both sums once
        // more.
        s1 = (s1 & 0xFFFF) + (s1 >> 16);
        s2 = (s2 & 0xFFFF) + (s2 >> 16);
    }
    return ((s2 & 0xFFFF0000u) + (s2 << 16)) | ((s1 & 0xFFFF) + (s1 >> 16));
}

// ---- command frames over HID ----

const char* CKVD5WriterCmd::ChangingFrame(BYTE kind, std::span<const BYTE> body) {
    // A frame with a reply carries a zero and the reply length before the chip's bytes.
    const size_t at = kind == kFrameWithReply ? 2 : kind == kFrameNoReply ? 0 : body.size();
    // Register frames get an index equal to the body's size, so they fail the bounds test and
    // yield null, as does a body too short to hold a command. SendFrame sends a frame with a null
    // name without asking the gate.
    if (at < body.size() && body[at] == kCmdEraseFlash) {
        return "0x26 (erase flash)";
    }
    return nullptr;
}

// Byte 0 stays 0, then come the kind, the op, a zero, the body length, the body and the check
// byte. A status request has the body 00 02 40 00, so bytes 2 to 8 are F7 00 04 00 02 40 00. They
// sum to 0x13D and the check byte is C3. The body's length is not tested here; SendCommand and
// SendCommandNoReply limit their payloads beforehand.
int CKVD5WriterCmd::SendFrame(BYTE kind, BYTE op, std::span<const BYTE> body, std::string& message) {
    if (const char* change = ChangingFrame(kind, body); change != nullptr &&
                                                        !AdmitChange("CKVD5WriterCmd", change, message)) {
        return Fail(message, message);
    }
    m_Frame.fill(0);
    m_Frame[1] = kind;
    m_Frame[2] = op;
    m_Frame[4] = static_cast<BYTE>(body.size());
    std::copy(body.begin(), body.end(), &m_Frame[5]);
    BYTE* const end = &m_Frame[5 + body.size()];
    *end = CheckByte(&m_Frame[2], end);
    return m_HidIO.SetFeature(m_Frame.data(), kReportLength, message);
}

// Reads into the shared m_Reply, which the caller must use before the next reply is read. The op
// serves only the error text.
int CKVD5WriterCmd::ReadReply(BYTE op, std::string& message) {
    m_Reply.fill(0);
    DWORD moved = 0;
    if (!m_HidIO.GetInputReport(m_Reply.data(), 0, message, &moved)) {
        return 0;
    }
    // The report was zeroed: the bytes a cut-short report did not bring are no reply.
    if (moved < static_cast<DWORD>(kReportLength)) {
        return Fail(Format("The reply to command 0x%02X came back short: %u of %d bytes", op, moved, kReportLength),
                    message);
    }
    return 1;
}

// replyLength goes in as the room in reply and comes out as the number of bytes copied, or 0 if
// the exchange failed; invalid arguments leave it unchanged. The request byte for the reply length
// is capped at 255, since 256 would wrap to 0. Fewer bytes than asked for still count as success,
// so callers that need a full reply check replyLength.
int CKVD5WriterCmd::SendCommand(const BYTE* payload, int* length, BYTE* reply, int* replyLength,
                                std::string& message) {
    if (payload == nullptr || length == nullptr || reply == nullptr || replyLength == nullptr ||
        *length <= 0 || *replyLength <= 0) {
        return Fail("Invalid parameters", message);
    }
    const int n = *length;
    if (n > kMaxReplyPayload) {
        return Fail(Format("Send command size (%d) exceeds maximum (%d)", n, kMaxReplyPayload), message);
    }
    // The body: a zero, the reply length the box may bring, the payload.
    std::array<BYTE, 2 + kMaxReplyPayload> body{0, static_cast<BYTE>(std::min(*replyLength, 255))};
    std::memcpy(&body[2], payload, static_cast<size_t>(n));
    if (!SendFrame(kFrameWithReply, kOpWithReply, {body.data(), static_cast<size_t>(n) + 2}, message) ||
        !ReadReply(payload[0], message)) {
        *replyLength = 0;
        return 0;
    }
    // The length byte is the box's word; the report has room for 63 reply bytes whatever it says.
    const int copied = std::min({static_cast<int>(m_Reply[1]), *replyLength, kReportLength - 2});
    std::memcpy(reply, &m_Reply[2], static_cast<size_t>(copied));
    *replyLength = copied;
    return 1;
}

int CKVD5WriterCmd::SendCommandNoReply(const BYTE* payload, int length, std::string& message) {
    if (payload == nullptr || length <= 0) {
        return Fail("Invalid parameters", message);
    }
    if (length > kMaxNoReplyPayload) {
        return Fail(Format("Send command size need small than %d.", kMaxNoReplyPayload), message);
    }
    // The payload is the whole body here, without the two leading bytes SendCommand adds. Success
    // means only that the report was sent, so flows poll the status to learn when the chip is
    // done.
    return SendFrame(kFrameNoReply, kOpNoReply, {payload, static_cast<size_t>(length)}, message);
}

int CKVD5WriterCmd::WriteBoxRegister(BYTE opcode, WORD address, BYTE value, std::string& message) {
    // The register address goes low byte first: 0x5214 is sent as 14 52.
    const BYTE body[] = {static_cast<BYTE>(address), static_cast<BYTE>(address >> 8), value};
    return SendFrame(kFrameNoReply, opcode, body, message);
}

int CKVD5WriterCmd::ReadBoxRegister(WORD address, BYTE* value, std::string& message) {
    const BYTE body[] = {static_cast<BYTE>(address), static_cast<BYTE>(address >> 8)};
    if (!SendFrame(kFrameRegisterRead, kOpRegisterRead, body, message) || !ReadReply(kOpRegisterRead, message)) {
        return 0;
    }
    *value = m_Reply[3];
    return 1;
}

int CKVD5WriterCmd::GetChipStatus(sKVD5ChipStatus* status, std::string& message) {
    const BYTE payload[] = {kCmdReadStatus, 0x00};
    int length = 2;
    BYTE reply[2] = {};
    int replyLength = 2;
    if (!SendCommand(payload, &length, reply, &replyLength, message)) {
        return 0;
    }
    // A one-byte reply would leave Status2 at 0 and look like a real status, so it is refused.
    if (replyLength < 2) {
        return Fail(Format("The chip status reply holds %d bytes, not 2.", replyLength), message);
    }
    status->Status1 = reply[0];
    status->Status2 = reply[1];
    return 1;
}

int CKVD5WriterCmd::WriteChipRegister(BYTE reg, BYTE value, std::string& message) {
    const BYTE payload[] = {kCmdWriteRegister, reg, value};
    return SendCommandNoReply(payload, 3, message);
}

int CKVD5WriterCmd::ReadChipRegister(BYTE reg, BYTE* value, std::string& message) {
    const BYTE payload[] = {kCmdReadRegister, reg};
    int length = 2;
    BYTE reply[3] = {};
    int replyLength = 3;
    if (!SendCommand(payload, &length, reply, &replyLength, message)) {
        return 0;
    }
    // The register's value is the third reply byte. Without this check a short reply would read as
    // a register holding 0.
    if (replyLength < 3) {
        return Fail(
            Format("The reply to reading chip register 0x%02X holds %d bytes, not 3.", reg, replyLength),
            message);
    }
    *value = reply[2];
    return 1;
}

int CKVD5WriterCmd::WaitReady(std::string& message) {
    // These two register writes have to come before the poll; the error text below names the pin
    // setup they are meant to achieve.
    if (!WriteChipRegister(0x1E, 0x00, message) || !WriteChipRegister(0x1F, 0x04, message)) {
        return 0;
    }
    sKVD5ChipStatus status;
    // Mask 0xC7 with 0x40 asks for bit 6 set and bits 7, 2, 1 and 0 clear, and ignores bits 3 to
    // 5: 0x60 passes, 0x41 does not. With 100 reads the pauses add up to about one second.
    const int ready = PollStatus(100, 10, 0xC7, 0x40, status, message);
    return ready >= 0 ? ready : Fail("Cannot config GPIO4 as RDY/BSY pin for digital operations", message);
}

// Returns 1 on a match, 0 on a failed read or a stop with message filled, and -1 when the reads
// run out with message left alone, so that the caller can word the timeout. A test with ! would
// take -1 for success; compare with 0 instead. The status is read before the first pause and there
// is no pause after the last read, so N reads make N - 1 pauses.
int CKVD5WriterCmd::PollStatus(int reads, DWORD pauseMs, BYTE mask, BYTE wanted, sKVD5ChipStatus& status,
                               std::string& message) {
    for (int read = 1;; ++read) {
        if (!GetChipStatus(&status, message)) {
            return 0;
        }
        if ((status.Status1 & mask) == wanted) {
            return 1;
        }
        if (read >= reads) {
            return -1;
        }
        // Every poll's pause hears a stop: the erase wait alone may last minutes on a real chip.
        if (!PauseUnlessStopped(pauseMs, message)) {
            return 0;
        }
    }
}

// Returning 1 means only that the chip was asked. The size stays 0 for a zero third byte, an
// unlisted code or a reply too short to bring them, and PrepareChip turns that 0 into a failure.
int CKVD5WriterCmd::GetFlashID(DWORD* size, std::string& message) {
    *size = 0;
    sKVD5ChipStatus status;
    if (!GetChipStatus(&status, message)) {
        return 0;
    }
    if (!status.IsPoweredUp()) {
        return Fail("Can't get flash id at this moment.", message);
    }
    const BYTE payload[] = {kCmdReadFlashId};
    int length = 1;
    BYTE reply[6] = {};
    int replyLength = 6;
    if (!SendCommand(payload, &length, reply, &replyLength, message)) {
        return 0;
    }
    if (reply[2] == 0) {
        return 1;
    }
    const BYTE code = reply[4];
    // Here the code is a power of two: 20 gives 0x100000, or 1048576 bytes. The lower bound keeps
    // codes 1 and 2 for the fixed sizes below, and the unsigned 1 keeps a shift by 31 valid.
    if (code >= 15 && code <= 31) {
        *size = DWORD{1} << code;
    } else if (code == 1) {
        *size = 0xB000;
    } else if (code == 2) {
        *size = 0x15000;
    }
    return 1;
}

int CKVD5WriterCmd::EraseFlash(std::string& message) {
    // Power and readiness are established again although DownloadSteps has just done so through
    // PrepareChip, so the erase does not depend on what ran before it.
    if (!PowerUpStep(message) || !WaitReady(message)) {
        return 0;
    }
    const BYTE erase[] = {kCmdEraseFlash, 0x01};
    if (!SendCommandNoReply(erase, 2, message)) {
        return 0;
    }
    if (!PauseUnlessStopped(100, message)) {
        return 0;
    }
    sKVD5ChipStatus status;
    // 1001 reads with 1000 pauses of 200 ms allow about 200 seconds for the erase. Only the busy
    // bit counts here; the other status bits may have any value.
    const int erased = PollStatus(1001, 200, kBusy, 0, status, message);
    return erased >= 0 ? erased : Fail("Timeout while waiting for flash erase to finish.", message);
}

// The two registers hold the whole part and the tenths: 2 and 5 give exactly 2.5, so the
// comparison with 2.5f in ResetChip holds at the boundary.
int CKVD5WriterCmd::ReadRegisterValue(float* value, std::string& message) {
    BYTE major = 0;
    BYTE minor = 0;
    if (!ReadBoxRegister(kRegisterMajor, &major, message) ||
        !ReadBoxRegister(kRegisterMinor, &minor, message)) {
        return 0;
    }
    *value = static_cast<float>(major) + static_cast<float>(minor) / 10.0f;
    return 1;
}

// The first register write is made for every box; the version read after it picks the rest. From
// 2.5 on a single write with the second op completes the reset. Below that, the reset line is set
// to 0x10, held for 100 ms and released.
int CKVD5WriterCmd::ResetChip(std::string& message) {
    if (!WriteBoxRegister(kOpRegisterWrite, kRegisterReset, 1, message)) {
        return 0;
    }
    float version = 0;
    if (!ReadRegisterValue(&version, message)) {
        return 0;
    }
    if (version >= 2.5f) {
        return WriteBoxRegister(kOpRegisterWriteSecond, kRegisterReset, 1, message);
    }
    if (!WriteBoxRegister(kOpRegisterWrite, kRegisterResetLine, 0x10, message)) {
        return 0;
    }
    // The reset line is let go whatever came meanwhile: a stop here ends the run after it.
    const bool paused = platform::ProtocolPause(100);
    if (!WriteBoxRegister(kOpRegisterWrite, kRegisterResetLine, 0x00, message)) {
        return 0;
    }
    return paused ? 1 : Fail(std::string(kStopRequestText), message);
}

// ---- flows ----

bool CKVD5WriterCmd::Stopped(std::string& message) {
    if (!m_stopRequested || !m_stopRequested()) {
        return false;
    }
    Fail(std::string(kStopRequestText), message);
    return true;
}

bool CKVD5WriterCmd::PauseUnlessStopped(DWORD ms, std::string& message) {
    // The pause itself ends at once on the process's stop; the flow's own check (the window's
    // worker being stopped) is asked before and after it.
    if (Stopped(message)) {
        return false;
    }
    if (!platform::ProtocolPause(ms)) {
        Fail(std::string(kStopRequestText), message);
        return false;
    }
    return !Stopped(message);
}

// A chip that is already up costs one status read and no pause. One that still reports power-down
// after the command is no failure here; GetFlashID refuses it later in PrepareChip.
int CKVD5WriterCmd::PowerUpStep(std::string& message) {
    sKVD5ChipStatus status;
    if (!GetChipStatus(&status, message)) {
        return 0;
    }
    if (status.IsPoweredDown()) {
        Inform("Powering up device.");
        const BYTE powerUp[] = {kCmdPowerUp};
        if (!SendCommandNoReply(powerUp, 1, message) || !PauseUnlessStopped(kPowerUpSettleMs, message) ||
            !GetChipStatus(&status, message)) {
            return 0;
        }
        if (!status.IsPoweredDown()) {
            Inform("Device is powered up.");
        }
    }
    return 1;
}

// On return the bulk link is open whether or not the later steps succeeded, so this belongs inside
// RunFlow, which closes it. The flash size comes last because GetFlashID needs a powered-up chip.
int CKVD5WriterCmd::PrepareChip(DWORD& flashSize, std::string& message) {
    if (!OpenDevice(message) || !PowerUpStep(message)) {
        return 0;
    }
    Inform("Config chip is ready.");
    if (!WaitReady(message)) {
        return 0;
    }
    if (!PauseUnlessStopped(100, message)) {
        return 0;
    }
    if (!GetFlashID(&flashSize, message)) {
        return 0;
    }
    return flashSize != 0 ? 1 : Fail("Failed to read internal flash size.", message);
}

int CKVD5WriterCmd::Download(std::span<const BYTE> data, std::string& message) {
    return RunFlow(
        [&] {
            // The bytes given are the whole plan.
            platform::ChangeGate::Process().SealCurrentRun();
            return DownloadSteps(data, message);
        },
        message);
}

int CKVD5WriterCmd::DownloadSteps(std::span<const BYTE> data, std::string& message) {
    const DWORD total = static_cast<DWORD>(data.size());
    // Refused before any device is touched. The checksum command further down also relies on it,
    // as it sends total - 1 as the last address.
    if (total == 0) {
        return Fail("File buffer content is empty.", message);
    }
    DWORD flashSize = 0;
    if (!PrepareChip(flashSize, message) || Stopped(message)) {
        return 0;
    }
    // Compared before the erase, so data that does not fit leaves the flash contents as they were.
    if (flashSize < total) {
        return Fail("File size exceeds flash capacity.", message);
    }
    Inform("Erasing flash content. Please wait.");
    if (!EraseFlash(message) || Stopped(message)) {
        return 0;
    }
    if (!PauseUnlessStopped(100, message)) {
        return 0;
    }

    Inform("Writing flash content.");
    if (m_pMsgCB != nullptr) {
        m_pMsgCB->OnState(1);
    }
    if (!PauseUnlessStopped(200, message)) {
        return 0;
    }
    m_LastPercent = -1;
    bool written = true;
    for (DWORD done = 0; done < total;) {
        const DWORD piece = std::min(kPiece, total - done);
        if (!BulkWrite(done, piece, data.data() + done, message)) {
            written = false;
            break;
        }
        done += piece;
        Progress(done, total);
        const bool paced = platform::ProtocolPause(10);
        // A stop counts only while pieces remain. After the last one the flash is fully written,
        // so the loop ends normally and the stop is left to the next PauseUnlessStopped.
        if (done < total && (!paced || Stopped(message))) {
            // Stopped has already stored its text; only an interrupted pause still needs one.
            if (!paced) {
                Fail(std::string(kStopRequestText), message);
            }
            written = false;
            break;
        }
    }
    if (m_pMsgCB != nullptr) {
        m_pMsgCB->OnState(0);
    }
    if (!written) {
        return 0;
    }
    Inform("Flash content written successfully.");
    if (!PauseUnlessStopped(100, message)) {
        return 0;
    }
    Inform("Verifying content with file checksum and hardware checksum.");
    if (!PauseUnlessStopped(100, message)) {
        return 0;
    }
    const DWORD fileSum = CalcChecksum(data.data(), total);

    sKVD5ChipStatus status;
    // This status read only decides whether the register step is done. Its error text is kept out
    // of message, because a failure here skips the step and does not end the flow.
    std::string ignored;
    if (GetChipStatus(&status, ignored)) {
        Inform("Setting TSENSE register.");
        if (!WriteChipRegister(0x30, 0x02, message)) {
            return 0;
        }
        // The register is put back whatever came meanwhile; a stop ends the run after it.
        const bool paused = platform::ProtocolPause(200);
        if (!WriteChipRegister(0x30, 0x00, message)) {
            return 0;
        }
        if (!paused) {
            return Fail(std::string(kStopRequestText), message);
        }
        if (!PauseUnlessStopped(200, message)) {
            return 0;
        }
    }
    if (!PauseUnlessStopped(100, message)) {
        return 0;
    }
    Inform("Chip is calculating hardware checksum.");
    // The chip takes the last address, inclusive and high byte first: 0x1000 bytes are sent as 00
    // 0F FF. It has to cover the same range as fileSum or the comparison cannot match.
    const DWORD last = total - 1;
    const BYTE checksum[] = {kCmdChecksum, static_cast<BYTE>(last >> 16), static_cast<BYTE>(last >> 8),
                             static_cast<BYTE>(last)};
    if (!SendCommandNoReply(checksum, 4, message)) {
        return 0;
    }
    const int ready = PollStatus(100, 100, kBusy, 0, status, message);
    if (ready <= 0) {
        return ready == 0 ? 0 : Fail("Timeout while waiting for the chip to become not busy.", message);
    }
    BYTE sum[4] = {};
    // Registers 0x31 to 0x34 hold the checksum low byte first, as ReadLE32 expects: 0x00010001 is
    // read as 01 00 01 00. They are read only after the busy bit has cleared.
    for (int i = 0; i < 4; ++i) {
        if (!ReadChipRegister(static_cast<BYTE>(0x31 + i), &sum[i], message)) {
            return 0;
        }
    }
    const DWORD hardwareSum = ReadLE32(sum);
    if (hardwareSum != fileSum) {
        return Fail("Data verification failed.", message);
    }
    Inform("Data verified successfully.");
    if (!PauseUnlessStopped(100, message)) {
        return 0;
    }
    Inform("Resetting chip.");
    if (!PauseUnlessStopped(100, message)) {
        return 0;
    }
    // The chip is reset only after the checksums agree; a failed verification ends the flow before
    // this point.
    if (!ResetChip(message)) {
        return 0;
    }
    message = "Data successfully written to and verified on flash.";
    Inform(message);
    return 1;
}

// Fills data with count bytes from address on, so data needs room for all of them; a count of 0
// succeeds without a read. A stop is heard between pieces but not after the last, when the range
// is already complete.
int CKVD5WriterCmd::ReadFlashRange(DWORD address, DWORD count, BYTE* data, bool progress,
                                   std::string& message) {
    m_LastPercent = -1;
    for (DWORD done = 0; done < count;) {
        const DWORD piece = std::min(kPiece, count - done);
        if (!BulkRead(address + done, piece, data + done, message)) {
            return 0;
        }
        done += piece;
        if (progress) {
            Progress(done, count);
        }
        if (done < count && Stopped(message)) {
            return 0;
        }
    }
    return 1;
}

int CKVD5WriterCmd::Upload(const char* path, DWORD count, std::string& message) {
    return RunFlow([&] { return UploadSteps(path, count, message); }, message);
}

int CKVD5WriterCmd::UploadSteps(const char* path, DWORD count, std::string& message) {
    const std::string target = path != nullptr ? path : "";
    // A bare file name has no parent path, so the current folder is tested instead. Testing before
    // PrepareChip avoids a long read that could not be saved.
    std::string folder = std::filesystem::path(target).parent_path().string();
    if (folder.empty()) {
        folder = ".";
    }
    if (!IsExistingDirectory(folder.c_str())) {
        return Fail(Format("%s \"%s\"", "The specified upload folder path does not exist.", folder.c_str()),
                    message);
    }
    if (count < kPiece) {
        // Nothing whole to read: no empty file passes for an upload.
        return Fail(
            Format("Upload size %u is less than one block of %u bytes; nothing was uploaded.", count, kPiece),
            message);
    }
    DWORD flashSize = 0;
    if (!PrepareChip(flashSize, message)) {
        return 0;
    }
    // Rounded down to whole blocks: a count of 2 * kPiece + 5 reads 2 * kPiece bytes, and the file
    // gets exactly that many. The check above guarantees at least one block.
    const DWORD wanted = count / kPiece * kPiece;
    if (flashSize < wanted) {
        platform::ProtocolPause(100);
        return Fail("Upload content size exceeds flash capacity.", message);
    }
    Inform("Uploading data from flash.");
    if (m_pMsgCB != nullptr) {
        m_pMsgCB->OnState(1);
    }
    std::vector<BYTE> buffer(wanted, 0xFF);
    const int read = ReadFlashRange(0, wanted, buffer.data(), true, message);
    if (m_pMsgCB != nullptr) {
        m_pMsgCB->OnState(0);
    }
    if (!read) {
        return 0;
    }
    std::string text;
    // The file is written only after the complete range is in memory, so a failed or stopped read
    // never reaches this call.
    if (!WriteBufferToFile(target, buffer.data(), buffer.size(), text)) {
        return Fail(text, message);
    }
    message = "Flash data uploaded to file successfully.";
    Inform(message);
    return 1;
}

// The run object lives until this function returns, so all the steps share one run of the gate.
// The bulk link is closed before the page hears of a failure. Steps must call each other directly
// and not through a public flow, or a second run would start and an error would be reported twice.
int CKVD5WriterCmd::RunFlow(const std::function<int()>& steps, std::string& message) {
    const platform::ChangeGate::Run run;
    message.clear();
    const int result = steps();
    CloseDevice();
    if (!result && m_pMsgCB != nullptr) {
        m_pMsgCB->OnMessage(message.c_str(), CKVD5MessageCB::kError);
    }
    return result;
}

// Succeeds if the header can be located and parsed and its table read. The results are dropped;
// only the return value and the messages remain.
int CKVD5WriterCmd::CheckInfoHeader(std::string& message) {
    return RunFlow(
        [&] {
            DWORD flashSize = 0;
            sQVBInfoHeader header;
            std::vector<BYTE> table;
            DWORD tableStart = 0;
            return InfoHeaderSteps(flashSize, header, table, tableStart, message);
        },
        message);
}

// Writes to the flash despite its name: data replaces the start of the resource at resourceIndex,
// and the whole chip is erased and rewritten to do it.
int CKVD5WriterCmd::ReadInfoHeader(std::span<const BYTE> data, DWORD resourceIndex, std::string& message) {
    return RunFlow([&] { return PartialUpdateSteps(data, resourceIndex, message); }, message);
}

int CKVD5WriterCmd::InfoHeaderSteps(DWORD& flashSize, sQVBInfoHeader& header, std::vector<BYTE>& table,
                                    DWORD& tableStart, std::string& message) {
    if (!PrepareChip(flashSize, message)) {
        return 0;
    }
    Inform("Uploading data from flash.");
    // A flash of exactly the header size is refused too, as the test includes equality.
    if (flashSize <= kInfoHeaderSize) {
        return Fail("Internal flash size is less than 4096 bytes.", message);
    }
    std::vector<BYTE> block(kInfoHeaderSize);
    // The first block only tells Locate where the header is. The same buffer then takes the block
    // at that address, which is the one Parse reads.
    if (!ReadFlashRange(0, kInfoHeaderSize, block.data(), false, message)) {
        return 0;
    }
    DWORD headerAddress = 0;
    std::string text;
    if (!sQVBInfoHeader::Locate(block, flashSize, headerAddress, text)) {
        return Fail(text, message);
    }
    if (!ReadFlashRange(headerAddress, kInfoHeaderSize, block.data(), false, message)) {
        return 0;
    }
    if (!header.Parse(block, flashSize, text)) {
        return Fail(text, message);
    }
    // The table is read from the block boundary at or below its address. With a block size of
    // 0x1000, a table at 0x12340 is read from 0x12000 and begins 0x340 bytes into the buffer, so
    // callers need tableStart to find entry 0.
    tableStart = header.TableAddress / kInfoHeaderSize * kInfoHeaderSize;
    table.assign(static_cast<size_t>(header.TableEnd - tableStart), 0);
    if (!table.empty() && !ReadFlashRange(tableStart, static_cast<DWORD>(table.size()), table.data(), false,
                                          message)) {
        return 0;
    }
    return 1;
}

int CKVD5WriterCmd::PartialUpdateSteps(std::span<const BYTE> data, DWORD resourceIndex, std::string& message) {
    if (data.empty()) {
        return Fail("File buffer content is empty.", message);
    }
    DWORD flashSize = 0;
    sQVBInfoHeader header;
    std::vector<BYTE> table;
    DWORD tableStart = 0;
    if (!InfoHeaderSteps(flashSize, header, table, tableStart, message)) {
        return 0;
    }
    if (resourceIndex >= header.EntryCount) {
        return Fail(Format("Resource index %u is not in the information header's %u entries.", resourceIndex,
                           header.EntryCount),
                    message);
    }
    // Each entry starts with a 24-bit address and a 24-bit size, both low byte first: 00 20 01 00
    // 10 00 means 0x1000 bytes at 0x012000. The index is widened before the multiplication so that
    // the offset is computed in size_t.
    const BYTE* entry = table.data() + (header.TableAddress - tableStart) + size_t{resourceIndex} * sQVBInfoHeader::kEntrySize;
    const DWORD address = DWORD(entry[0]) | DWORD(entry[1]) << 8 | DWORD(entry[2]) << 16;
    const DWORD space = DWORD(entry[3]) | DWORD(entry[4]) << 8 | DWORD(entry[5]) << 16;
    const auto length = static_cast<DWORD>(data.size());
    // Shorter data is accepted; the rest of the resource's space then keeps its old bytes, because
    // they come back with the full image below.
    if (space < length) {
        return Fail(Format("Resource space size(0x%X) is small than partial update data Size(0x%X).", space, length),
                    message);
    }
    // The whole space has to lie in the flash, not just the new data: 0x2000 bytes at 0xFF000 end
    // at 0x101000 and are refused for a flash of 0x100000.
    if (uint64_t{address} + space > flashSize) {
        return Fail(Format("Resource %u (0x%X bytes at 0x%X) lies outside the flash of 0x%X bytes.", resourceIndex,
                           space, address, flashSize),
                    message);
    }
    // The flash erases only whole: everything else is read first and written back unchanged.
    std::vector<BYTE> image(flashSize, 0xFF);
    // The flash is not yet changed at this point, so a failed or stopped read ends the update
    // without loss.
    if (!ReadFlashRange(0, flashSize, image.data(), false, message)) {
        return 0;
    }
    std::copy(data.begin(), data.end(), image.begin() + address);
    // Erased flash reads 0xFF: the erased tail need not be written again.
    const auto used = std::find_if(image.rbegin(), image.rend(), [](BYTE b) { return b != 0xFF; });
    // Trailing 0xFF bytes are dropped, but never below the end of the new data. If the last other
    // byte is at 0x2FFFF, the end is 0x30000; new data reaching 0x30100 with an 0xFF tail moves it
    // to 0x30100, so that the checksum covers all of it. This also keeps the length above 0 for an
    // image of nothing but 0xFF.
    const size_t end = std::max<size_t>(image.size() - static_cast<size_t>(used - image.rbegin()),
                                        size_t{address} + length);
    // The image to write back is whole only now.
    platform::ChangeGate::Process().SealCurrentRun();
    // Calls the steps and not Download, to stay within the current run. PrepareChip is repeated
    // there, which closes the bulk link and opens it anew.
    return DownloadSteps(std::span<const BYTE>(image.data(), end), message);
}

// Works over HID alone and outside RunFlow: no bulk link is opened, message is not cleared first
// and the page gets no error callback, so the caller has to show message itself.
int CKVD5WriterCmd::RunChipCommand(const sKVD5ChipCommand& command, const BYTE* payload, int length,
                                   BYTE* reply, int replyLength, std::string& message) {
    // A command given by the user is its own whole plan.
    platform::ChangeGate::Run run;
    run.Seal();
    sKVD5ChipStatus status;
    if (command.PowerFlag) {
        std::string ignored;
        if (!GetChipStatus(&status, ignored)) {
            return Fail("Failed to read chip status.", message);
        }
        // A powered-down chip ends the call with 0 even if the power-up command was sent. The
        // user's command is not sent and has to be given again.
        if (status.IsPoweredDown()) {
            const BYTE powerUp[] = {kCmdPowerUp};
            if (SendCommandNoReply(powerUp, 1, ignored)) {
                return Fail("Chip is powered down. Chip power-up was successful; action will be skipped.",
                            message);
            }
            return Fail("Chip is powered down. Chip power-up failed.", message);
        }
    }
    const BYTE stop[] = {kCmdStopPlaying};
    // The test is on the command's description, not on the payload bytes. Playback is stopped and
    // waited for before the idle command goes out.
    if (command.FirstByte == kCmdIdle) {
        if (!GetChipStatus(&status, message)) {
            return 0;
        }
        if (status.Status1 & kPlaying) {
            std::string ignored;
            if (!SendCommandNoReply(stop, 1, ignored)) {
                return Fail("Failed to send the 'stop playing' command.", message);
            }
            if (!PauseUnlessStopped(100, message)) {
                return 0;
            }
            // Mask 0x47 wants bit 6 set and bits 0 to 2 clear; unlike in WaitReady, bit 7 is
            // ignored. 50 reads allow about five seconds.
            const int stopped = PollStatus(50, 100, 0x47, 0x40, status, message);
            if (stopped <= 0) {
                return stopped == 0 ? 0
                                    : Fail("Timeout while waiting for the 'stop playing' command.", message);
            }
        }
    }
    if (payload != nullptr && length > 0) {
        // The reply buffer decides the kind of frame. The number of bytes received stays in got
        // and is not passed on, so the caller cannot tell a short reply from a full one. Without a
        // payload nothing is sent, but the steps before and after still run.
        if (reply != nullptr && replyLength > 0) {
            int n = length;
            int got = replyLength;
            if (!SendCommand(payload, &n, reply, &got, message)) {
                return 0;
            }
        } else if (!SendCommandNoReply(payload, length, message)) {
            return 0;
        }
    }
    if (command.SettleFlag) {
        if (!PauseUnlessStopped(100, message)) {
            return 0;
        }
        if (!GetChipStatus(&status, message)) {
            return 0;
        }
        if ((status.Status1 & kPlaying) && !SendCommandNoReply(stop, 1, message)) {
            return 0;
        }
        // Both playing and busy must clear within ten reads, about a second. A timeout is no error
        // here: the idle command is skipped and the call still returns 1.
        const int settled = PollStatus(10, 100, kPlaying | kBusy, 0, status, message);
        if (settled == 0) {
            return 0;
        }
        if (settled == 1) {
            const BYTE idle[] = {kCmdIdle, 0x00, 0x03};
            if (!SendCommandNoReply(idle, 3, message)) {
                return 0;
            }
        }
    }
    return 1;
}
