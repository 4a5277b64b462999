/*
 * Finds the box on one of two roads and runs the framed exchanges of the HID one. OpenDisk or
 * OpenHid sets the transport and, for HID, the three report lengths that size the later transfers;
 * CloseLink resets them. An exchange starts with SendHeader, goes on with the header acknowledge
 * through the derived class's HIDReadAck, and for data alternates one report with one data
 * acknowledge. The frame buffers and m_byReply are shared between exchanges, so one has to end
 * before another starts.
 */
#include "Links/CK210ICPLink.h"

#include "Common/Log/GetAppLogger.h"
#include "Common/Strings/StringFormat.h"
#include "Links/AdmitChange.h"
#include "Platform/DeviceOwnerLock.h"
#include "Platform/Sleep.h"
#include "Settings/ProgramHelpers.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace {

// The scan's buffer, sized as the storage descriptor buffer of a drive query.
constexpr size_t kDescriptorBufferSize = 551;
// Wait between two reads of a busy acknowledge: a limit of 20 reads gives 19 pauses, so about 190
// ms of waiting before ReadAck gives up.
constexpr DWORD kBusyPauseMs = 10;
// Codes of a drive that was listed but could not be asked.
constexpr int kDriveQueryFailed = 66;
constexpr int kDriveStringsFailed = 67;

// Whatever follows the prefix is ignored, and a text shorter than the prefix does not match.
bool StartsWithNoCase(const std::string& text, const char* prefix) {
    const size_t length = std::strlen(prefix);
    return text.size() >= length && strncasecmp(text.c_str(), prefix, length) == 0;
}

// The shifts fix the byte order whatever the host's is: 0x00012000 is stored as 00 20 01 00. `at`
// must have room for four bytes.
void PutLittleEndian(BYTE* at, DWORD value) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<BYTE>(value >> (8 * i));
    }
}

} // namespace

CK210ICPLink::CK210ICPLink(const char* className) : CScsiDiskLink(className) {
    // A report is moved whole into the frame buffers: a box with longer ones is refused at open.
    m_HidIO.SetReportBufferLength(static_cast<WORD>(kFrameBufferSize));
}

CK210ICPLink::~CK210ICPLink() = default;

void CK210ICPLink::PrintLine(const char* prefix, const std::string& text) {
    ConsolePrint(FormatString("%s %s%s", prefix, text.c_str(), kConsoleLineEnd));
}

const char* CK210ICPLink::FailurePrefix() const {
    return m_bProbing ? kConsoleWarning : kConsoleError;
}

// Both roads are closed whatever the transport says, so a caller need not know which one was open.
void CK210ICPLink::CloseLink() {
    CloseDrive();
    m_wFeatureReportByteLength = 0;
    m_wInputReportByteLength = 0;
    m_wOutputReportByteLength = 0;
    m_nTransport = kTransportNone;
    m_HidIO.CloseDevice();
}

