// "ChipProperty.cfg" as one parse reads it: the file is loaded afresh by Load (never taken from the
// process's INI cache, so a file changed since an earlier parse is read as it is now) and each of
// its sections is answered by one property item (C_ItemProperty) that lives as long as this
// object. Files that the main file includes ("ItemPropInclude") come through the INI cache as
// C_ItemProperty always takes them, so a change to an included file is seen only by a new
// process. One thread at a time.
#pragma once

#include <map>
#include <memory>
#include <string>

class C_CUIniFile;
class C_ItemProperty;

class CChipConfigFile {
public:
    CChipConfigFile();
    ~CChipConfigFile();
    CChipConfigFile(const CChipConfigFile&) = delete;
    CChipConfigFile& operator=(const CChipConfigFile&) = delete;

    // Reads the file whole (a deciphered copy for an enciphered one); the items of an earlier load
    // end. False when the file cannot be read; every section then answers as missing.
    bool Load(const std::string& path);
    const std::string& Path() const { return m_path; }

    // The item of the section, made on first request and kept; never null. A section that is
    // missing (or holds no label) answers IsLoaded 0 and every value as absent.
    C_ItemProperty& Section(const std::string& name);
    // True when the section exists and holds a label.
    bool HasSection(const std::string& name);

private:
    struct IniRelease {
        void operator()(C_CUIniFile* ini) const;
    };
    struct ItemRelease {
        void operator()(C_ItemProperty* item) const;
    };

    std::string m_path;
    // Declared before the items, which read it, so that it ends after them.
    std::unique_ptr<C_CUIniFile, IniRelease> m_ini;
    std::map<std::string, std::unique_ptr<C_ItemProperty, ItemRelease>> m_sections;
};
