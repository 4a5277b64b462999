/*
 * Finds a HID box on the bus, opens it and moves reports to and from it. OpenDevice comes first:
 * it takes the entry FindDevice left in m_found, checks the report lengths, sizes the two internal
 * buffers and only then keeps the handle. The transfers test that handle, do one bus operation and
 * pause after success. A read that timed out leaves its mark set and its report possibly still to
 * come, which DrainInput clears away before the next exchange. CloseDevice returns the object to
 * its unopened state, and OpenDevice can then be called again.
 */
#include "Links/CHidIO.h"

#include "Common/Log/GetAppLogger.h"
#include "Common/Strings/StringFormat.h"
#include "Platform/Sleep.h"
#include "Sim/DeviceBus.h"

#include <algorithm>
#include <span>

CHidIO::CHidIO() = default;

CHidIO::~CHidIO() {
    CloseDevice();
}

platform::IHidBus& CHidIO::Bus() {
    // Chosen anew on each call, so a bus set later is used from the next search on.
    return m_pBus != nullptr ? *m_pBus : sim::HidBus();
}

int CHidIO::FindDevice(DWORD vendorId, DWORD productId, std::string& path) {
    (void)vendorId; // the boxes' vendor is fixed
    path.clear();
    for (const platform::HidDeviceInfo& info : Bus().Enumerate()) {
        if (info.vendorId == kVendorId && info.productId == productId) {
            // Keeps the whole entry, not just the path, because OpenDevice needs its open error
            // and hands it to the bus. When nothing matches, m_found keeps its earlier content, so
            // it may be used only after a result of 1.
            m_found = info;
            path = info.path;
            return 1;
        }
    }
    return 0;
}

int CHidIO::OpenDevice(DWORD vendorId, DWORD productId) {
    // Closing first means that any failure below leaves the object closed, not still attached to
    // the previous device.
    CloseDevice();
    m_strOpenError.clear();
    m_bReportsTooLong = false;
    std::string path;
    if (FindDevice(vendorId, productId, path) != 1) {
        // The error text stays empty here, which is how callers tell an absent device from one
        // that would not open.
        return 0;
    }
    // The bus can list a device it already knows it cannot open; its stored reason is reported
    // without another attempt.
    if (m_found.openError != 0) {
        m_strOpenError = m_found.errorText;
        return 0;
    }
    std::string error;
    std::unique_ptr<platform::IHidDevice> device = Bus().Open(m_found, &error);
    if (!device) {
        m_strOpenError = error.empty() ? "cannot open " + path : error;
        return 0;
    }
    // The lengths are taken from the opened device, not from the search entry, so this check has
    // to follow the open. On refusal the local pointer closes the device again.
    const platform::HidDeviceInfo& info = device->Info();
    // A length equal to the limit passes: with the default of 2048, a 2048-byte report is accepted
    // and a 2049-byte one refused.
    if (info.inputReportLength > m_wReportBufferLength || info.outputReportLength > m_wReportBufferLength ||
        info.featureReportLength > m_wReportBufferLength) {
        m_strOpenError = FormatString(
            "The HID device %s (VID=0x%04X PID=0x%04X) declares reports longer than the %u bytes its protocol "
            "uses (input %u, output %u, feature %u bytes); it is not used",
            path.c_str(), static_cast<unsigned>(info.vendorId), static_cast<unsigned>(info.productId),
            static_cast<unsigned>(m_wReportBufferLength), static_cast<unsigned>(info.inputReportLength),
            static_cast<unsigned>(info.outputReportLength), static_cast<unsigned>(info.featureReportLength));
        GetAppLogger()->LogAt("CHidIO::OpenDevice, %s", 1, __FILE__, __LINE__, m_strOpenError.c_str());
        m_bReportsTooLong = true;
        return 0;
    }
    m_Capabilities.InputReportByteLength = info.inputReportLength;
    m_Capabilities.OutputReportByteLength = info.outputReportLength;
    m_Capabilities.FeatureReportByteLength = info.featureReportLength;
    m_drainBuffer.assign(std::max<size_t>(info.inputReportLength, 1), 0);
    m_featureBuffer.assign(info.featureReportLength, 0);
    // Stored last, so IsOpen() turns true only once the lengths and both buffers are ready.
    m_hDevice = std::move(device);
    return 1;
}

// Takes neither lock, so it has to be called when no transfer is under way.
void CHidIO::CloseDevice() {
    m_hDevice.reset();
    m_Capabilities = HIDP_CAPS{};
    m_bReadPending = 0;
    m_bWritePending = 0;
}

