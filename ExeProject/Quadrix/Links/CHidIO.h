// Access to a box that shows up as a HID device: found by vendor id 0x0416 and a product id, opened,
// and driven with feature reports out and in, output reports out and input reports in. It knows
// nothing of what the reports mean; the box command classes frame them.
//
// Every successful transfer is followed by a 10 ms pause that paces the box (through the
// injectable Sleep). ReadData holds the read lock and WriteData the write lock for the whole
// transfer, so a read and a write may run at once but never two of one kind; the feature and
// input-report operations take no lock. Every operation returns 1 on success and 0 on failure,
// with a readable text in the caller's message.
#pragma once

#include "Platform/Hid/HidDevice.h"
#include "Platform/WinTypes.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CHidIO {
public:
    static constexpr WORD kVendorId = 0x0416;
    // How long a read or write waits for its report.
    static constexpr DWORD kTransferWaitMs = 1000;
    // The pause after each successful transfer.
    static constexpr DWORD kPacingMs = 10;
    // The input report GetInputReport needs at least.
    static constexpr WORD kMinInputReportLength = 65;
    // The report buffers of the in-circuit programming box classes; the default limit below.
    static constexpr WORD kMaxReportLength = 2048;

    // The three report lengths of the open device, the report-id byte included; all 0 while closed.
    struct HIDP_CAPS {
        WORD InputReportByteLength = 0;
        WORD OutputReportByteLength = 0;
        WORD FeatureReportByteLength = 0;
    };

    CHidIO();
    virtual ~CHidIO();
    CHidIO(const CHidIO&) = delete;
    CHidIO& operator=(const CHidIO&) = delete;

    // Looks for a present HID device of vendor 0x0416 (the vendor argument is not used) and the
    // product id; the first in enumeration order wins. 1 with its path, else 0.
    int FindDevice(DWORD vendorId, DWORD productId, std::string& path);
    // Closes whatever was open, finds the device and opens it. 1 when open with its lengths read.
    // A device that was found but refused to open leaves the reason in GetOpenError().
    int OpenDevice(DWORD vendorId, DWORD productId);
    // Closes the device and clears the lengths and the pending marks; safe when nothing is open.
    void CloseDevice();

    int ReadData(BYTE* buffer, DWORD length, DWORD* bytesRead, DWORD reserved, std::string& message);
    int WriteData(const BYTE* buffer, DWORD length, DWORD* bytesWritten, DWORD reserved,
                  std::string& message);
    int SetFeature(const BYTE* buffer, DWORD length, std::string& message);
    // `bytesRead`, when given, receives how many bytes of the report the device gave: a caller
    // that reads a reply from the report judges a short one there.
    int GetFeature(BYTE* buffer, DWORD length, std::string& message, DWORD* bytesRead = nullptr);
    int GetInputReport(BYTE* buffer, DWORD reserved, std::string& message, DWORD* bytesRead = nullptr);

    // Throws away the input reports already waiting (left by an exchange that timed out), so that
    // a late report is never taken for the next reply. The number thrown away.
    int DrainInput();

    bool IsOpen() const { return m_hDevice != nullptr; }
    // The open device as the bus listed it (path, ids, USB bus and device number); null while
    // closed. A box with a second link (bulk transfers) is found again by that pair.
    const platform::HidDeviceInfo* DeviceInfo() const { return m_hDevice != nullptr ? &m_hDevice->Info() : nullptr; }
    const HIDP_CAPS& GetCapabilities() const { return m_Capabilities; }
    // Why the last OpenDevice failed on a device it found (node, system text, rules file); empty
    // when the device was simply not there.
    const std::string& GetOpenError() const { return m_strOpenError; }
    // Whether the last OpenDevice refused the device for declaring reports longer than the
    // caller's buffers (see SetReportBufferLength); GetOpenError() then names the lengths.
    bool ReportsTooLong() const { return m_bReportsTooLong; }

    // How long the caller's report buffers are (kMaxReportLength unless set). A device declaring
    // a longer report of any kind is refused at open (the reason in GetOpenError()): a report is
    // moved whole, so a longer one would run past the caller's buffer. Set before OpenDevice.
    void SetReportBufferLength(WORD length) { m_wReportBufferLength = length; }

    // The bus the search enumerates; null (the default) is the process's HID bus (sim::HidBus: the
    // simulated boxes while FLASHPRESS_SIM names a folder, else the real devices).
    void SetHidBus(platform::IHidBus* bus) { m_pBus = bus; }

private:
    platform::IHidBus& Bus();

    std::unique_ptr<platform::IHidDevice> m_hDevice;
    HIDP_CAPS m_Capabilities;
    int32_t m_bReadPending = 0;
    int32_t m_bWritePending = 0;
    std::mutex m_readLock;
    std::mutex m_writeLock;
    platform::IHidBus* m_pBus = nullptr;
    platform::HidDeviceInfo m_found;
    std::string m_strOpenError;
    bool m_bReportsTooLong = false;
    // Where the drain reads into, sized at open so that the drain before every frame allocates nothing.
    std::vector<uint8_t> m_drainBuffer;
    WORD m_wReportBufferLength = kMaxReportLength;
    // A whole feature report, for a caller that names fewer bytes than the device's length.
    std::vector<uint8_t> m_featureBuffer;
};
