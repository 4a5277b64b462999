// The OTP gang box ("ZoOTP Quadrix"): firmware check, SPI flash written and verified from a file
// at a start address, box firmware update, and the programming supplies of its two sockets.
#pragma once

#include "Links/CQuadrixGangCmd.h"

#include <string>
#include <string_view>

class CQuadrixOTPCmd : public CQuadrixGangCmd {
public:
    static constexpr const char* kProductString = "ZoOTP Quadrix";

    CQuadrixOTPCmd();
    // Closes an open drive.
    ~CQuadrixOTPCmd() override;

    // Box check: connection, firmware version and the "SPIFlash ID: " line; closes the drive.
    void GetFirmwareVersion();
    // The SPI-flash id (0x23) as text; the code of the short command.
    int GetSPIFlashDeviceID(std::string& text);

    // The file into the SPI flash from `start` on, and its verify; `title` is the status shown.
    bool WriteSPIFlash(std::string_view title, std::string_view path, DWORD start, std::string& text);
    bool ReadSPIFlash(std::string_view title, std::string_view path, DWORD start, std::string& text);

    // The supplies of socket A and B: `on` 1 switches on, 0 off. 1 done, 2 the box answered with
    // another letter, 5 no box open, 7 the request failed, 8 a reply longer than asked.
    int SetVA(BYTE on);
    int SetVPPA(BYTE on);
    int SetVDDA(BYTE on);
    int SetVB(BYTE on);
    int SetVPPB(BYTE on);
    int SetVDDB(BYTE on);

    using CQuadrixGangCmd::ChipReset;
    using CQuadrixGangCmd::ReadFirmware;
    using CQuadrixGangCmd::WriteFirmware;

protected:
    void FillIdLines(sGangPage& page) override;
    void RunBoxCheck() override { GetFirmwareVersion(); }

private:
    bool MoveSPIFlash(bool write, std::string_view title, std::string_view path, DWORD start,
                      std::string& text);
    int SetSupply(BYTE subCommand, BYTE on);
};
