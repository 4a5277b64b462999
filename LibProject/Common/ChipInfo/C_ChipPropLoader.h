// Chip descriptions from the outside library Vantry when it is beside the module and answers,
// else from the INI files themselves through a cache that opens each file once.
//
// The library is bound once per module folder and, once bound, stays loaded for the life of the
// process: the items and INI objects it hands out are its own. A library that is not there is the
// ordinary case (the INI files answer) and is not reported; one that is there but cannot be loaded
// or lacks "GetServiceInstance" is reported once, in a box captioned "ChipProp Loader".
//
// The process has one loader (GetChipPropLoader), behind the free functions of
// ChipInfoFunctions.h. One thread at a time.
#pragma once

#include "Common/ChipInfo/C_IniFileCache.h"
#include "Common/ChipInfo/VantryApi.h"
#include "Common/Strings/C_CUString.h"
#include "Platform/DynamicLibrary.h"

class C_CUIniFile;
class I_ChipHwDescription;
class C_ItemProperty;

class C_ChipPropLoader {
public:
    C_ChipPropLoader();
    ~C_ChipPropLoader();
    C_ChipPropLoader(const C_ChipPropLoader&) = delete;
    C_ChipPropLoader& operator=(const C_ChipPropLoader&) = delete;

    // The chip's item, never null (test IsLoaded). `path` names a folder (its "ChipProperty.cfg"),
    // a file, or a file relative to the module's folder. A file the cache already holds is read
    // from the cache; otherwise the library answers when it can, else the cache.
    C_ItemProperty* GetChipItemFromFile(const char* chip, const char* path);
    // GetChipItemFromFile of the module's folder.
    C_ItemProperty* GetChipProperty(const char* chip);
    // The INI object of the file from the library, else from the cache; null when neither has it.
    C_CUIniFile* GetIniFile(const char* name);
    // The SFR item of the chip: the library's item of its "GeneralMainBodyName" in
    // "ChipSFR.cfg" of the module's folder. Null for a chip without an item or without the
    // library: SFR items have no INI road.
    C_ItemProperty* GetChipSFRInfo(const char* chip);
    // The library's hardware description of the chip; null for an unknown chip or without the
    // library.
    I_ChipHwDescription* GetChipHwDescription(const char* chip);

    // Binds the library beside the module (once per folder); true when "GetServiceInstance" is
    // there to call.
    bool EnsureLoaded();
    C_IniFileCache& GetCache() { return m_cache; }

private:
    // The library's answer for the code, or null.
    void* Ask(int code, const char* a, const char* b) const;

    HLIBRARY m_hModule = nullptr;
    VantryGetServiceInstance m_getServiceInstance = nullptr;
    C_IniFileCache m_cache;
    C_CUString m_folder;
    bool m_bindTried = false;
};

// The process's loader, made on first use.
C_ChipPropLoader& GetChipPropLoader();
