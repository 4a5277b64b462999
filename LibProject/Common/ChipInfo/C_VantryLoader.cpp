/*
 * Binds one Vantry object for the whole process, while each loader keeps only a borrowed pointer
 * to it. Load compares the wanted folder with the bound one, drops the shared objects when they
 * differ, then obtains the library's object or makes one. A drop raises a generation number, which
 * Load copies into the loader and GetService compares before handing the pointer out. Callers
 * should not keep that pointer past a Load of another folder, which may release the object.
 */
#include "Common/ChipInfo/C_VantryLoader.h"

#include "Common/ChipInfo/C_HResultException.h"
#include "Common/ChipInfo/ChipInfoFunctions.h"
#include "Common/ChipInfo/I_VantryObject.h"
#include "Common/ChipInfo/VantryApi.h"
#include "Common/FileIO/PathHelpers.h"
#include "Common/FileIO/PathText.h"
#include "Common/FileIO/SystemHelpers.h"

#include <string>

namespace {

constexpr const char* kVantryLoaderCaption = "Vantry Loader";
constexpr uint32_t kChipInfoItem = 4;

// What every loader of the process shares.
struct SharedVantry {
    std::string folder;
    HLIBRARY module = nullptr;
    I_VantryObject* libraryObject = nullptr; // the library's own (code 8)
    I_VantryObject* madeObject = nullptr;    // from CreateServiceInstance, released by us
    // Counts the times the objects were dropped: a loader holding an older one holds nothing.
    unsigned generation = 0;
};

SharedVantry& Shared() {
    static SharedVantry shared;
    return shared;
}

// Trailing slashes are cut so that "lib/" and "lib" give one key; the size test keeps a lone "/"
// from becoming empty.
std::string FolderKey(const char* folder) {
    std::string key = pathtext::Canonical(pathtext::Slashed(folder));
    while (key.size() > 1 && key.back() == '/') {
        key.pop_back();
    }
    return key;
}

} // namespace

C_VantryLoader::C_VantryLoader() = default;

C_VantryLoader::~C_VantryLoader() = default;

I_VantryObject* C_VantryLoader::GetService() {
    // Example: this loader bound at generation 0, then another changed the folder and made it 1.
    // The old pointer may be to a released object, so it is cleared without being used, and the
    // bind below takes the module's folder, not this loader's earlier one.
    if (m_current != nullptr && m_generation != Shared().generation) {
        // Another loader bound another folder and released what this one held.
        m_current = nullptr;
    }
    if (m_current == nullptr) {
        LoadFromModuleDir(nullptr);
    }
    return m_current;
}

void C_VantryLoader::ReleaseChip(I_VantryObject* chip) {
    if (chip != nullptr) {
        chip->Release();
    }
}

int C_VantryLoader::LoadFromModuleDir(HWND parent) {
    return Load(parent, GetModuleDirectory(0).c_str());
}

int C_VantryLoader::Load(HWND parent, const char* folder) {
    if (folder == nullptr) {
        throw C_HResultException(E_FAIL);
    }
    // Cleared before the steps that can fail, so a return of 0 leaves the loader empty.
    m_current = nullptr;
    SharedVantry& shared = Shared();
    const std::string wanted = FolderKey(folder);
    if (wanted != shared.folder && (shared.libraryObject != nullptr || shared.madeObject != nullptr)) {
        ++shared.generation;
        // The library's object is the library's; the library itself stays loaded.
        shared.libraryObject = nullptr;
        if (shared.madeObject != nullptr) {
            shared.madeObject->Release();
            shared.madeObject = nullptr;
        }
        shared.module = nullptr;
    }
    // Skipped while the folder's object is held. A failed attempt leaves both pointers null, so
    // the next call tries again even for the same folder.
    if (shared.libraryObject == nullptr && shared.madeObject == nullptr) {
        const C_CUString library = CombinePath(wanted.c_str(), kVantryLibrary);
        const C_CUString config = CombinePath(wanted.c_str(), kVantryConfig);
        HLIBRARY module = LoadLibraryReport(library.c_str(), kVantryLoaderCaption, parent, 1);
        if (module == nullptr) {
            return 0;
        }
        shared.module = module;
        shared.folder = wanted;
        // A missing entry or a refusal is no failure here, since CreateServiceInstance is tried
        // next.
        if (auto entry = reinterpret_cast<VantryGetServiceInstance>(
                GetProcAddressReport(module, kVantryGetServiceInstance, kVantryLoaderCaption, parent, 0))) {
            void* object = nullptr;
            if (entry(kVantryChipInfo, config.c_str(), nullptr, &object) != 0) {
                shared.libraryObject = static_cast<I_VantryObject*>(object);
            }
        }
        if (shared.libraryObject == nullptr) {
            auto create = reinterpret_cast<VantryCreateServiceInstance>(
                GetProcAddressReport(module, kVantryCreateServiceInstance, kVantryLoaderCaption, parent, 1));
            if (create == nullptr) {
                return 0;
            }
            void* object = nullptr;
            if (create(kVantryVersion, &object) == 0 || object == nullptr) {
                return 0;
            }
            auto* made = static_cast<I_VantryObject*>(object);
            // CreateServiceInstance takes no path, so the configuration is handed over before the
            // object is shared.
            made->SetConfigPath(config.c_str());
            shared.madeObject = made;
        }
    }
    m_folder = wanted;
    m_generation = shared.generation;
    m_current = shared.libraryObject != nullptr ? shared.libraryObject : shared.madeObject;
    return 1;
}

// A null chip gives 0, just as a failed query does.
uint32_t QueryChipInfoValue(C_VantryLoader& /*loader*/, I_VantryObject* chip) {
    return QueryVantryValue(chip, kChipInfoItem);
}
