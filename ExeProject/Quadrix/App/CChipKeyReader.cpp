/*
 * Turns the texts of one configuration section into typed fields of one chip item. Most number
 * readers take the same path: fetch the text, leave when it is empty, convert it, then check it as
 * an extent. The narrower overloads read through a wider one and cast the result. The reader only
 * refers to the section and the chip, so both must outlive it.
 */
#include "App/CChipKeyReader.h"

#include "App/ChipConfigText.h"
#include "App/PacketTypeTable.h"
#include "Common/ChipInfo/C_ItemProperty.h"

std::string CChipKeyReader::Text(const char* key) {
    const char* value = m_section.GetString(key);
    return value != nullptr ? std::string(value) : std::string();
}

bool CChipKeyReader::Has(const char* key) {
    const char* value = m_section.GetString(key);
    return value != nullptr && *value != '\0';
}

void CChipKeyReader::TextValue(const char* key, std::string& field) {
    std::string value = Text(key);
    if (!value.empty()) {
        field = std::move(value);
    }
}

// Keeps the text as "key = value" exactly as configured. Once InvalidValue is filled, later bad
// values no longer change it.
void CChipKeyReader::NoteInvalidExtent(const char* key, const std::string& value) {
    if (m_chip.InvalidValue.empty() && IsInvalidExtent(key, value)) {
        m_chip.InvalidValue = std::string(key) + " = " + value;
    }
}

bool CChipKeyReader::HexValue(const char* key, DWORD& field) {
    const std::string value = Text(key);
    if (value.empty()) {
        return false;
    }
    // The number is stored before the check, and a bad extent still returns true: the result tells
    // that the key had a value, not that the value is usable.
    field = ConfigNumber(value, 16);
    NoteInvalidExtent(key, value);
    return true;
}

bool CChipKeyReader::DecimalValue(const char* key, DWORD& field) {
    const std::string value = Text(key);
    if (value.empty()) {
        return false;
    }
    field = ConfigNumber(value, 10);
    NoteInvalidExtent(key, value);
    return true;
}

bool CChipKeyReader::DecimalValue(const char* key, int32_t& field) {
    DWORD number = 0;
    if (!DecimalValue(key, number)) {
        return false;
    }
    // A local DWORD takes the number first, so a missing key leaves the caller's field alone.
    field = static_cast<int32_t>(number);
    return true;
}

bool CChipKeyReader::DecimalValue(const char* key, BYTE& field) {
    DWORD number = 0;
    if (!DecimalValue(key, number)) {
        return false;
    }
    // Only the low eight bits are kept, so the configured value has to lie within 0 to 255.
    field = static_cast<BYTE>(number);
    return true;
}

bool CChipKeyReader::SizeValue(const char* key, DWORD& field) {
    const std::string value = Text(key);
    if (value.empty()) {
        return false;
    }
    field = ConfigNumber(TextBeforeSemicolon(value), 10);
    // The check gets the whole text, including what follows the semicolon, although only the part
    // before it became the number.
    NoteInvalidExtent(key, value);
    return true;
}

bool CChipKeyReader::IntegerValue(const char* key, int32_t& field) {
    // Without this test a missing key would overwrite the field with whatever GetInt returns for
    // it.
    if (!Has(key)) {
        return false;
    }
    field = m_section.GetInt(key);
    return true;
}

bool CChipKeyReader::IntegerValue(const char* key, BYTE& field) {
    int32_t number = 0;
    if (!IntegerValue(key, number)) {
        return false;
    }
    field = static_cast<BYTE>(number);
    return true;
}

void CChipKeyReader::BoolValue(const char* key, int32_t& field) {
    int present = 0;
    const int value = m_section.GetBoolEx(key, &present);
    if (present != 0) {
        field = value;
    }
}

void CChipKeyReader::DefaultCfg() {
    int count = 0;
    const int* words = m_section.GetIntList("DefaultCfg", &count);
    if (count >= 2) {
        m_chip.DefaultCfg[0] = static_cast<DWORD>(words[0]);
        m_chip.DefaultCfg[1] = static_cast<DWORD>(words[1]);
        m_chip.DefaultCfgSize = 8;
    } else if (count == 1) {
        m_chip.DefaultCfg[0] = static_cast<DWORD>(words[0]);
        m_chip.DefaultCfgSize = 4;
    }
}

void CChipKeyReader::Ucid() {
    int count = 0;
    const char** words = m_section.GetStringList("UCID", &count);
    // Bounded by both the list and the array, so extra words are ignored and slots without a word
    // keep their value.
    for (int i = 0; i < count && i < static_cast<int>(m_chip.UCID.size()); ++i) {
        m_chip.UCID[static_cast<size_t>(i)] = ConfigNumber(words[i], 16);
    }
}

void CChipKeyReader::CompatibleChips() {
    for (std::string& name : SplitChipNameList(Text("CompatibleChip"))) {
        sChipInfo entry;
        entry.ChipName = std::move(name);
        // Names are appended, so calling this twice on one chip lists them twice.
        m_chip.CompatibleChips.push_back(std::move(entry));
    }
}

void CChipKeyReader::PacketSupportSPIM() {
    int count = 0;
    const char** names = m_section.GetStringList("PacketSupportSPIM", &count);
    for (int i = 0; i < count; ++i) {
        const int32_t code = GetPacketTypeByName(names[i]);
        if (code != kPacketTypeUnknown) {
            m_chip.PacketSupportSPIM.push_back(static_cast<DWORD>(code));
        }
    }
}
