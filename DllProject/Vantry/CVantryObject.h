// A chip-information object: the one a folder's "Vantry.cfg" describes (GetServiceInstance code 8),
// one made by CreateServiceInstance (it reads the file handed to SetConfigPath), or a chip's (its
// section of the hardware file). Each answers numbered items from its section's "Item<N>" keys.
#pragma once

#include "Common/ChipInfo/I_VantryObject.h"

#include <cstdint>
#include <map>
#include <string>

class C_CUIniFile;

class CVantryObject final : public I_VantryObject {
public:
    enum class Kind { Library, Made, Chip };

    // The items of `section` in `ini` (none when `ini` is null).
    CVantryObject(Kind kind, C_CUIniFile* ini, const char* section);
    ~CVantryObject() = default;

    void Release() override;
    int Query(uint32_t item, uint32_t* value) override;
    int SetConfigPath(const char* path) override;
    I_VantryObject* GetChip(const char* name) override;

private:
    void ReadItems(C_CUIniFile* ini, const char* section);

    Kind m_kind;
    std::map<uint32_t, uint32_t> m_items;
};
