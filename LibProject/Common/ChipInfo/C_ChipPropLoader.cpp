/*
 * Finds chip data by asking the bound library first and the INI cache second. Library queries go
 * through EnsureLoaded, which looks in the module's current folder, and then through Ask, which
 * turns the library's result and out parameter into one pointer or null. After a null, item and
 * INI queries go on to the cache, while SFR and hardware queries end there. Ask does no binding
 * itself, so EnsureLoaded has to come before it.
 */
#include "Common/ChipInfo/C_ChipPropLoader.h"

#include "Common/ChipInfo/C_ItemProperty.h"
#include "Common/FileIO/C_CUIniFile.h"
#include "Common/FileIO/FileHelpers.h"
#include "Common/FileIO/PathHelpers.h"
#include "Common/FileIO/PathText.h"
#include "Common/FileIO/SystemHelpers.h"

namespace {

constexpr const char* kChipPropLoaderCaption = "ChipProp Loader";
constexpr const char* kChipDatabase = "ChipProperty.cfg";
constexpr const char* kSfrDatabase = "ChipSFR.cfg";
constexpr const char* kBodyNameLabel = "GeneralMainBodyName";

} // namespace

C_ChipPropLoader::C_ChipPropLoader() = default;

// The bound library stays loaded: what it handed out may outlive the loader.
C_ChipPropLoader::~C_ChipPropLoader() = default;

bool C_ChipPropLoader::EnsureLoaded() {
    const C_CUString folder = GetModuleDirectory(0);
    // A failed attempt counts as tried too, so a missing or unusable library is not searched for
    // or reported again until the folder changes.
    if (m_bindTried && folder.str() == m_folder.str()) {
        return m_getServiceInstance != nullptr;
    }
    // A library bound for another folder is left loaded, not freed.
    m_bindTried = true;
    m_folder = folder;
    // Both are cleared before the early return below, or a new folder without the library would go
    // on calling the function bound for the old one.
    m_hModule = nullptr;
    m_getServiceInstance = nullptr;
    const C_CUString library = CombinePath(folder.c_str(), kVantryLibrary);
    if (!FileExists(platform::LibraryFileName(library.str()).c_str())) {
        return false;
    }
    m_hModule = LoadLibraryReport(library.c_str(), kChipPropLoaderCaption, nullptr, 1);
    m_getServiceInstance = reinterpret_cast<VantryGetServiceInstance>(
        GetProcAddressReport(m_hModule, kVantryGetServiceInstance, kChipPropLoaderCaption, nullptr, 1));
    return m_getServiceInstance != nullptr;
}

void* C_ChipPropLoader::Ask(int code, const char* a, const char* b) const {
    if (m_getServiceInstance == nullptr) {
        return nullptr;
    }
    void* object = nullptr;
    return m_getServiceInstance(code, a, b, &object) != 0 ? object : nullptr;
}

C_ItemProperty* C_ChipPropLoader::GetChipItemFromFile(const char* chip, const char* path) {
    C_CUString file;
    if (IsExistingDirectory(path)) {
        file = CombinePath(path, kChipDatabase);
    } else if (IsRootedPath(path)) {
        file = pathtext::Slashed(path);
    } else {
        file = CombinePath(GetModuleDirectory(0).c_str(), path);
    }
    // The cache test comes first and skips the library, so a file once opened from INI keeps
    // giving items of the same origin.
    if (!m_cache.HasIniFile(file.c_str()) && EnsureLoaded()) {
        if (void* item = Ask(kVantryChipItem, file.c_str(), chip)) {
            return static_cast<C_ItemProperty*>(item);
        }
    }
    return m_cache.GetChipItem(file.c_str(), chip);
}

C_ItemProperty* C_ChipPropLoader::GetChipProperty(const char* chip) {
    return GetChipItemFromFile(chip, GetModuleDirectory(0).c_str());
}

C_CUIniFile* C_ChipPropLoader::GetIniFile(const char* name) {
    if (name == nullptr) {
        return nullptr;
    }
    if (EnsureLoaded()) {
        if (void* ini = Ask(kVantryIniFile, name, nullptr)) {
            return static_cast<C_CUIniFile*>(ini);
        }
    }
    return m_cache.GetIniFile(name, nullptr);
}

C_ItemProperty* C_ChipPropLoader::GetChipSFRInfo(const char* chip) {
    C_ItemProperty* chipItem = GetChipProperty(chip);
    if (!chipItem->IsLoaded()) {
        return nullptr;
    }
    // Copied before anything else can ask the item (or the library) again.
    const char* value = chipItem->GetString(kBodyNameLabel);
    // Whether the label exists is noted apart from the copy, because the copied text alone would
    // not tell a missing label from an empty one; a missing one goes to the library as null.
    const bool hasBodyName = value != nullptr;
    const C_CUString bodyName = value;
    if (!EnsureLoaded()) {
        return nullptr;
    }
    const C_CUString sfrFile = CombinePath(m_folder.c_str(), kSfrDatabase);
    return static_cast<C_ItemProperty*>(
        Ask(kVantrySfrItem, sfrFile.c_str(), hasBodyName ? bodyName.c_str() : nullptr));
}

I_ChipHwDescription* C_ChipPropLoader::GetChipHwDescription(const char* chip) {
    if (chip == nullptr || !EnsureLoaded()) {
        return nullptr;
    }
    return static_cast<I_ChipHwDescription*>(Ask(kVantryHwDescription, chip, nullptr));
}

C_ChipPropLoader& GetChipPropLoader() {
    static C_ChipPropLoader loader;
    return loader;
}