int CHidIO::ReadData(BYTE* buffer, DWORD length, DWORD* bytesRead, DWORD reserved, std::string& message) {
    (void)reserved;
    if (buffer == nullptr || length == 0) {
        message = "Invalid parameters: buffer is null or size is zero";
        if (bytesRead != nullptr) {
            *bytesRead = 0;
        }
        return 0;
    }
    // Held until the return, pacing pause included, so a second reader starts only after the box
    // has had its pause.
    std::lock_guard lock(m_readLock);
    DWORD count = 0;
    if (bytesRead != nullptr) {
        *bytesRead = 0;
    }
    if (!m_hDevice) {
        message = "Please check to open the device";
        return 0;
    }
    m_bReadPending = 1;
    const platform::HidResult result = m_hDevice->Read(std::span<uint8_t>(buffer, length), kTransferWaitMs);
    // Tested before the general failure, because only a timeout leaves the pending mark set; it
    // stays until a later read finishes, a drain or a close.
    if (result.timedOut) {
        // Nothing is outstanding on our side: the report that comes late stays queued for the
        // drain before the next command.
        message = FormatString("ReadFile Timeout. %s", result.errorText.c_str());
        return 0;
    }
    m_bReadPending = 0;
    if (!result.ok) {
        message = FormatString("GetOverlappedResult failed. %s", result.errorText.c_str());
        return 0;
    }
    count = static_cast<DWORD>(result.bytes);
    if (bytesRead != nullptr) {
        *bytesRead = count;
    }
    platform::ProtocolPause(kPacingMs);
    return 1;
}

int CHidIO::WriteData(const BYTE* buffer, DWORD length, DWORD* bytesWritten, DWORD reserved,
                      std::string& message) {
    (void)reserved;
    if (buffer == nullptr || length == 0) {
        message = "Invalid parameters: buffer is null or size is zero";
        if (bytesWritten != nullptr) {
            *bytesWritten = 0;
        }
        return 0;
    }
    std::lock_guard lock(m_writeLock);
    if (bytesWritten != nullptr) {
        *bytesWritten = 0;
    }
    if (!m_hDevice) {
        message = "Please check to open the device";
        return 0;
    }
    m_bWritePending = 1;
    const platform::HidResult result = m_hDevice->Write(std::span<const uint8_t>(buffer, length));
    // Unlike a read, a write keeps its pending mark after both a timeout and any other failure;
    // the next successful write or a close clears it.
    if (result.timedOut) {
        message = "WriteFile Timeout";
        return 0;
    }
    if (!result.ok) {
        // The mark stays, as after a failed overlapped result.
        message = FormatString("GetOverlappedResult failed. %s", result.errorText.c_str());
        return 0;
    }
    m_bWritePending = 0;
    if (bytesWritten != nullptr) {
        *bytesWritten = static_cast<DWORD>(result.bytes);
    }
    platform::ProtocolPause(kPacingMs);
    return 1;
}

// Sends one full feature report. With a device length of 65 and a caller length of 8, bytes 0 to 7
// come from the caller and bytes 8 to 64 are zero. The padding uses m_featureBuffer, which
// GetFeature also uses, so the two must not overlap.
int CHidIO::SetFeature(const BYTE* buffer, DWORD length, std::string& message) {
    if (buffer == nullptr) {
        message = "Invalid parameter: buffer is null";
        return 0;
    }
    if (!m_hDevice) {
        message = "Device not opened";
        return 0;
    }
    const WORD reportLength = m_Capabilities.FeatureReportByteLength;
    if (reportLength == 0) {
        message = "HID capabilities not initialized";
        return 0;
    }
    // A longer request is refused rather than cut, so no caller's bytes are dropped unnoticed.
    if (length > reportLength) {
        message = FormatString("Length exceeds limit: dwLen=%lu, max=%u", static_cast<unsigned long>(length),
                               static_cast<unsigned>(reportLength));
        return 0;
    }
    // The whole report goes, whatever length the caller names; only the caller's bytes are read,
    // the rest of the report is zeros.
    std::span<const uint8_t> report(buffer, reportLength);
    if (length < reportLength) {
        std::fill(std::copy_n(buffer, length, m_featureBuffer.begin()), m_featureBuffer.end(), uint8_t{0});
        // Replaces the view of the caller's memory before anything reads it; that view spans the
        // full report, more than a short caller provides.
        report = m_featureBuffer;
    }
    const platform::HidResult result = m_hDevice->SetFeature(report);
    if (!result.ok) {
        message = FormatString("HidD_SetFeature failed. %s", result.errorText.c_str());
        return 0;
    }
    // The bus may report success with fewer bytes; 64 of 65 counts as a failure, since the box
    // would have only part of the report.
    if (result.bytes < reportLength) {
        message = FormatString("HidD_SetFeature sent %u of %u bytes", static_cast<unsigned>(result.bytes),
                               static_cast<unsigned>(reportLength));
        return 0;
    }
    platform::ProtocolPause(kPacingMs);
    return 1;
}

