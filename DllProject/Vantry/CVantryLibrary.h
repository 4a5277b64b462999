// What the library holds for the process: its own folder, the INI files and chip items it handed
// out (they stay the library's, so hosts never free them), the hardware descriptions, and the
// objects of the two entry points. Calls may come from several threads of a host.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "CVantryObject.h"

class C_CUIniFile;
class C_ItemProperty;
class CVantryChipHw;
class CVantryService;
class I_ChipHwDescription;
class I_VantryObject;
class I_VantryService;

class CVantryLibrary {
public:
    static constexpr const char* kChipDatabase = "ChipProperty.cfg";
    static constexpr const char* kHardwareFile = "ChipHw.cfg";
    static constexpr const char* kConfigFile = "Vantry.cfg";

    static CVantryLibrary& Instance();

    // GetServiceInstance: the object of `code` for the two texts, or null when it declines.
    void* GetServiceInstance(int code, const char* a, const char* b);
    // CreateServiceInstance: a new object (version 1 only), or null.
    I_VantryObject* CreateServiceInstance(int version);

    // The INI file at `path`, read once; null when it cannot be read.
    C_CUIniFile* IniFile(const char* path);
    // The item of `section` in the INI file at `path`; null when either is missing.
    C_ItemProperty* Item(const char* path, const char* section);
    // The item of the database beside the library whose section, or else whose main body
    // ("GeneralMainBodyName"), is `bodyName`; null when none is.
    C_ItemProperty* ChipByBody(const char* bodyName);
    // The hardware file beside the library, or null.
    C_CUIniFile* HardwareFile();
    // The chip's hardware description, or null when the hardware file has no section for it.
    I_ChipHwDescription* Hardware(const char* chip);
    // `name` in the library's folder.
    std::string InFolder(std::string_view name) const;

private:
    CVantryLibrary();
    ~CVantryLibrary();
    C_CUIniFile* IniFileLocked(const char* path);
    C_ItemProperty* ItemLocked(const char* path, const char* section);
    C_ItemProperty* ChipByBodyLocked(const char* bodyName);

    std::recursive_mutex m_mutex;
    std::string m_folder;
    std::map<std::string, std::unique_ptr<C_CUIniFile>> m_iniFiles;
    std::map<std::string, std::unique_ptr<C_ItemProperty>> m_items;
    std::map<std::string, std::unique_ptr<CVantryChipHw>> m_hardware;
    std::map<std::string, std::unique_ptr<CVantryObject>> m_libraryObjects;
    std::unique_ptr<CVantryService> m_service;

};
