// The M4 gang box ("M4 Quadrix1.0"): firmware check, SPI flash erased by 4 KB sectors and
// verified against a file. The second speech-writer page owns it; the first keeps one only to
// recognise this box.
#pragma once

#include "Links/CQuadrixGangCmd.h"

#include <string>
#include <string_view>

class CQuadrixM4Cmd : public CQuadrixGangCmd {
public:
    static constexpr const char* kProductString = "M4 Quadrix1.0";
    static constexpr DWORD kSectorSize = 4096;
    static constexpr DWORD kVerifyPieceSize = 2048;

    CQuadrixM4Cmd();
    ~CQuadrixM4Cmd() override;

    // Box check: connection and firmware version; closes the drive. Tells the page's notify window
    // (WM_USER+2, 0, 0) right after the scan.
    void GetFirmwareVersion();
    // Erases the sectors the file will cover (its length raised to whole 4 KB sectors).
    bool EraseSPIFlash4K(std::string_view path, std::string& text);
    // Writes the file into the SPI flash from address 0, in pieces of 0x4000 at the file offset
    // (sent only while "Download" is on; the step file "Temp_SPIFlashWrite" gets the same bytes).
    bool WriteSPIFlash(std::string_view path, std::string& text);
    // Compares the SPI flash with the file, in pieces of 2048 bytes.
    bool ReadSPIFlash(std::string_view path, std::string& text);

protected:
    int SendIdentityCommand(platform::IScsiDevice* handle, BYTE* reply) override;
    void AfterCheckScan() override;
    void RunBoxCheck() override { GetFirmwareVersion(); }
};