// Takes the first listed drive whose vendor and product strings both begin with the box's.
// `result` starts again at kNoBox for each drive, so a drive that failed with 66 followed by a
// readable foreign one gives 0, not 66.
int CK210ICPLink::OpenDisk(const char* method, const char* modeLine) {
    Block descriptor = Allocate(kDescriptorBufferSize);
    if (!descriptor) {
        Fail(FormatString("%s, cannot allocate the %zu-byte scan buffer", method, kDescriptorBufferSize));
        return kNoMemory;
    }
    int result = kNoBox;
    for (const platform::ScsiDeviceInfo& info : Bus().Enumerate()) {
        result = kNoBox;
        // An open error with the identity known counts as 66; with the identity unread it is 67 on
        // USB and stays 0 elsewhere. The scan goes on in each case.
        if (info.openError != 0) {
            GetAppLogger()->LogAt("%s, %s", 1, __FILE__, __LINE__, method, info.errorText.c_str());
            // The strings are read only of a drive known to sit on USB.
            if (!info.identityUnread) {
                result = kDriveQueryFailed;
            } else if (info.onUsb) {
                result = kDriveStringsFailed;
            }
            continue;
        }
        if (!info.onUsb) {
            continue;
        }
        std::string error;
        std::unique_ptr<platform::IScsiDevice> device = Bus().Open(info, &error);
        if (!device) {
            GetAppLogger()->LogAt("%s, %s", 1, __FILE__, __LINE__, method, error.c_str());
            // Our box, open in another process: as on the HID road, a box that is there but cannot
            // be opened is no missing box, and the other road would be refused the same.
            if (platform::IsDeviceBusyText(error) && StartsWithNoCase(info.vendor, kVendorString) &&
                StartsWithNoCase(info.product, kProductString)) {
                Fail(FormatString("%s, %s", method, error.c_str()));
                PrintLine(kConsoleError, error);
                return kRequestFailed;
            }
            result = kDriveQueryFailed;
            continue;
        }
        if (!QueryPropertyForDevice(device.get(), m_strProduct, m_strVendor, m_dwMaxTransferLength)) {
            result = kDriveStringsFailed;
            continue;
        }
        GetAppLogger()->LogAt("%s, PID = %s, VID = %s", 5, __FILE__, __LINE__, method, m_strProduct.c_str(),
                              m_strVendor.c_str());
        if (StartsWithNoCase(m_strVendor, kVendorString) && StartsWithNoCase(m_strProduct, kProductString)) {
            // Only the matching drive is kept; the others are released when `device` leaves its
            // turn of the loop.
            m_hDevice = std::move(device);
            m_nTransport = kTransportDisk;
            PrintLine(kConsoleInformation, modeLine);
            return kSuccess;
        }
    }
    // The query above fills these before the match is known, so after a miss they could describe
    // some other drive.
    m_strProduct.clear();
    m_strVendor.clear();
    m_dwMaxTransferLength = 0;
    return result;
}

// An empty open error means that no box answered, a text that one was found and refused. The
// report lengths are checked before the transport and the length fields are set, so a refusal
// leaves those as they were.
int CK210ICPLink::OpenHid(const char* method, const char* modeLine) {
    if (m_HidIO.OpenDevice(CHidIO::kVendorId, kProductId) != 1) {
        const std::string& refused = m_HidIO.GetOpenError();
        if (refused.empty()) {
            return kNoBox;
        }
        // A box that is there but cannot be opened is no missing box: say why and how to mend it.
        Fail(FormatString("%s, %s", method, refused.c_str()));
        PrintLine(kConsoleError, refused);
        return m_HidIO.ReportsTooLong() ? kReplyTooLong : kRequestFailed;
    }
    const CHidIO::HIDP_CAPS& caps = m_HidIO.GetCapabilities();
    // The upper limit keeps each transfer inside the frame buffers. The lower ones leave room for
    // header bytes 0 to 11 in a feature report, and for the id byte and at least one data byte in
    // input and output reports.
    if (caps.FeatureReportByteLength > kFrameBufferSize || caps.InputReportByteLength > kFrameBufferSize ||
        caps.OutputReportByteLength > kFrameBufferSize || caps.FeatureReportByteLength < 16 ||
        caps.InputReportByteLength < 2 || caps.OutputReportByteLength < 2) {
        const std::string text = FormatString(
            "%s, the HID box's reports (feature %u, input %u, output %u bytes) do not fit the %zu-byte "
            "frame buffers",
            method, caps.FeatureReportByteLength, caps.InputReportByteLength, caps.OutputReportByteLength,
            kFrameBufferSize);
        Fail(text);
        PrintLine(kConsoleError, text);
        m_HidIO.CloseDevice();
        return kReplyTooLong;
    }
    GetAppLogger()->LogAt("%s, Connect HID Protocol VID = 0x%X, PID = 0x%X", 5, __FILE__, __LINE__, method,
                          static_cast<unsigned>(CHidIO::kVendorId), static_cast<unsigned>(kProductId));
    m_nTransport = kTransportHid;
    m_wFeatureReportByteLength = caps.FeatureReportByteLength;
    m_wInputReportByteLength = caps.InputReportByteLength;
    m_wOutputReportByteLength = caps.OutputReportByteLength;
    PrintLine(kConsoleInformation, modeLine);
    PrintLine(kConsoleInformation,
              FormatString("FeatureReportByteLength:%d, InputReportByteLength:%d, OutputReportByteLength:%d.",
                           m_wFeatureReportByteLength, m_wInputReportByteLength, m_wOutputReportByteLength));
    return kSuccess;
}

