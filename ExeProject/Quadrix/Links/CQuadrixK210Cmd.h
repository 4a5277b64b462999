// The K210 gang box ("K210 Gang Writer"): the ids of its two SPI flashes, the box check and the
// box firmware update. Its page drives the flashes itself through the transport (erase
// 0x27/0x41, write 0x32/0x43, read 0x30/0x42) with the piece loops opened to it here.
#pragma once

#include "Links/CQuadrixGangCmd.h"

#include <string>

class CQuadrixK210Cmd : public CQuadrixGangCmd {
public:
    static constexpr const char* kProductString = "K210 Gang Writer";

    CQuadrixK210Cmd();
    ~CQuadrixK210Cmd() override;

    // The ids of SPI flash 1 (0x23) and SPI flash 2 (0x40) as text; the code of the short command.
    int GetSPIFlash1DeviceInfo(std::string& text);
    int GetSPIFlash2DeviceInfo(std::string& text);
    // Box check: connection, firmware version and both SPI-flash id lines; closes the drive.
    void GetFirmwareVersion();
    // Erases all of SPI flash 1 (0x27) or SPI flash 2 (0x41); the code of the short command.
    int EraseSPIFlash1();
    int EraseSPIFlash2();

    using CQuadrixGangCmd::BusyScope;
    using CQuadrixGangCmd::ChipReset;
    using CQuadrixGangCmd::ForEachPiece;
    using CQuadrixGangCmd::PiecePass;
    using CQuadrixGangCmd::RunPiecePass;
    using CQuadrixGangCmd::StepScope;
    using CQuadrixGangCmd::UploadToFile;
    using CQuadrixGangCmd::WriteFirmware;

protected:
    void FillIdLines(sGangPage& page) override;
    void RunBoxCheck() override { GetFirmwareVersion(); }
    const char* FirmwareWriteStatus() const override { return "Writing firmware block..."; }
    const char* FirmwareWriteFailText() const override { return "Writing firmware block fail."; }
    const char* FirmwareCopyName() const override { return "firmware"; }
    const char* FirmwareVerifyStatus() const override { return "Firmware block verifing..."; }
    const char* FirmwareVerifySuccessText() const override {
        return "Firmware block verifying successfully!!!";
    }

private:
    int Erase(BYTE subCommand, const char* method);
};
