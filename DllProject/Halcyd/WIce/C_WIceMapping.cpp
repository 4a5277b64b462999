// The memory-map slots of the driver object: the serialised table list for a host, the host's
// live list taken back (pages trimmed to the chip and the program, I/O items placed), and the
// in-circuit programming chip set-up that drives the SPI flash's VSS control pin low.
#include "WIce/C_WIce.h"

#include "Common/ChipInfo/C_ItemProperty.h"
#include "Common/ChipInfo/ChipInfoFunctions.h"
#include "Common/Log/GetAppLogger.h"
#include "IceMap/IceMappingBytes.h"
#include "IceMap/IceMappingFunctions.h"
#include "IceTable/IIceTableList.h"
#include "Special/HWConfigMgr/ISfrRegisterWriter.h"
#include "Special/HWConfigMgr/VssControlSetup.h"
#include "Transport/CUsbMscExcp.h"

#include <exception>
#include <limits>

namespace {

// The slot's trace line, and no exception past the interface: a box error is reported by the
// session, anything else logged at level 1.
template <class Body> HRESULT Slot(C_PcToIce& session, const char* name, int line, Body&& body) {
    GetAppLogger()->LogAt("C_WIce::%s", 5, __FILE__, line, name);
    try {
        return body();
    } catch (CUsbMscExcp& error) {
        session.Report(error, __FILE__, line);
    } catch (const std::exception& error) {
        GetAppLogger()->LogAt("C_WIce::%s: %s", 1, __FILE__, line, name, error.what());
    } catch (...) {
        GetAppLogger()->LogAt("C_WIce::%s: unknown exception", 1, __FILE__, line, name);
    }
    return E_FAIL;
}

// The chip's port registers written through the session, each write checked by the box.
class SessionSfrWriter final : public ISfrRegisterWriter {
public:
    explicit SessionSfrWriter(C_PcToIce& session) : m_session(session) {}
    int WriteRegister(int address, uint8_t value) override {
        if (address < 0 || address > 0xFFFF) {
            return 1;
        }
        return m_session.WriteRegister(static_cast<WORD>(address), value, true) == S_OK ? 0 : 1;
    }

private:
    C_PcToIce& m_session;
};

// The builder's and the checker's messages go to the host's main window while one is set.
class HostPrompt {
public:
    explicit HostPrompt(C_IceWindowPrompt& prompt)
        : m_installed(prompt.Window() != nullptr),
          m_previous(m_installed ? platform::InstallPrompt(&prompt) : nullptr) {}
    ~HostPrompt() {
        if (m_installed) {
            platform::InstallPrompt(m_previous);
        }
    }
    HostPrompt(const HostPrompt&) = delete;
    HostPrompt& operator=(const HostPrompt&) = delete;

private:
    bool m_installed;
    platform::IPrompt* m_previous;
};

} // namespace

bool C_WIce::ChipFlag(const char* key) const {
    C_ItemProperty* item = GetChipItemFromFile(m_chipName, m_moduleFolder.c_str());
    return item != nullptr && item->IsLoaded() != 0 && item->GetBool(key) != 0;
}

DWORD C_WIce::InternalProgramLast() const {
    // With "SkipMemLimit" the program size the session was opened with counts, else the limit a
    // download set or, before one, the chip's own code size.
    const DWORD base = ChipProp().dwCodeFlashBase;
    DWORD size = m_chipCodeSize > base ? m_chipCodeSize - base : 0;
    if (ChipFlag("SkipMemLimit")) {
        size = m_programSize;
    } else if (m_internalLimit != 0) {
        size = m_internalLimit;
    }
    return size == 0 ? 0 : BankOffset(size - 1);
}

HRESULT C_WIce::GetICEMapping(uint8_t** data, int32_t* size) {
    return Slot(m_session, "GetICEMapping", __LINE__, [&]() -> HRESULT {
        if (data == nullptr || size == nullptr) {
            return E_FAIL;
        }
        const HostPrompt prompt(m_prompt);
        std::vector<uint8_t> bytes;
        if (BuildIceMappingBytes(m_chipName, bytes) != 0 ||
            bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
            return E_FAIL;
        }
        // Valid until the next call or the object's end.
        m_mappingBytes = std::move(bytes);
        *data = m_mappingBytes.data();
        *size = static_cast<int32_t>(m_mappingBytes.size());
        return S_OK;
    });
}

HRESULT C_WIce::SetMappingTableList(IIceTableList* list) {
    return Slot(m_session, "SetMappingTableList", __LINE__, [&]() -> HRESULT {
        m_mappingList = list;
        m_mappingImage = nullptr;
        m_mappingImageSize = 0;
        m_session.SetRamImage(nullptr, 0);
        if (list == nullptr || list->GetImage() == nullptr) {
            return E_FAIL;
        }
        int extent = 0;
        const HRESULT result =
            PrepareMappingTableList(list, static_cast<int>(m_session.RamSize()), ChipFlag("SkipMemLimit"),
                                    InternalProgramLast(), &extent);
        if (result != S_OK) {
            return result;
        }
        m_mappingImage = list->GetImage();
        m_mappingImageSize = extent;
        m_session.SetRamImage(m_mappingImage, static_cast<size_t>(extent));
        return S_OK;
    });
}

HRESULT C_WIce::SetIceMappingIntProgram() {
    return Slot(m_session, "SetIceMappingIntProgram", __LINE__, [&]() -> HRESULT {
        return ::SetIceMappingIntProgram(m_mappingList, InternalProgramLast()) == 0 ? S_OK : E_FAIL;
    });
}

HRESULT C_WIce::SetIceMappingExtProgram() {
    return Slot(m_session, "SetIceMappingExtProgram", __LINE__, [&]() -> HRESULT {
        const DWORD banked = m_externalSize == 0 ? 0 : BankOffset(m_externalStart + m_externalSize - 1);
        return ::SetIceMappingExtProgram(m_mappingList, banked) == 0 ? S_OK : E_FAIL;
    });
}

HRESULT C_WIce::ConfigSpecialRegister(const char* folder, IIceTableList* list) {
    return Slot(m_session, "ConfigSpecialRegister", __LINE__, [&]() -> HRESULT {
        IIceTableList* target = list != nullptr ? list : m_mappingList;
        if (target == nullptr) {
            return E_FAIL;
        }
        const int imageSize = target == m_mappingList ? m_mappingImageSize : MappingImageExtent(target);
        C_ItemProperty* item = GetChipItemFromFile(m_chipName, m_moduleFolder.c_str());
        ApplyIoMapping(item != nullptr && item->IsLoaded() != 0 ? item : nullptr, target,
                       folder != nullptr ? folder : m_dataPath.c_str(), imageSize);
        return S_OK;
    });
}

HRESULT C_WIce::SetupICPChip(const char* chipName, char* text, int32_t textLength) {
    return Slot(m_session, "SetupICPChip", __LINE__, [&]() -> HRESULT {
        const HostPrompt prompt(m_prompt);
        SessionSfrWriter writer(m_session);
        return SetupVssControlPin(chipName != nullptr ? chipName : "", writer, text, textLength);
    });
}
