// The emulator binding's face of the driver's in-circuit interface: every call goes to the
// driver's own I_WIce_ICP, and the calls that change the chip ask the change gate first (see
// ChangingCall). The pages reach the driver's in-circuit interface only through this one, so no
// flow can change the chip around the gate. A refused call returns E_FAIL without reaching the
// driver.
#pragma once

#include "I_WIce.h"

class CGatedIceICP final : public I_WIce_ICP {
public:
    // The driver's interface, or null while none is bound.
    void Bind(I_WIce_ICP* driver) { m_driver = driver; }
    I_WIce_ICP* Driver() const { return m_driver; }

    // The binding's one list of chip-changing calls, by slot: erase (1 EraseFlash, 2
    // EraseWholeChip), program (3 WriteAPROM, 14 WriteSPIFlash, 23 WriteBytes) and configuration
    // writes (8 WriteConfigWord, 26 WriteConfigBlock). Null for any other slot: reads, probes,
    // ICP mode and the chip's setup (power) may follow a stop.
    static const char* ChangingCall(int slot);

    HRESULT SetProgressSink(I_MsgHandler* sink) override;
    HRESULT EraseFlash(uint32_t address, uint32_t length) override;
    HRESULT EraseWholeChip() override;
    HRESULT WriteAPROM(const uint8_t* data, uint32_t offset, uint32_t length) override;
    HRESULT ReadAPROM(uint8_t* destination, uint32_t offset, uint32_t length) override;
    HRESULT LoadCodeFile(const char* path, uint8_t** data, uint32_t* length) override;
    HRESULT CheckObjFile(const char* path, uint8_t** data, uint32_t* length) override;
    HRESULT ReadConfigWord(uint8_t* destination) override;
    HRESULT WriteConfigWord(uint32_t value) override;
    HRESULT TransferRamBlock(uint8_t* destination) override;
    HRESULT ReadChipId(int32_t* id) override;
    HRESULT GetIceState(int32_t* spiId) override;
    HRESULT NotImplemented12() override;
    HRESULT NotImplemented13() override;
    HRESULT WriteSPIFlash(const uint8_t* data, uint32_t address, uint32_t length) override;
    HRESULT ReadSPIFlash(uint8_t* destination, uint32_t address, uint32_t length) override;
    HRESULT EnterICPMode() override;
    HRESULT LeaveICPMode() override;
    HRESULT OpenICP(const char* port) override;
    HRESULT GetICPInfo(int32_t* version) override;
    HRESULT ProbeICP(int32_t* boxFound, int32_t* boardFound, uint32_t* firmwareVersion, uint32_t* chipId,
                     int32_t* requestFlag) override;
    HRESULT ICPSetHWBreakPoint(int32_t index, int32_t enable, int32_t bank, int32_t offset) override;
    HRESULT UploadRamAndRegisters(uint8_t* destination, uint32_t address, uint32_t length) override;
    HRESULT WriteBytes(const uint8_t* data, uint32_t address, uint32_t length) override;
    HRESULT SetupICPChip(const char* chipName, char* text, int32_t textLength) override;
    HRESULT ReadConfigBlock(uint8_t* destination, int32_t* n) override;
    HRESULT WriteConfigBlock(const uint8_t* data, int32_t* n) override;

private:
    // The driver's interface when the call may go: it is bound and, for a chip-changing slot,
    // the gate admits it.
    I_WIce_ICP* Admitted(int slot) const;

    I_WIce_ICP* m_driver = nullptr;
};
