// INI objects and chip items opened once per file: a second request for the same file, in
// whatever spelling of its case, "." or "..", or with "\" for "/", gets the same object.
//
// Only the key is folded: a file is opened by the spelling it was first asked for, since file
// names are case-sensitive here. Entries are never removed; the cache owns what it hands out and
// ends it with itself (the items first, then the INI objects they read). An INI file that does
// not load is not kept; a chip item is kept even when it is empty or not loaded, so its failure is
// reported once. One thread at a time.
#pragma once

#include "Common/Strings/C_CUString.h"

#include <map>
#include <memory>
#include <string>

class C_CUIniFile;
class C_ItemProperty;

class C_IniFileCache {
public:
    C_IniFileCache();
    ~C_IniFileCache();
    C_IniFileCache(const C_IniFileCache&) = delete;
    C_IniFileCache& operator=(const C_IniFileCache&) = delete;

    // The key of a file name: "\" turned into "/", ASCII letters upper-cased, "." and ".."
    // components folded. A relative name stays relative. (The key of the last name asked on the
    // calling thread is kept: the requests of a run mostly name one file.)
    static std::string CanonicalKey(const char* path);

    // The INI object of the file, loaded on first request; null with `error` (may be null) set to
    // "Cannot find ini file <path>" or "Fail to load ini from <path>".
    C_CUIniFile* GetIniFile(const char* path, C_CUString* error);
    // The item of the chip (a section) in the file, never null. A file that cannot be loaded
    // gives an empty item, a chip the file does not hold an item that is not loaded; either is
    // reported in an "Error" box on the first request only.
    C_ItemProperty* GetChipItem(const char* path, const char* chip);
    // True when the file's INI object is in the cache.
    bool HasIniFile(const char* path) const;

private:
    struct IniRelease {
        void operator()(C_CUIniFile* ini) const;
    };
    struct ItemRelease {
        void operator()(C_ItemProperty* item) const;
    };

    std::map<std::string, std::unique_ptr<C_CUIniFile, IniRelease>> m_iniFiles;
    std::map<std::string, std::unique_ptr<C_ItemProperty, ItemRelease>> m_items;
    std::string m_itemKey; // GetChipItem's key, built here so that a request that finds it allocates nothing
};
