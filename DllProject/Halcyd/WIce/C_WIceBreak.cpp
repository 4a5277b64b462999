// Breakpoints of the driver object: software breakpoints patch one program byte with a break
// opcode, hardware breakpoints of the data space take a comparator entry; the whole comparator
// table is saved and loaded as its 72 raw bytes.
#include "WIce/C_WIce.h"

#include "WIce/IceSpaces.h"
#include "WIce/WIceSlot.h"

#include <string>

namespace {

constexpr BYTE kBreakOpcode = 0x00;
constexpr int kFirstAddressEntry = 4;
constexpr int kLastAddressEntry = 14;

} // namespace

// Software breakpoints replace a program byte: from the breakpoint base up to the program size,
// both ends taken.
bool C_WIce::InSoftwareRange(DWORD linear) const {
    return linear >= icespace::BreakpointBase() && linear <= m_programSize;
}

HRESULT C_WIce::SetBreakPoint(int32_t bank, int32_t offset, uint8_t* savedByte, int32_t* softwareFlag,
                              int32_t kind) {
    return WICE_SLOT("SetBreakPoint", [&]() -> HRESULT {
        if (savedByte == nullptr || softwareFlag == nullptr) {
            return E_FAIL;
        }
        *softwareFlag = 1;
        const DWORD address = (static_cast<DWORD>(bank) & 0xFF) << 16 | (static_cast<DWORD>(offset) & 0xFFFF);
        const DWORD linear = Linear(address);
        if (InSoftwareRange(linear)) {
            const HRESULT result = m_session.ReadCode(linear, linear, savedByte, 1);
            if (result != S_OK) {
                return result;
            }
            return m_session.ModifyCode(linear, kBreakOpcode);
        }
        if (linear < icespace::kDataBase) {
            return E_FAIL;
        }
        *softwareFlag = 0;
        if (kind != 0 && kind != 1) {
            return E_FAIL;
        }
        const int index = m_breaks.FindFree(kind);
        if (index < 0 || m_breaks.SetAddressEntry(kind, index, address) == 0) {
            return E_FAIL;
        }
        HRESULT result = m_session.SetAddressHWBreakPoint(static_cast<BYTE>(index), linear);
        if (result == S_OK) {
            result = ManageHWBreak(m_breaks.EnableWord());
        }
        if (result != S_OK) {
            // The box has no comparator for it, so neither has the table.
            m_breaks.ClearAddressEntry(kind, index);
        }
        return result;
    });
}

HRESULT C_WIce::DelBreakPoint(int32_t bank, int32_t offset, uint8_t* savedByte, int32_t* softwareFlag,
                              int32_t kind) {
    return WICE_SLOT("DelBreakPoint", [&]() -> HRESULT {
        if (savedByte == nullptr || softwareFlag == nullptr) {
            return E_FAIL;
        }
        *softwareFlag = 1;
        const DWORD address = (static_cast<DWORD>(bank) & 0xFF) << 16 | (static_cast<DWORD>(offset) & 0xFFFF);
        const DWORD linear = Linear(address);
        if (InSoftwareRange(linear)) {
            return m_session.ModifyCode(linear, *savedByte);
        }
        if (linear < icespace::kDataBase || (kind != 0 && kind != 1)) {
            return E_FAIL;
        }
        const int index = m_breaks.FindAddress(kind, address);
        if (index < 0) {
            return E_FAIL;
        }
        m_breaks.ClearAddressEntry(kind, index);
        const HRESULT result = ManageHWBreak(m_breaks.EnableWord());
        if (result != S_OK) {
            // The box still compares it.
            m_breaks.SetAddressEntry(kind, index, address);
        }
        return result;
    });
}

HRESULT C_WIce::SaveBreakConfig(const char* path) {
    return WICE_SLOT("SaveBreakConfig", [&]() -> HRESULT {
        std::string error;
        if (m_breaks.Save(path, &error) != 1) {
            GetAppLogger()->LogAt("C_WIce::SaveBreakConfig: %s", 1, __FILE__, __LINE__, error.c_str());
            return E_FAIL;
        }
        return S_OK;
    });
}

HRESULT C_WIce::LoadBreakConfig(const char* path) {
    return WICE_SLOT("LoadBreakConfig", [&]() -> HRESULT {
        // A short file is read over the start of the table; the rest stays as it was.
        if (std::string error; m_breaks.Load(path, &error) != 1) {
            if (path != nullptr && *path != '\0') {
                GetAppLogger()->LogAt("C_WIce::LoadBreakConfig: %s", 1, __FILE__, __LINE__, error.c_str());
            }
            m_breaks.Reset();
            return SetHWBreakToIce();
        }
        // The address entries belong to the breakpoints a debugger sets; they are its to set again.
        for (int index = kFirstAddressEntry; index <= kLastAddressEntry; ++index) {
            m_breaks.ClearAddressEntry(index <= 7 ? 1 : 0, index);
        }
        return SetHWBreakToIce();
    });
}
