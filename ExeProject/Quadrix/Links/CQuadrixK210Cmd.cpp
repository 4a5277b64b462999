/*
 * Binds the K210 box's sub-commands to the base class: ids and erases are short commands, and the
 * box check hands control to the base, which calls back into FillIdLines while the drive is open.
 * The id and erase methods open nothing themselves, so the caller must have the box open.
 */
#include "Links/CQuadrixK210Cmd.h"

namespace {

constexpr BYTE kSubSPIFlash1Id = 0x23;
constexpr BYTE kSubSPIFlash2Id = 0x40;
constexpr BYTE kSubEraseSPIFlash1 = 0x27;
constexpr BYTE kSubEraseSPIFlash2 = 0x41;

} // namespace

CQuadrixK210Cmd::CQuadrixK210Cmd() : CQuadrixGangCmd("CQuadrixK210Cmd", kProductString) {}

CQuadrixK210Cmd::~CQuadrixK210Cmd() {
    CloseDevice();
}

int CQuadrixK210Cmd::GetSPIFlash1DeviceInfo(std::string& text) {
    return ReadSPIFlashId(kSubSPIFlash1Id, text, "CQuadrixK210Cmd::GetSPIFlash1DeviceInfo");
}

int CQuadrixK210Cmd::GetSPIFlash2DeviceInfo(std::string& text) {
    return ReadSPIFlashId(kSubSPIFlash2Id, text, "CQuadrixK210Cmd::GetSPIFlash2DeviceInfo");
}

void CQuadrixK210Cmd::GetFirmwareVersion() {
    CheckConnection("CQuadrixK210Cmd::GetFirmwareVersion");
}

void CQuadrixK210Cmd::FillIdLines(sGangPage& page) {
    std::string id;
    // The condition runs before the branch, so `id` is already filled when the line is built. A
    // failed read empties the line, so an id from an earlier check cannot linger.
    page.strSPIFlash1Line = GetSPIFlash1DeviceInfo(id) == kSuccess ? "SPIFlash1 ID: " + id : "";
    page.strSPIFlash2Line = GetSPIFlash2DeviceInfo(id) == kSuccess ? "SPIFlash2 ID: " + id : "";
}

int CQuadrixK210Cmd::EraseSPIFlash1() {
    return Erase(kSubEraseSPIFlash1, "CQuadrixK210Cmd::EraseSPIFlash1");
}

int CQuadrixK210Cmd::EraseSPIFlash2() {
    return Erase(kSubEraseSPIFlash2, "CQuadrixK210Cmd::EraseSPIFlash2");
}

int CQuadrixK210Cmd::Erase(BYTE subCommand, const char* method) {
    BYTE reply[16] = {};
    // The box's reply is dropped; callers learn the outcome from the returned code alone.
    const int result = SendScsiCommand16(GetHandle(), subCommand, reply);
    if (result != kSuccess) {
        LogFailure(method);
    }
    return result;
}
