#include "Links/CQuadrixK210Cmd.h"

CQuadrixK210Cmd::CQuadrixK210Cmd() : CQuadrixGangCmd("CQuadrixK210Cmd", kProductString) {}

CQuadrixK210Cmd::~CQuadrixK210Cmd() = default;

int CQuadrixK210Cmd::GetSPIFlash1DeviceInfo(std::string& text) {
    return ReadSPIFlashId(0x23, text, "CQuadrixK210Cmd::GetSPIFlash1DeviceInfo");
}

int CQuadrixK210Cmd::GetSPIFlash2DeviceInfo(std::string& text) {
    return ReadSPIFlashId(0x40, text, "CQuadrixK210Cmd::GetSPIFlash2DeviceInfo");
}
