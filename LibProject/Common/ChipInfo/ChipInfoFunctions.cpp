/*
 * Forwards chip, SFR, INI and hardware-description requests to the one loader that
 * GetChipPropLoader gives, and fetches the library's service object itself. That service and its
 * module are kept in a function-local static, filled in two stages: first the module, then the
 * service, so a later call resumes at the stage that failed. Numbered values are read through a
 * helper that turns failure into 0.
 */
#include "Common/ChipInfo/ChipInfoFunctions.h"

#include "Common/ChipInfo/C_ChipPropLoader.h"
#include "Common/ChipInfo/I_VantryObject.h"
#include "Common/ChipInfo/I_VantryService.h"
#include "Common/ChipInfo/VantryApi.h"
#include "Common/FileIO/PathHelpers.h"

namespace {

// The service and the library it came from; the library is never unloaded.
struct HeldService {
    HLIBRARY module = nullptr;
    I_VantryService* service = nullptr;
};

HeldService& Service() {
    static HeldService service;
    return service;
}

} // namespace

C_ItemProperty* GetChipItemFromFile(const char* chip, const char* path) {
    return GetChipPropLoader().GetChipItemFromFile(chip, path);
}

C_ItemProperty* GetChipProperty(const char* chip) {
    return GetChipPropLoader().GetChipProperty(chip);
}

C_CUIniFile* GetIniFile(const char* name) {
    return GetChipPropLoader().GetIniFile(name);
}

C_ItemProperty* GetChipSFRInfo(const char* chip) {
    return GetChipPropLoader().GetChipSFRInfo(chip);
}

I_ChipHwDescription* GetChipHwDescription(const char* chip) {
    return GetChipPropLoader().GetChipHwDescription(chip);
}

I_VantryService* GetVantryService() {
    HeldService& held = Service();
    if (held.service != nullptr) {
        return held.service;
    }
    // A loaded module is kept even if the service request then fails, so the next call only asks
    // again. After a failed load it is still null and the load is retried.
    if (held.module == nullptr) {
        const C_CUString library = CombinePath(GetModuleDirectory(0).c_str(), kVantryLibrary);
        held.module = LoadLibraryA(library.c_str());
        if (held.module == nullptr) {
            return nullptr;
        }
    }
    auto entry =
        reinterpret_cast<VantryGetServiceInstance>(GetProcAddress(held.module, kVantryGetServiceInstance));
    void* service = nullptr;
    // The entry is tested first because a library without it must not be called through null.
    if (entry == nullptr || entry(kVantryService, nullptr, nullptr, &service) == 0) {
        return nullptr;
    }
    held.service = static_cast<I_VantryService*>(service);
    return held.service;
}

I_VantryService* GetChipInfoDllService() {
    return GetVantryService();
}

// A result of 0 can be a real value or a failure; callers that must tell them apart need Query
// itself.
uint32_t QueryVantryValue(I_VantryObject* object, uint32_t item) {
    uint32_t value = 0;
    if (object == nullptr || object->Query(item, &value) == 0) {
        return 0;
    }
    return value;
}