int CK210ICPLink::ReadAckReport(BYTE expected2, std::string& message) {
    DWORD moved = 0;
    if (m_HidIO.GetFeature(m_RxBuffer, m_wFeatureReportByteLength, message, &moved) != 1) {
        return 0;
    }
    // The receive buffer was cleared before the header: the bytes a cut-short report did not
    // bring are zeros, never reply bytes.
    if (moved < m_wFeatureReportByteLength) {
        // An acknowledge carries its op plus 0x10, so the op is worked back for the text: 0x52
        // expected means op 0x42.
        message = FormatString("The acknowledge of op 0x%02X came back short: %u of %u bytes",
                               static_cast<BYTE>(expected2 - 0x10), moved, m_wFeatureReportByteLength);
        return 0;
    }
    return 1;
}

// The first report is read ahead of the loop because `printFirstFailure` concerns that one alone;
// a failed repeat read only fills `message`. Each turn judges the report in the buffer and reads
// another only after a busy answer, which must carry `expected1` too. `busyReads` counts reports,
// so with 20 the twentieth busy answer fails without another pause.
int CK210ICPLink::ReadAck(BYTE expected1, BYTE expected2, std::string& message, DWORD keep, int busyReads,
                          const std::string& busyText, bool printFirstFailure) {
    if (ReadAckReport(expected2, message) != 1) {
        if (printFirstFailure) {
            PrintLine(FailurePrefix(), message);
        }
        return 0;
    }
    for (int reads = 1;; ++reads) {
        if (m_RxBuffer[1] != expected1) {
            message = FormatString("Header check fail, [1]:0x%X", m_RxBuffer[1]);
            return 0;
        }
        if (m_RxBuffer[2] == expected2) {
            if (keep != 0) {
                // Clearing first makes the bytes past `keep` read as zero, and a larger `keep` is
                // cut to the reply area. With `keep` 0 the area is left alone and still holds an
                // earlier reply.
                std::memset(m_byReply, 0, sizeof(m_byReply));
                std::memcpy(m_byReply, m_RxBuffer + 3, std::min<DWORD>(keep, sizeof(m_byReply)));
            }
            return 1;
        }
        if (m_RxBuffer[2] != kAckBusy) {
            message = FormatString("Header check fail, [2]:0x%X", m_RxBuffer[2]);
            return 0;
        }
        if (reads >= busyReads) {
            message = busyText;
            return 0;
        }
        platform::ProtocolPause(kBusyPauseMs);
        if (ReadAckReport(expected2, message) != 1) {
            return 0;
        }
    }
}

int CK210ICPLink::SendHeader(BYTE op, BYTE byte3, DWORD length, DWORD address, std::string& message) {
    BYTE bytes[4];
    PutLittleEndian(bytes, address);
    return SendHeader(op, byte3, length, bytes, message);
}

