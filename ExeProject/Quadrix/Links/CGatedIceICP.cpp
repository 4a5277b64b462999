/*
 * Passes each in-circuit call on to the bound driver under a fixed slot number. The method bodies
 * go through FORWARD, which asks Admitted for the driver; Admitted looks the slot up in
 * ChangingCall and consults AdmitChange only when that gives a name. The slot number alone decides
 * whether a call is gated, so the numbers in the methods and in the switch have to agree. An
 * unbound driver and a refusal look the same to the caller: E_FAIL.
 */
#include "Links/CGatedIceICP.h"

#include "Links/AdmitChange.h"

#include <string>

// The returned name is both the mark of a gated slot and the text handed to AdmitChange. A new
// call that changes the chip needs a case here, since the default lets its slot through without
// asking.
const char* CGatedIceICP::ChangingCall(int slot) {
    switch (slot) {
    case 1:
        return "EraseFlash";
    case 2:
        return "EraseWholeChip";
    case 3:
        return "WriteAPROM";
    case 8:
        return "WriteConfigWord";
    case 14:
        return "WriteSPIFlash";
    case 23:
        return "WriteBytes";
    case 26:
        return "WriteConfigBlock";
    default:
        return nullptr;
    }
}

// Slot 23, for example, yields "WriteBytes" and goes to the gate, while slot 4 yields null and
// gets the driver at once. The answer is not kept, so the gate is asked again for every changing
// call.
I_WIce_ICP* CGatedIceICP::Admitted(int slot) const {
    // Checked first, so the gate is not consulted for a call that has no driver to go to.
    if (m_driver == nullptr) {
        return nullptr;
    }
    if (const char* change = ChangingCall(slot); change != nullptr) {
        // The gate's reason ends here; callers learn of a refusal only through the null pointer,
        // which FORWARD turns into E_FAIL.
        std::string why;
        if (!AdmitChange("CK210OnlineICECmd", change, why)) {
            return nullptr;
        }
    }
    return m_driver;
}

// Each slot: the driver's answer, or E_FAIL when it is not bound or the gate refused the call.
#define FORWARD(slot, call)                                                                                  \
    I_WIce_ICP* driver = Admitted(slot);                                                                     \
    return driver != nullptr ? driver->call : E_FAIL

HRESULT CGatedIceICP::SetProgressSink(I_MsgHandler* sink) {
    // FORWARD declares a local and ends in a return, so it has to be the whole body of a method.
    FORWARD(0, SetProgressSink(sink));
}
HRESULT CGatedIceICP::EraseFlash(uint32_t address, uint32_t length) {
    FORWARD(1, EraseFlash(address, length));
}
HRESULT CGatedIceICP::EraseWholeChip() {
    FORWARD(2, EraseWholeChip());
}
HRESULT CGatedIceICP::WriteAPROM(const uint8_t* data, uint32_t offset, uint32_t length) {
    FORWARD(3, WriteAPROM(data, offset, length));
}
HRESULT CGatedIceICP::ReadAPROM(uint8_t* destination, uint32_t offset, uint32_t length) {
    // When no driver is bound, the destination is left as the caller passed it, so the result has
    // to be checked before the bytes are used.
    FORWARD(4, ReadAPROM(destination, offset, length));
}
HRESULT CGatedIceICP::LoadCodeFile(const char* path, uint8_t** data, uint32_t* length) {
    FORWARD(5, LoadCodeFile(path, data, length));
}
HRESULT CGatedIceICP::CheckObjFile(const char* path, uint8_t** data, uint32_t* length) {
    FORWARD(6, CheckObjFile(path, data, length));
}
HRESULT CGatedIceICP::ReadConfigWord(uint8_t* destination) {
    FORWARD(7, ReadConfigWord(destination));
}
HRESULT CGatedIceICP::WriteConfigWord(uint32_t value) {
    FORWARD(8, WriteConfigWord(value));
}
HRESULT CGatedIceICP::TransferRamBlock(uint8_t* destination) {
    FORWARD(9, TransferRamBlock(destination));
}
HRESULT CGatedIceICP::ReadChipId(int32_t* id) {
    FORWARD(10, ReadChipId(id));
}
HRESULT CGatedIceICP::GetIceState(int32_t* spiId) {
    FORWARD(11, GetIceState(spiId));
}
HRESULT CGatedIceICP::NotImplemented12() {
    FORWARD(12, NotImplemented12());
}
HRESULT CGatedIceICP::NotImplemented13() {
    FORWARD(13, NotImplemented13());
}
HRESULT CGatedIceICP::WriteSPIFlash(const uint8_t* data, uint32_t address, uint32_t length) {
    FORWARD(14, WriteSPIFlash(data, address, length));
}
HRESULT CGatedIceICP::ReadSPIFlash(uint8_t* destination, uint32_t address, uint32_t length) {
    FORWARD(15, ReadSPIFlash(destination, address, length));
}
HRESULT CGatedIceICP::EnterICPMode() {
    FORWARD(16, EnterICPMode());
}
HRESULT CGatedIceICP::LeaveICPMode() {
    // Not a gated slot, so ICP mode can still be left after the gate has refused a write.
    FORWARD(17, LeaveICPMode());
}
HRESULT CGatedIceICP::OpenICP(const char* port) {
    FORWARD(18, OpenICP(port));
}
HRESULT CGatedIceICP::GetICPInfo(int32_t* version) {
    FORWARD(19, GetICPInfo(version));
}
HRESULT CGatedIceICP::ProbeICP(int32_t* boxFound, int32_t* boardFound, uint32_t* firmwareVersion,
                               uint32_t* chipId, int32_t* requestFlag) {
    FORWARD(20, ProbeICP(boxFound, boardFound, firmwareVersion, chipId, requestFlag));
}
HRESULT CGatedIceICP::ICPSetHWBreakPoint(int32_t index, int32_t enable, int32_t bank, int32_t offset) {
    FORWARD(21, ICPSetHWBreakPoint(index, enable, bank, offset));
}
HRESULT CGatedIceICP::UploadRamAndRegisters(uint8_t* destination, uint32_t address, uint32_t length) {
    FORWARD(22, UploadRamAndRegisters(destination, address, length));
}
HRESULT CGatedIceICP::WriteBytes(const uint8_t* data, uint32_t address, uint32_t length) {
    FORWARD(23, WriteBytes(data, address, length));
}
HRESULT CGatedIceICP::SetupICPChip(const char* chipName, char* text, int32_t textLength) {
    FORWARD(24, SetupICPChip(chipName, text, textLength));
}
HRESULT CGatedIceICP::ReadConfigBlock(uint8_t* destination, int32_t* n) {
    FORWARD(25, ReadConfigBlock(destination, n));
}
HRESULT CGatedIceICP::WriteConfigBlock(const uint8_t* data, int32_t* n) {
    FORWARD(26, WriteConfigBlock(data, n));
}

#undef FORWARD
