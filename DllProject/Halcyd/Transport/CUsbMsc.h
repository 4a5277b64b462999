// The emulator box's transport: the box is a USB disk and every emulator command is a vendor
// command block (byte 0 0x06, byte 1 the command code) with its data in the same request. Finds
// the box among the disk bus's drives, opens it, sends blocks under one lock, splits long
// transfers into passes and throws CUsbMscExcp on every failure.
//
// Drives are the bus's candidates in its order: bit n + 3 of a drive mask is the n-th candidate
// (the places of D: to Z:). The bus is sim::ScsiBus() unless a test gives one.
#pragma once

#include "Platform/Scsi/ScsiDevice.h"
#include "Platform/WinTypes.h"
#include "Transport/C_UsbCmdLogger.h"

#include <memory>
#include <mutex>
#include <span>
#include <string>

class CUsbMsc {
public:
    // Data directions of a command (the pass-through DataIn values).
    static constexpr BYTE kDataOut = 0;
    static constexpr BYTE kDataIn = 1;
    static constexpr BYTE kNoData = 2;

    // Drive types of EnumDevice: 0 takes removable and CD-ROM drives.
    static constexpr UINT kRemovableOrCdRom = 0;
    static constexpr UINT kDriveRemovable = 2;
    static constexpr UINT kDriveFixed = 3;
    static constexpr UINT kDriveCdRom = 5;

    static constexpr DWORD kMaxPassLength = 0xF000;
    // Below this a pass rule could not make progress (an m + 1 transfer would pass m - 512 bytes).
    static constexpr DWORD kSmallestPassLength = 1024;
    static constexpr DWORD kMaxParameterBytes = 14;
    static constexpr DWORD kTimeoutSeconds = 3;
    // Drive bits start at D: and end at Z:.
    static constexpr int kFirstDriveBit = 3;
    static constexpr int kLastDriveBit = 25;

    CUsbMsc();
    // Stores the parameter word of a transfer pass in the command block; empty here.
    virtual void SetParameterWord(DWORD word);
    virtual ~CUsbMsc();
    CUsbMsc(const CUsbMsc&) = delete;
    CUsbMsc& operator=(const CUsbMsc&) = delete;

    // The mask of drives whose vendor and product begin with the given texts (case-blind).
    // Throws 0x2B01 when nothing matched and a drive could not be opened.
    DWORD EnumDevice(const char* product, const char* vendor, UINT driveType);
    // Opens the index-th drive of the mask and returns its drive bit.
    DWORD OpenDevice(DWORD mask, int index);
    // Nonzero when a drive was open.
    BOOL CloseDevice();

    // One pass with up to 14 parameter bytes from command-block byte 2 on.
    void ExecuteCommand(BYTE code, BYTE direction, BYTE* buffer, DWORD length, const BYTE* parameters,
                        DWORD count);
    // One or more passes, each with its parameter word (the start word advanced by the bytes
    // already moved). With `swapped` the word goes to the block byte-swapped, as the SPI-flash
    // commands want it.
    void ExecuteTransfer(BYTE code, BYTE direction, BYTE* buffer, DWORD length, DWORD word,
                         bool swapped = false);

    // Holds the transport's lock over several commands that must not be split (a data command
    // and its echo, a command and its status read). The lock is recursive.
    std::unique_lock<std::recursive_mutex> LockUnit() { return std::unique_lock(m_lock); }

    // Bytes of the next pass with `remaining` still to move and at most `maximum` per pass.
    static DWORD PassLength(DWORD remaining, DWORD maximum);

    DWORD MaxPassLength() const { return m_maxPassLength; }
    DWORD DriveBit() const { return m_driveBit; }
    const std::string& VendorText() const { return m_vendor; }
    const std::string& ProductText() const { return m_product; }
    bool IsOpen() const { return m_device != nullptr; }
    C_UsbCmdLogger& Logger() { return m_logger; }
    const BYTE* CommandBlock() const { return m_cdb; }
    DWORD TimeoutSeconds() const { return m_timeoutSeconds; }

    // The bus to enumerate; null is the process's disk bus.
    void SetScsiBus(platform::IScsiBus* bus) { m_bus = bus; }

protected:
    void SetTimeoutSeconds(DWORD seconds) { m_timeoutSeconds = seconds; }
    BYTE m_cdb[16] = {};

private:
    platform::IScsiBus& Bus();
    // Sends one pass from the prepared block; throws 0x2B06 when it fails or moves fewer bytes.
    void SendPass(BYTE direction, BYTE* data, DWORD length);
    // Clears the block's parameter bytes, so a command never carries the previous one's.
    void StartBlock(BYTE code);

    DWORD m_maxPassLength = kMaxPassLength;
    DWORD m_timeoutSeconds = kTimeoutSeconds;
    std::unique_ptr<platform::IScsiDevice> m_device;
    C_UsbCmdLogger m_logger;
    std::recursive_mutex m_lock;
    DWORD m_driveBit = 0;
    std::string m_vendor;
    std::string m_product;
    platform::IScsiBus* m_bus = nullptr;
};
