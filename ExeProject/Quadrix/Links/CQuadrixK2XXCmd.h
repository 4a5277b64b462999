// The M0 gang box ("Z0 Izer Avizad"): firmware check, SPI flash 1 from a file, SPI flash 2 from a
// 0x80000-byte image, upload of either flash into a file, box firmware update. The first
// speech-writer page owns it; the second keeps one only to recognise this box.
#pragma once

#include "Links/CQuadrixGangCmd.h"

#include <span>
#include <string>

class CQuadrixK2XXCmd : public CQuadrixGangCmd {
public:
    static constexpr const char* kProductString = "Z0 Izer Avizad";
    static constexpr DWORD kSPIFlash2Size = 0x80000;

    CQuadrixK2XXCmd();
    ~CQuadrixK2XXCmd() override;

    // Box check: connection, firmware version, the SPI-flash id lines; closes the drive.
    void GetFirmwareVersion();
    // The id of SPI flash 1 (0x23) as text; the code of the short command.
    int GetSPIFlash1DeviceInfo(std::string& text);

    // SPI flash 1 from the page's SPI-flash file (when SPI flash 1 is selected), and its verify.
    bool WriteSPIFlash1(std::string& text);
    bool ReadSPIFlash1(std::string& text);
    // SPI flash 2 from the page's image of kSPIFlash2Size bytes, and its verify.
    bool WriteSPIFlash2(std::span<const BYTE> image, std::string& text);
    bool ReadSPIFlash2(std::span<const BYTE> image, std::string& text);
    // Reads the selected SPI flash into the page's upload file; reports on the page.
    void UploadSPIFlash();

    using CQuadrixGangCmd::ChipReset;
    using CQuadrixGangCmd::ReadFirmware;
    using CQuadrixGangCmd::WriteFirmware;

protected:
    void FillIdLines(sGangPage& page) override;
    void RunBoxCheck() override { GetFirmwareVersion(); }

private:
    // The SPI flash 2 steps take only a whole image; false with the text.
    static bool CheckSPIFlash2Image(std::span<const BYTE> image, const char* method, std::string& text);
};
