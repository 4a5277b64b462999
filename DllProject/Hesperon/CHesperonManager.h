// The chip-information manager of the Sonavel2 gang page: a chip's limits from the chip database
// ("ChipProperty.cfg") beside the library, found by its product id.
#pragma once

#include "IVantryManager.h"

#include <string>

class CHesperonManager final : public IVantryManager {
public:
    // `database`: path of the chip database.
    explicit CHesperonManager(std::string database);

    void Release() override;
    int QueryChipInfo(uint32_t chipPID, sVantryChipRecord* record, const sVantryConfigWords* words) override;

    // Refusals of QueryChipInfo.
    static constexpr int kBadArguments = 1;
    static constexpr int kUnknownChip = 2;
    static constexpr int kBadDataFlashAddress = 3;

private:
    std::string m_database;
};
