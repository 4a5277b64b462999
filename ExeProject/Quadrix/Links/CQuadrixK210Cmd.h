// The K210 gang box ("K210 Gang Writer"): the ids of its two SPI flashes and the box firmware
// write. Its page drives the flashes itself through the transport (erase 0x27/0x41, write
// 0x32/0x43, read 0x30/0x42) and resets the box after an update.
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

    using CQuadrixGangCmd::WriteFirmware;

protected:
    const char* FirmwareWriteStatus() const override { return "Writing firmware block..."; }
    const char* FirmwareWriteFailText() const override { return "Writing firmware block fail."; }
    const char* FirmwareCopyName() const override { return "firmware"; }
};
