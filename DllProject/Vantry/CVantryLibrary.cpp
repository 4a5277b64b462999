/*
 * Finds and caches INI files, chip items, hardware descriptions and configuration objects for the
 * whole process. The public lookups take the mutex and then use the Locked helpers, which expect
 * it to be held already. Each lookup gets its INI file first, then builds the object from a
 * section of it and keeps it in a map, so a repeated request returns the same pointer. Items and
 * descriptions are built from the cached INI files, which therefore stay loaded until the library
 * goes.
 */
#include "CVantryLibrary.h"

#include "CVantryChipHw.h"
#include "CVantryObject.h"
#include "CVantryService.h"
#include "Common/ChipInfo/C_ItemProperty.h"
#include "Common/ChipInfo/VantryApi.h"
#include "Common/FileIO/C_CUIniFile.h"

#include <dlfcn.h>

#include <cstring>

namespace {

constexpr const char* kBodyNameLabel = "GeneralMainBodyName";

// The folder of this library, with a trailing "/".
std::string OwnFolder() {
    Dl_info info{};
    // The function's own address lies inside this library, so dladdr names the library's file. On
    // failure the folder is empty and the file names stay relative.
    if (::dladdr(reinterpret_cast<void*>(&OwnFolder), &info) == 0 || info.dli_fname == nullptr) {
        return "";
    }
    const std::string file = info.dli_fname;
    // "/opt/v/libv.so" gives "/opt/v/". A name without a slash gives an empty folder, because npos
    // + 1 wraps to 0.
    return file.substr(0, file.rfind('/') + 1);
}

} // namespace

CVantryLibrary& CVantryLibrary::Instance() {
    static CVantryLibrary library;
    return library;
}

CVantryLibrary::CVantryLibrary() : m_folder(OwnFolder()), m_service(std::make_unique<CVantryService>()) {}

CVantryLibrary::~CVantryLibrary() {
    // Items read through the INI files go before them.
    for (auto& [key, item] : m_items) {
        item.reset();
    }
}

// Needs no lock: m_folder is set in the constructor and not changed afterwards.
std::string CVantryLibrary::InFolder(std::string_view name) const {
    return m_folder + std::string(name);
}

C_CUIniFile* CVantryLibrary::IniFile(const char* path) {
    std::lock_guard lock(m_mutex);
    return IniFileLocked(path);
}

C_CUIniFile* CVantryLibrary::IniFileLocked(const char* path) {
    if (path == nullptr || *path == '\0') {
        return nullptr;
    }
    // The key is the path text as given, so two spellings of one file are loaded as two separate
    // copies.
    if (const auto found = m_iniFiles.find(path); found != m_iniFiles.end()) {
        return found->second.get();
    }
    auto ini = std::make_unique<C_CUIniFile>(path);
    // A file that cannot be read is not kept: it may be there on the next call.
    if (!ini->Load()) {
        return nullptr;
    }
    return m_iniFiles.emplace(path, std::move(ini)).first->second.get();
}

C_ItemProperty* CVantryLibrary::Item(const char* path, const char* section) {
    std::lock_guard lock(m_mutex);
    return ItemLocked(path, section);
}

C_ItemProperty* CVantryLibrary::ItemLocked(const char* path, const char* section) {
    C_CUIniFile* ini = IniFileLocked(path);
    if (ini == nullptr || section == nullptr || *section == '\0' || ini->FindSection(section) < 0) {
        return nullptr;
    }
    const std::string key = std::string(path) + "|" + section;
    auto found = m_items.find(key);
    if (found == m_items.end()) {
        found = m_items.emplace(key, std::make_unique<C_ItemProperty>(ini, section)).first;
    }
    // An item that did not load stays in the map, so later calls decline it without building it
    // again.
    return found->second->IsLoaded() != 0 ? found->second.get() : nullptr;
}

C_ItemProperty* CVantryLibrary::ChipByBodyLocked(const char* bodyName) {
    const std::string database = InFolder(kChipDatabase);
    // A section name wins over a main body name; the scan below runs only when this lookup gives
    // nothing.
    if (C_ItemProperty* item = ItemLocked(database.c_str(), bodyName)) {
        return item;
    }
    C_CUIniFile* ini = IniFileLocked(database.c_str());
    if (ini == nullptr || bodyName == nullptr || *bodyName == '\0') {
        return nullptr;
    }
    for (int index = 0; index < ini->GetSectionCount(); ++index) {
        const char* name = ini->GetSectionName(index);
        if (name == nullptr) {
            continue;
        }
        const std::string section = name;
        const char* body = ini->GetString(section.c_str(), kBodyNameLabel, 0, 0);
        if (body != nullptr && std::strcmp(body, bodyName) == 0) {
            // The first section with a matching body decides, even when its item is not loaded and
            // the answer is null.
            return ItemLocked(database.c_str(), section.c_str());
        }
    }
    return nullptr;
}

C_ItemProperty* CVantryLibrary::ChipByBody(const char* bodyName) {
    std::lock_guard lock(m_mutex);
    return ChipByBodyLocked(bodyName);
}

C_CUIniFile* CVantryLibrary::HardwareFile() {
    std::lock_guard lock(m_mutex);
    return IniFileLocked(InFolder(kHardwareFile).c_str());
}

I_ChipHwDescription* CVantryLibrary::Hardware(const char* chip) {
    std::lock_guard lock(m_mutex);
    C_CUIniFile* ini = IniFileLocked(InFolder(kHardwareFile).c_str());
    if (ini == nullptr || chip == nullptr || *chip == '\0' || ini->FindSection(chip) < 0) {
        return nullptr;
    }
    auto found = m_hardware.find(chip);
    if (found == m_hardware.end()) {
        // Built once per chip; later calls return this description without reading the section
        // again.
        found = m_hardware.emplace(chip, std::make_unique<CVantryChipHw>(*ini, chip)).first;
    }
    return found->second.get();
}

void* CVantryLibrary::GetServiceInstance(int code, const char* a, const char* b) {
    std::lock_guard lock(m_mutex);
    switch (code) {
    case kVantryChipInfo: {
        C_CUIniFile* config = IniFileLocked(a);
        if (config == nullptr) {
            return nullptr;
        }
        // One object per file, the library's to keep.
        auto& object = m_libraryObjects[a];
        // A new map slot starts null. `a` is a non-empty text here, since IniFileLocked declines
        // null and empty paths.
        if (object == nullptr) {
            object = std::make_unique<CVantryObject>(CVantryObject::Kind::Library, config, "Vantry");
        }
        // A void pointer carries no type, so the cast fixes the one the host must convert back to:
        // I_VantryObject, not CVantryObject.
        return static_cast<I_VantryObject*>(object.get());
    }
    case kVantryChipItem:
    case kVantrySfrItem:
        return ItemLocked(a, b);
    case kVantryService:
        return static_cast<I_VantryService*>(m_service.get());
    case kVantryIniFile:
        return IniFileLocked(a);
    case kVantryHwDescription:
        // Hardware locks the mutex a second time on this thread, which works only because the
        // mutex is recursive.
        return Hardware(a);
    default:
        return nullptr;
    }
}

I_VantryObject* CVantryLibrary::CreateServiceInstance(int version) {
    if (version != kVantryVersion) {
        return nullptr;
    }
    // Not kept in any map: the caller owns it and ends it with Release. It holds no items until
    // SetConfigPath succeeds.
    return new CVantryObject(CVantryObject::Kind::Made, nullptr, nullptr);
}