// Example: op 0x42 with length 0x1000 and address 0x20000 starts the report with 00 5C 42 00 00 10
// 00 00 00 00 02 00.
int CK210ICPLink::SendHeader(BYTE op, BYTE byte3, DWORD length, std::span<const BYTE> from8,
                             std::string& message) {
    // The gate is asked before the drain and the clearing, so a refused command leaves the waiting
    // reports and both buffers untouched.
    if (const char* change = ChangingHidCommand(op, from8); change != nullptr &&
                                                            !AdmitChange(m_pszClassName, change, message)) {
        return kHeaderFailed;
    }
    // A report that came after its read gave up must not pass for this command's reply.
    m_HidIO.DrainInput();
    // Zeroing the frame also sets byte 0, the report id, and whatever lies past the fields filled
    // below.
    std::memset(m_TxBuffer, 0, sizeof(m_TxBuffer));
    std::memset(m_RxBuffer, 0, sizeof(m_RxBuffer));
    m_TxBuffer[1] = kHeaderMark;
    m_TxBuffer[2] = op;
    m_TxBuffer[3] = byte3;
    PutLittleEndian(m_TxBuffer + 4, length);
    // With no HID box open the length is 0, and an unsigned 0 - 8 would wrap to a huge count; the
    // test gives 0 instead. A 65-byte report has room for 57 bytes, and what exceeds that is cut
    // off without an error.
    const size_t room = m_wFeatureReportByteLength > 8 ? m_wFeatureReportByteLength - 8u : 0u;
    if (!from8.empty()) {
        std::memcpy(m_TxBuffer + 8, from8.data(), std::min(from8.size(), room));
    }
    if (m_HidIO.SetFeature(m_TxBuffer, m_wFeatureReportByteLength, message) != 1) {
        return kHeaderFailed;
    }
    return kSuccess;
}

int CK210ICPLink::HidCommand(BYTE op, BYTE argument, DWORD value, DWORD keep, std::string& message) {
    // Ops without data carry a one-byte argument in byte 4 and their own bytes from byte 8 on.
    BYTE bytes[4];
    PutLittleEndian(bytes, value);
    // `argument` travels as the frame's length, whose low byte comes first, and so lands in byte 4
    // with bytes 5 to 7 zero.
    return HidCommand(op, 0, argument, bytes, keep, message);
}

int CK210ICPLink::HidCommand(BYTE op, BYTE byte3, DWORD length, std::span<const BYTE> from8, DWORD keep,
                             std::string& message) {
    if (SendHeader(op, byte3, length, from8, message) != kSuccess) {
        return kHeaderFailed;
    }
    // Going through the virtual HIDReadAck applies the derived class's busy limit. The sum is cast
    // back to a byte: op 0xAE expects 0xBE.
    return HIDReadAck(kAckHeader, static_cast<BYTE>(op + 0x10), message, keep) == 1 ? kSuccess : kAckFailed;
}

int CK210ICPLink::HidDataOut(BYTE op, const BYTE* data, DWORD length, DWORD address, std::string& message,
                             DWORD pauseBeforeAckMs, const char* zeroText) {
    BYTE bytes[4];
    PutLittleEndian(bytes, address);
    return HidDataOut(op, data, length, bytes, message, pauseBeforeAckMs, zeroText);
}

