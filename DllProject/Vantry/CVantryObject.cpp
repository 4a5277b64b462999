/*
 * Answers numbered items from a map that ReadItems fills from one INI section, either in the
 * constructor or later through SetConfigPath. The values are copied as numbers, so Query does not
 * go back to the file. The kind does not affect the answers; it only decides whether Release
 * deletes the object.
 */
#include "CVantryObject.h"

#include "CVantryLibrary.h"
#include "Common/FileIO/C_CUIniFile.h"

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

constexpr const char* kConfigSection = "Vantry";
constexpr uint32_t kLastItem = 31;

} // namespace

CVantryObject::CVantryObject(Kind kind, C_CUIniFile* ini, const char* section) : m_kind(kind) {
    ReadItems(ini, section);
}

void CVantryObject::ReadItems(C_CUIniFile* ini, const char* section) {
    m_items.clear();
    if (ini == nullptr || section == nullptr) {
        return;
    }
    for (uint32_t item = 0; item <= kLastItem; ++item) {
        const std::string key = "Item" + std::to_string(item);
        const char* text = ini->GetString(section, key.c_str(), 0, 0);
        if (text == nullptr || *text == '\0') {
            continue;
        }
        char* end = nullptr;
        // strtoul sets errno only on an error, so an old value must be cleared before the call.
        errno = 0;
        // Base 0 follows the prefix: "0x10" gives 16, "010" gives 8 and "10" gives 10.
        const unsigned long value = std::strtoul(text, &end, 0);
        // A value that is no number or too large for the item is left out, never answered as 0.
        if (end != text && *end == '\0' && errno == 0 && value <= UINT32_MAX) {
            m_items[item] = static_cast<uint32_t>(value);
        }
    }
}

void CVantryObject::Release() {
    // The library's own object (code 8) lives as long as the library.
    if (m_kind != Kind::Library) {
        delete this;
    }
}

int CVantryObject::Query(uint32_t item, uint32_t* value) {
    const auto found = m_items.find(item);
    if (value == nullptr || found == m_items.end()) {
        return 0;
    }
    *value = found->second;
    return 1;
}

int CVantryObject::SetConfigPath(const char* path) {
    C_CUIniFile* ini = CVantryLibrary::Instance().IniFile(path);
    // Returning here keeps the items read earlier, because only ReadItems clears them.
    if (ini == nullptr) {
        return 0;
    }
    ReadItems(ini, kConfigSection);
    return 1;
}

I_VantryObject* CVantryObject::GetChip(const char* name) {
    C_CUIniFile* hardware = CVantryLibrary::Instance().HardwareFile();
    if (name == nullptr || *name == '\0' || hardware == nullptr || hardware->FindSection(name) < 0) {
        return nullptr;
    }
    // The caller owns the new object; its kind is not Library, so Release deletes it.
    return new CVantryObject(Kind::Chip, hardware, name);
}
