/*
 * Holds one parsed INI file and the property items made over it, each created when its section is
 * first asked for.
 */
#include "App/CChipConfigFile.h"

#include "Common/ChipInfo/C_ItemProperty.h"
#include "Common/FileIO/C_CUIniFile.h"

void CChipConfigFile::IniRelease::operator()(C_CUIniFile* ini) const {
    ini->Release();
}

void CChipConfigFile::ItemRelease::operator()(C_ItemProperty* item) const {
    item->Release();
}

CChipConfigFile::CChipConfigFile() = default;

CChipConfigFile::~CChipConfigFile() {
    m_sections.clear();
    m_ini.reset();
}

bool CChipConfigFile::Load(const std::string& path) {
    // The items go before the file, because they were built on its raw pointer.
    m_sections.clear();
    m_ini.reset();
    m_path = path;
    std::unique_ptr<C_CUIniFile, IniRelease> ini(new C_CUIniFile(path.c_str()));
    if (!ini->Load()) {
        return false;
    }
    // Only a file that loaded is kept; after a failure m_ini stays null.
    m_ini = std::move(ini);
    return true;
}

C_ItemProperty& CChipConfigFile::Section(const std::string& name) {
    auto found = m_sections.find(name);
    if (found == m_sections.end()) {
        std::unique_ptr<C_ItemProperty, ItemRelease> item(new C_ItemProperty(m_ini.get(), name.c_str()));
        // Map nodes do not move, so the returned reference holds until the next Load.
        found = m_sections.emplace(name, std::move(item)).first;
    }
    return *found->second;
}

bool CChipConfigFile::HasSection(const std::string& name) {
    return Section(name).IsLoaded() != 0;
}