int CHidIO::GetFeature(BYTE* buffer, DWORD length, std::string& message, DWORD* bytesRead) {
    if (bytesRead != nullptr) {
        *bytesRead = 0;
    }
    if (!m_hDevice) {
        message = "Please check to open the device";
        return 0;
    }
    const WORD reportLength = m_Capabilities.FeatureReportByteLength;
    if (buffer == nullptr || length > reportLength) {
        message = FormatString("Length is not match, dwLen=%d, m_Capabilities.FeatureReportByteLength=%d",
                               static_cast<int>(length), static_cast<int>(reportLength));
        return 0;
    }
    // The whole report is read; the caller gets as much of it as it named room for.
    const bool whole = length >= reportLength;
    // The first byte of a feature request carries the report id, so it is copied into the internal
    // buffer before the read. With a length of 0 the caller has no such byte to give.
    if (!whole && length != 0) {
        m_featureBuffer[0] = buffer[0];
    }
    const std::span<uint8_t> report = whole ? std::span<uint8_t>(buffer, reportLength) : std::span<uint8_t>(m_featureBuffer);
    const platform::HidResult result = m_hDevice->GetFeature(report);
    if (!result.ok) {
        message = FormatString("HidD_GetFeature failed. %s", result.errorText.c_str());
        return 0;
    }
    if (!whole) {
        std::copy_n(m_featureBuffer.begin(), length, buffer);
    }
    // Counts what the device gave, not what was copied: a caller with room for 8 bytes may see 65
    // here, so this number must not be used as the filled length of its buffer.
    if (bytesRead != nullptr) {
        *bytesRead = static_cast<DWORD>(std::min<size_t>(result.bytes, reportLength));
    }
    platform::ProtocolPause(kPacingMs);
    return 1;
}

// There is no length argument: the buffer must hold the device's full input report, which is at
// least 65 bytes and at most the limit set before the open.
int CHidIO::GetInputReport(BYTE* buffer, DWORD reserved, std::string& message, DWORD* bytesRead) {
    (void)reserved;
    if (bytesRead != nullptr) {
        *bytesRead = 0;
    }
    if (!m_hDevice) {
        message = "Please check to open the device";
        return 0;
    }
    const WORD reportLength = m_Capabilities.InputReportByteLength;
    if (buffer == nullptr || reportLength < kMinInputReportLength) {
        message = FormatString("Length is not match, dwLen=%d, m_Capabilities.InputReportByteLength=%d",
                               static_cast<int>(kMinInputReportLength), static_cast<int>(reportLength));
        return 0;
    }
    // Within the caller's buffer: a longer input report was refused at open.
    const platform::HidResult result = m_hDevice->GetInputReport(std::span<uint8_t>(buffer, reportLength));
    if (!result.ok) {
        message = FormatString("HidD_GetInputReport failed. %s", result.errorText.c_str());
        return 0;
    }
    if (bytesRead != nullptr) {
        *bytesRead = static_cast<DWORD>(std::min<size_t>(result.bytes, reportLength));
    }
    platform::ProtocolPause(kPacingMs);
    return 1;
}

// Shares the read lock, so it waits for a running ReadData to end and cannot take the report that
// read is waiting for.
int CHidIO::DrainInput() {
    std::lock_guard lock(m_readLock);
    if (!m_hDevice || m_Capabilities.InputReportByteLength == 0) {
        return 0;
    }
    int drained = 0;
    // Bounded: a device that keeps sending is not waited out here.
    for (; drained < 64; ++drained) {
        // A wait of 0 takes only what is already queued. With three reports waiting, three passes
        // drop them, the fourth read brings nothing and the result is 3.
        const platform::HidResult result = m_hDevice->Read(m_drainBuffer, 0);
        if (!result.ok || result.bytes == 0) {
            break;
        }
    }
    if (drained != 0) {
        GetAppLogger()->LogAt("CHidIO::DrainInput, %d report(s) left from an earlier exchange dropped", 3,
                              __FILE__, __LINE__, drained);
    }
    // Whatever the timed-out read was waiting for is now given up, so its mark goes too, even when
    // nothing was found.
    m_bReadPending = 0;
    return drained;
}
