// The chip-information front ends of the module: chip items, SFR items and INI objects from the
// outside library Vantry when it answers, else (items and INI objects) from the INI files. Each
// makes the process's C_ChipPropLoader on first use and forwards to it. The objects handed out
// belong to the loader or the library: never release them.
#pragma once

#include <cstdint>

class C_CUIniFile;
class C_ItemProperty;
class I_ChipHwDescription;
class I_VantryObject;
class I_VantryService;

// The chip's item from `path` (a folder holding "ChipProperty.cfg", a file, or a file relative to
// the module's folder); never null: an unknown chip or file gives an item whose IsLoaded is 0.
C_ItemProperty* GetChipItemFromFile(const char* chip, const char* path);
// The chip's item of "ChipProperty.cfg" in the module's folder; never null (test IsLoaded).
C_ItemProperty* GetChipProperty(const char* chip);
// The INI object of the file, opened once; null when it cannot be found or loaded.
C_CUIniFile* GetIniFile(const char* name);
// The SFR item of the chip (from "ChipSFR.cfg" through its "GeneralMainBodyName"); null when the
// chip or the library gives none.
C_ItemProperty* GetChipSFRInfo(const char* chip);
// The chip's hardware description from the library; null when the chip or the library gives none.
I_ChipHwDescription* GetChipHwDescription(const char* chip);

// The library's service object (code 10), or null. The library is looked for once beside the
// module, silently, and kept; a declined request is asked again on the next call.
I_VantryService* GetVantryService();
// The same service, under the name the download uses.
I_VantryService* GetChipInfoDllService();

// The object's value of the numbered item, or 0 when the query fails (or there is no object).
uint32_t QueryVantryValue(I_VantryObject* object, uint32_t item);
