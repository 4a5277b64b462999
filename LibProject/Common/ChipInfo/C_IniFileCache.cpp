/*
 * Keeps one INI object per file and one item per file and chip, and hands out the stored pointers.
 * GetChipItem gets its file through GetIniFile, and both maps take their keys from CanonicalKey,
 * so a lookup and a later store agree on the entry.
 */
#include "Common/ChipInfo/C_IniFileCache.h"

#include "Common/ChipInfo/C_ItemProperty.h"
#include "Common/FileIO/C_CUIniFile.h"
#include "Common/FileIO/FileHelpers.h"
#include "Common/FileIO/PathText.h"
#include "Platform/Prompt.h"

#include <string_view>

namespace {

char UpperAscii(char ch) {
    return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
}

} // namespace

void C_IniFileCache::IniRelease::operator()(C_CUIniFile* ini) const {
    ini->Release();
}

void C_IniFileCache::ItemRelease::operator()(C_ItemProperty* item) const {
    item->Release();
}

C_IniFileCache::C_IniFileCache() = default;

C_IniFileCache::~C_IniFileCache() {
    // Items go first because they hold plain pointers to the INI objects.
    m_items.clear();
    m_iniFiles.clear();
}

std::string C_IniFileCache::CanonicalKey(const char* path) {
    struct Last {
        bool set = false;
        std::string path;
        std::string key;
    };
    thread_local Last last;
    // A null path folds as the empty one.
    const std::string_view asked = path != nullptr ? path : "";
    // The flag matters for a first request with an empty path, which would otherwise match the
    // still empty stored path.
    if (!last.set || asked != last.path) {
        std::string key = pathtext::Slashed(path);
        for (char& ch : key) {
            ch = UpperAscii(ch);
        }
        last.key = pathtext::Canonical(key);
        last.path.assign(asked);
        last.set = true;
    }
    return last.key;
}

C_CUIniFile* C_IniFileCache::GetIniFile(const char* path, C_CUString* error) {
    const std::string key = CanonicalKey(path);
    if (const auto found = m_iniFiles.find(key); found != m_iniFiles.end()) {
        return found->second.get();
    }
    const std::string file = pathtext::Slashed(path);
    if (!FileExists(file.c_str())) {
        if (error != nullptr) {
            error->Format("Cannot find ini file %s", file.c_str());
        }
        return nullptr;
    }
    std::unique_ptr<C_CUIniFile, IniRelease> ini(new C_CUIniFile(file.c_str()));
    if (!ini->Load()) {
        if (error != nullptr) {
            error->Format("Fail to load ini from %s", file.c_str());
        }
        return nullptr;
    }
    return m_iniFiles.emplace(key, std::move(ini)).first->second.get();
}

C_ItemProperty* C_IniFileCache::GetChipItem(const char* path, const char* chip) {
    // The chip name is not folded: "data\a.cfg" with chip "x1" gives "<DATA/A.CFG><x1>", and "X1"
    // would be another entry.
    m_itemKey.assign("<")
        .append(CanonicalKey(path))
        .append("><")
        .append(chip != nullptr ? chip : "")
        .append(">");
    if (const auto found = m_items.find(m_itemKey); found != m_items.end()) {
        return found->second.get();
    }
    // The member buffer is rewritten by each GetChipItem call, so the key is copied before the
    // longer work starts.
    const std::string key = m_itemKey;
    const std::string name = chip != nullptr ? chip : "";
    C_CUString error;
    // Opened by the caller's spelling: the folded key names no file on a case-sensitive system.
    C_CUIniFile* ini = GetIniFile(path, &error);
    std::unique_ptr<C_ItemProperty, ItemRelease> item(new C_ItemProperty(ini, name.c_str()));
    // Without an INI object the message from GetIniFile is already in place and must not be
    // replaced by this one.
    if (ini != nullptr && !item->IsLoaded()) {
        error.Format("Fail to load chip item [%s] from file %s", name.c_str(),
                     pathtext::Slashed(path).c_str());
    }
    if (!error.IsEmpty()) {
        MessageBoxA(nullptr, error.c_str(), "Error", MB_OK | MB_ICONERROR);
    }
    return m_items.emplace(key, std::move(item)).first->second.get();
}

bool C_IniFileCache::HasIniFile(const char* path) const {
    return m_iniFiles.find(CanonicalKey(path)) != m_iniFiles.end();
}