// The header announces the whole length, then the data follows in pieces. With 65-byte reports,
// 150 bytes go as 64, 64 and 22, the last filled up with 42 zeros. A null buffer is accepted only
// with length 0, and such a call ends after the header acknowledge.
int CK210ICPLink::HidDataOut(BYTE op, const BYTE* data, DWORD length, std::span<const BYTE> from8,
                             std::string& message, DWORD pauseBeforeAckMs, const char* zeroText) {
    if (data == nullptr && length != 0) {
        message = "Invalid parameters: buffer is null";
        return kBadArgument;
    }
    if (SendHeader(op, 0, length, from8, message) != kSuccess) {
        return kHeaderFailed;
    }
    // Only the header acknowledge is delayed; the data acknowledges have just the busy retries.
    if (pauseBeforeAckMs != 0) {
        platform::ProtocolPause(pauseBeforeAckMs);
    }
    const BYTE ack = static_cast<BYTE>(op + 0x10);
    if (HIDReadAck(kAckHeader, ack, message, 0) != 1) {
        return kAckFailed;
    }
    // Byte 0 of a report is its id, which leaves one byte less for data. The minimum of 2 that
    // OpenHid demands keeps this above zero; a piece of 0 would never advance `done`.
    const DWORD piece = m_wOutputReportByteLength - 1u;
    for (DWORD done = 0; done < length;) {
        const DWORD size = std::min(piece, length - done);
        m_TxBuffer[0] = 0;
        std::memcpy(m_TxBuffer + 1, data + done, size);
        // The tail of a short last report goes as zeros, never as the report before it.
        std::memset(m_TxBuffer + 1 + size, 0, piece - size);
        DWORD written = 0;
        if (m_HidIO.WriteData(m_TxBuffer, m_wOutputReportByteLength, &written, 0, message) != 1) {
            return kOutputFailed;
        }
        // Tested ahead of the short write because the caller may bring its own text for a report
        // that moved nothing.
        if (written == 0) {
            message = zeroText;
            return kOutputFailed;
        }
        if (written < m_wOutputReportByteLength) {
            message = FormatString("The data report of op 0x%02X went short: %u of %u bytes written", op, written,
                                   m_wOutputReportByteLength);
            return kOutputFailed;
        }
        // The next piece waits for this acknowledge. On a failure the earlier pieces are already
        // with the box, and the caller gets the code and text but not how far the transfer came.
        if (HIDReadAck(kAckData, ack, message, 0) != 1) {
            return kAckFailed;
        }
        done += size;
    }
    return kSuccess;
}

int CK210ICPLink::HidDataIn(BYTE op, BYTE* buffer, DWORD length, DWORD address, std::string& message,
                            const char* zeroText) {
    BYTE bytes[4];
    PutLittleEndian(bytes, address);
    return HidDataIn(op, buffer, length, bytes, message, 0, zeroText);
}

// Here kReadMark goes in byte 3, where HidDataOut sends 0. `buffer` must hold `length` bytes, and
// after a failure its front may already be overwritten with the reports that did arrive.
int CK210ICPLink::HidDataIn(BYTE op, BYTE* buffer, DWORD length, std::span<const BYTE> from8,
                            std::string& message, DWORD keepOnDataAck, const char* zeroText) {
    if (buffer == nullptr && length != 0) {
        message = "Invalid parameters: buffer is null";
        return kBadArgument;
    }
    if (SendHeader(op, kReadMark, length, from8, message) != kSuccess) {
        return kHeaderFailed;
    }
    const BYTE ack = static_cast<BYTE>(op + 0x10);
    if (HIDReadAck(kAckHeader, ack, message, 0) != 1) {
        return kAckFailed;
    }
    for (DWORD done = 0; done < length;) {
        DWORD count = 0;
        if (m_HidIO.ReadData(m_RxBuffer, m_wInputReportByteLength, &count, 0, message) != 1) {
            return kInputFailed;
        }
        // A report of its id byte alone carries nothing: the transfer would never end.
        if (count <= 1) {
            message = zeroText;
            return kInputFailed;
        }
        // A cut-short report lost data the box sent: what followed would land at the wrong place.
        if (count < m_wInputReportByteLength) {
            message = FormatString("The data report of op 0x%02X came back short: %u of %u bytes", op, count,
                                   m_wInputReportByteLength);
            return kInputFailed;
        }
        // `count` includes the id byte, and the last report may hold more than is wanted: for 100
        // bytes in 65-byte reports the first gives 64 and the second 36 of its 64.
        const DWORD size = std::min(count - 1, length - done);
        // The data has to be copied out before the acknowledge is read, because that read
        // overwrites m_RxBuffer.
        std::memcpy(buffer + done, m_RxBuffer + 1, size);
        done += size;
        // Each kept reply replaces the one before, so after the loop m_byReply holds the bytes of
        // the last data acknowledge.
        if (HIDReadAck(kAckData, ack, message, keepOnDataAck) != 1) {
            return kAckFailed;
        }
    }
    return kSuccess;
}
