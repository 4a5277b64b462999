// The in-circuit programming box in its offline mode: the program stores images in the box's two
// SPI flashes and reads them back. The box is found first as a USB disk and only when no such drive
// is there over HID; every operation then takes that road. The caller picks the road for the data
// commands by GetTransport(): 1 SendScsiDataDirect with sub-commands 0x41/0x42 (SPI flash 1) and
// 0x44/0x45 (SPI flash 2), addresses most significant byte first; 2 the HID operations.
#pragma once

#include "Links/CK210ICPLink.h"

#include <string>

class CK210OfflineICPCmd : public CK210ICPLink {
public:
    // The offline class's own result: the reset-level reply was not 0xBE, 6.
    static constexpr int kResetReplyWrong = 21;
    // Reads of a busy box before the acknowledge fails.
    static constexpr int kBusyReads = 20;

    static constexpr BYTE kSubReadSPIFlash1 = 0x41;
    static constexpr BYTE kSubWriteSPIFlash1 = 0x42;
    static constexpr BYTE kSubReadSPIFlash2 = 0x44;
    static constexpr BYTE kSubWriteSPIFlash2 = 0x45;

    CK210OfflineICPCmd();
    ~CK210OfflineICPCmd() override;

    // 1 open on either road; 0 not found; 4 the scan buffer could not be had and no HID box either;
    // 7 the HID box refused to open (its node: the text names the rules file); 8 its reports do not
    // fit the frame buffers.
    int OpenDevice();
    int CloseDevice();

    // "%.2X.%.2X.%.2X.%.2X" and the version, the four reply bytes most significant first. 1; disk
    // 5, 7, 8; HID 46, 48; 0 without a transport.
    int GetFirmwareVersion(std::string& versionText, DWORD& version, std::string& message);
    // 1; disk 5 (not open), 7, 8, 21 (reply not 0xBE, 6); HID 46, 48; 0 without a transport.
    int MassSetResetLevel(BYTE level, std::string& message);

    // HID data frames with ops 0x42/0x45 (write) and 0x41/0x44 (read). 1, 46, 48, 55 (write) or 54.
    int HIDWriteSPIFlash1(const BYTE* data, DWORD length, DWORD address, std::string& message);
    int HIDWriteSPIFlash2(const BYTE* data, DWORD length, DWORD address, std::string& message);
    int HIDReadSPIFlash1(BYTE* buffer, DWORD length, DWORD address, std::string& message);
    int HIDReadSPIFlash2(BYTE* buffer, DWORD length, DWORD address, std::string& message);

    // At most 20 reads of a busy box ("Chip is busy").
    int HIDReadAck(BYTE expected1, BYTE expected2, std::string& message, DWORD keep) override;

    // The box's commands that change what it programs chips from, on either road: the two SPI
    // flashes' writes (sub-command or op 0x42, 0x45). The reset level (0xAE) puts the box back.
    static const char* ChangingOp(BYTE op);

protected:
    const char* ChangingCommand(const BYTE* cdb) const override { return ChangingOp(cdb[1]); }
    const char* ChangingHidCommand(BYTE op, std::span<const BYTE>) const override { return ChangingOp(op); }
};
