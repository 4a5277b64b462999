/*
 * Answers a chip query by scanning the sections of an ini database in order and taking the first
 * whose masked id matches. Number turns a key's text into an optional value, so a missing or
 * malformed key either rules the section out or falls back to a default. Between calls the manager
 * keeps just the database path.
 */
#include "CHesperonManager.h"

#include "Common/FileIO/C_CUIniFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

namespace {

constexpr uint32_t kDefaultPageSize = 512;

std::optional<uint32_t> Number(C_CUIniFile& ini, const char* section, const char* key) {
    const char* text = ini.GetString(section, key, 0, 0);
    if (text == nullptr || *text == '\0') {
        return std::nullopt;
    }
    char* end = nullptr;
    errno = 0;
    // Base 0 takes the radix from the prefix: "512" and "0x200" both give 512, while "010" gives
    // 8.
    const unsigned long value = std::strtoul(text, &end, 0);
    while (end != nullptr && (*end == ' ' || *end == '\t')) {
        ++end;
    }
    if (end == text || *end != '\0' || errno != 0 || value > UINT32_MAX) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

} // namespace

CHesperonManager::CHesperonManager(std::string database) : m_database(std::move(database)) {}

void CHesperonManager::Release() {}

int CHesperonManager::QueryChipInfo(uint32_t chipPID, sVantryChipRecord* record, const sVantryConfigWords* words) {
    if (record == nullptr || words == nullptr) {
        return kBadArguments;
    }
    // Read afresh each time: the page asks once per run, and an edited database counts at once.
    C_CUIniFile ini(m_database.c_str());
    if (!ini.Load()) {
        return kUnknownChip;
    }
    for (int index = 0; index < ini.GetSectionCount(); ++index) {
        const char* section = ini.GetSectionName(index);
        if (section == nullptr) {
            continue;
        }
        const auto pid = Number(ini, section, "ChipPID");
        const auto flash = Number(ini, section, "ApRomSize");
        const uint32_t mask = Number(ini, section, "ChipIDMask").value_or(0xFFFFFFFFu);
        // Bits cleared in the mask are ignored on both sides: with mask 0xFFFFFFF0, ids 0x1234 and
        // 0x1237 match.
        if (!pid || !flash || *flash == 0 || (*pid & mask) != (chipPID & mask)) {
            continue;
        }
        std::memset(record, 0, sizeof(*record));
        record->FlashSize = *flash;
        record->LDROMLimit = Number(ini, section, "LdRomSize").value_or(0);
        const uint32_t page = Number(ini, section, "ErasePageSize").value_or(kDefaultPageSize);
        // The data flash, where the chip has one and CONFIG0 bit 0 enables it, starts at CONFIG1
        // inside the APROM: the APROM room ends there and the data-flash room runs to the end.
        const bool dataFlash = Number(ini, section, "HasDataFlash").value_or(0) != 0 && (words->Config0 & 1u) == 0;
        if (dataFlash) {
            const uint32_t address = words->Config1;
            // The zero test must come before the modulo. With flash 0x10000 and page 512, address
            // 0xF000 leaves 0xF000 bytes for APROM and 0x1000 for data flash, while 0xF100 is
            // refused as unaligned.
            if (address >= *flash || page == 0 || address % page != 0) {
                return kBadDataFlashAddress;
            }
            record->APROMLimit = address;
            record->DataFlashAddress = address;
            record->DataFlashLimit = *flash - address;
        } else {
            record->APROMLimit = *flash;
            record->DataFlashAddress = *flash;
        }
        return 0;
    }
    return kUnknownChip;
}
