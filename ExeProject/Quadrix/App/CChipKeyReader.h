// Reads the keys of one chip section of "ChipProperty.cfg" into a chip item, one key per call, so
// that each mode of the chip database parser states its own key set and order. A key that is
// missing or empty leaves the field as it is (the item starts reset), unless a call says otherwise.
#pragma once

#include "Platform/WinTypes.h"
#include "Settings/sChipInfo.h"

#include <cstdint>
#include <string>

class C_ItemProperty;

class CChipKeyReader {
public:
    CChipKeyReader(C_ItemProperty& section, sChipInfo& chip) : m_section(section), m_chip(chip) {}

    // The key's text; empty when it is missing.
    std::string Text(const char* key);
    // True when the key holds a non-empty text.
    bool Has(const char* key);

    // A text, taken only when not empty.
    void TextValue(const char* key, std::string& field);
    // A number in base 16 (an optional "0x"); false when the key is missing or empty.
    bool HexValue(const char* key, DWORD& field);
    // Numbers in base 10; false when the key is missing or empty.
    bool DecimalValue(const char* key, DWORD& field);
    bool DecimalValue(const char* key, int32_t& field);
    bool DecimalValue(const char* key, BYTE& field);
    // Base 10, only the text before a ";" counting ("ApRomSize").
    bool SizeValue(const char* key, DWORD& field);
    // A number in any form the property reader takes (decimal, "0x"/"h" hexadecimal, "b" binary).
    bool IntegerValue(const char* key, int32_t& field);
    bool IntegerValue(const char* key, BYTE& field);
    // 0 for "0" or "FALSE" in any case, 1 for any other text.
    void BoolValue(const char* key, int32_t& field);

    // "DefaultCfg": a list of numbers; one gives the first word and DefaultCfgSize 4, two (or
    // more: the first two) give both words and DefaultCfgSize 8; none changes nothing.
    void DefaultCfg();
    // "UCID": a list of hexadecimal words; the first four fill UCID in order.
    void Ucid();
    // "CompatibleChip": comma-separated chip names; each becomes an entry holding only its name.
    void CompatibleChips();
    // "PacketSupportSPIM": a list of packet names; the code of each known one is appended,
    // unknown names are skipped.
    void PacketSupportSPIM();

private:
    // A size or address the item cannot be run with is kept in the item's InvalidValue (the
    // first one only).
    void NoteInvalidExtent(const char* key, const std::string& value);

    C_ItemProperty& m_section;
    sChipInfo& m_chip;
};
