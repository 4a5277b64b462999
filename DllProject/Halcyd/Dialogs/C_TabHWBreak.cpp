/*
 * Translates between the packed breakpoint table and the texts, checks and choices of the page.
 * Fill unpacks a table, the event handlers then change that state one control at a time, and
 * ReadBack packs it into a table again. Entries 0 and 1 carry data, access kind and a compare
 * mask; entries 2 and 3 carry a pass count instead. Fill and ReadBack must agree on the mask's
 * bits: 0 for access, 1-2 for data digits, 3-6 for offset digits, 7 for the bank.
 */
#include "Dialogs/C_TabHWBreak.h"

#include <cstdio>
#include <string>

namespace {

// Indexed by the access item; Fill holds the reverse mapping, so both must change together.
constexpr BYTE kKinds[4] = {0xF8, 0xFC, 0xFD, 0xFF};

// Digits from the right, each replaced by X where its mask bit (the most significant digit's
// bit first) is clear.
std::string Masked(DWORD value, int digits, unsigned mask) {
    std::string text;
    // Value 0x12AB with mask 0xC compares digits 3 and 2 only and gives "12XX".
    for (int d = digits - 1; d >= 0; --d) {
        const bool compared = (mask >> d & 1) != 0;
        text += compared ? "0123456789ABCDEF"[(value >> (4 * d)) & 0xF] : 'X';
    }
    return text;
}

// A hex text of `digits` characters (zero-padded on the left): value and the don't-care bits of
// its digits (bit 0 the last digit).
void Parse(const std::string& text, size_t digits, DWORD& value, unsigned& dontCare) {
    std::string padded = text.size() < digits ? std::string(digits - text.size(), '0') + text : text;
    value = 0;
    dontCare = 0;
    // An X leaves a zero digit in the value: "1X" gives value 0x10 and dontCare 1.
    for (size_t i = 0; i < digits; ++i) {
        const char c = padded[i];
        const int nibble = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        value <<= 4;
        dontCare <<= 1;
        if (nibble < 0) {
            dontCare |= 1;
        } else {
            value |= static_cast<DWORD>(nibble);
        }
    }
}

std::string Hex(DWORD value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, static_cast<unsigned>(value));
    return text;
}

} // namespace

C_TabHWBreak::C_TabHWBreak()
    : m_bank{C_HexEdit(true, 2), C_HexEdit(true, 2), C_HexEdit(true, 2), C_HexEdit(true, 2)},
      m_offset{C_HexEdit(true, 4), C_HexEdit(true, 4), C_HexEdit(true, 4), C_HexEdit(true, 4)},
      m_data{C_HexEdit(true, 2), C_HexEdit(true, 2)} {}

void C_TabHWBreak::Fill(std::span<const BYTE, hwbreak::kTableSize> table) {
    for (int i = 0; i < 2; ++i) {
        const size_t at = hwbreak::kEntryAt[i];
        const DWORD address = hwbreak::Get32(table, at);
        const BYTE data = table[at + 4];
        const BYTE kind = table[at + 5];
        const BYTE mask = table[at + 6];
        m_enabled[i] = hwbreak::EnableBit(table, i);
        m_offset[i].SetText(Masked(address & 0xFFFF, 4, (mask >> 3) & 0xF));
        m_bank[i].SetText((mask & 0x80) != 0 ? Hex((address >> 16) & 0xFF, 2) : "XX");
        m_data[i].SetText(Masked(data, 2, (mask >> 1) & 0x3));
        m_access[i] = 0;
        // With bit 0 clear the kind byte is not looked at and item 0 is chosen.
        if ((mask & 1) != 0) {
            m_access[i] = kind == 0xFC ? 1 : kind == 0xFD ? 2 : kind == 0xFF ? 3 : 0;
        }
    }
    for (int i = 2; i < 4; ++i) {
        const size_t at = hwbreak::kEntryAt[i];
        const DWORD address = hwbreak::Get32(table, at);
        m_enabled[i] = hwbreak::EnableBit(table, i);
        m_offset[i].SetText(Hex(address & 0xFFFF, 4));
        m_bank[i].SetText(Hex((address >> 16) & 0xFF, 2));
        m_count[i - 2] = std::to_string(int{table[at + 4]} + 1);
    }
    m_condition[0] = hwbreak::EnableBit(table, 16);
    m_condition[1] = hwbreak::EnableBit(table, 17);
}

void C_TabHWBreak::ReadBack(std::span<BYTE, hwbreak::kTableSize> table) const {
    for (int i = 0; i < 4; ++i) {
        DWORD bank = 0, offset = 0;
        unsigned bankDontCare = 0, offsetDontCare = 0;
        Parse(m_bank[i].Text(), 2, bank, bankDontCare);
        Parse(m_offset[i].Text(), 4, offset, offsetDontCare);
        const size_t at = hwbreak::kEntryAt[i];
        hwbreak::Put32(table, at, bank << 16 | offset);
        hwbreak::SetEnableBit(table, i, m_enabled[i]);
        if (i < 2) {
            DWORD data = 0;
            unsigned dataDontCare = 0;
            Parse(m_data[i].Text(), 2, data, dataDontCare);
            const unsigned addressDontCare = bankDontCare << 4 | offsetDontCare;
            // A set mask bit means "compare", hence the inversion. Bank "00", offset "12XX" and
            // data "5A" give offsetDontCare 3, shifted to 0x18, so the mask is 0xE7. The bank's
            // high digit lands on bit 8 and the cast drops it; bit 7 speaks for both digits
            // because OnBankChange turns a bank with one X into "XX".
            BYTE mask = static_cast<BYTE>(~(dataDontCare << 1 | addressDontCare << 3));
            if (m_access[i] == 0) {
                mask &= 0xFE;
            }
            table[at + 4] = static_cast<BYTE>(data);
            table[at + 5] = kKinds[m_access[i] >= 0 && m_access[i] < 4 ? m_access[i] : 0];
            table[at + 6] = mask;
        } else {
            // An empty count means one pass.
            const std::string& text = m_count[i - 2];
            const int count = text.empty() ? 1 : std::stoi(text);
            // Passes 1 to 256 are stored as 0 to 255 so that they fit the byte; Fill adds the one
            // again.
            table[at + 4] = static_cast<BYTE>(count < 1 ? 0 : count > 256 ? 255 : count - 1);
        }
    }
    hwbreak::SetEnableBit(table, 16, m_condition[0]);
    hwbreak::SetEnableBit(table, 17, m_condition[1]);
}

void C_TabHWBreak::OnBreakpointCheck(int index, bool checked) {
    m_enabled[index] = checked;
    if (!checked) {
        // A condition needs both breakpoints of its pair, so clearing either one drops it; index 3
        // belongs to pair 1.
        m_condition[index / 2] = false;
    }
}

void C_TabHWBreak::OnConditionCheck(int pair, bool checked) {
    m_condition[pair] = checked;
    if (checked) {
        m_enabled[2 * pair] = true;
        m_enabled[2 * pair + 1] = true;
    }
}

void C_TabHWBreak::OnBankChange(int index, std::string_view typed) {
    m_bank[index].OnChange(typed);
    if (m_bank[index].Text().find('X') != std::string::npos) {
        m_bank[index].SetText("XX");
    }
}

void C_TabHWBreak::OnCountChange(int index, std::string_view typed) {
    std::string digits;
    for (const char c : typed) {
        if (c >= '0' && c <= '9' && digits.size() < 3) {
            digits += c;
        }
    }
    const int value = digits.empty() ? -1 : std::stoi(digits);
    // At most three digits were kept, so the conversion cannot overflow. "0" becomes empty, "007"
    // becomes "7" and "300" becomes "256".
    m_count[index - 2] = value == 0 ? "" : value >= 256 ? "256" : value < 0 ? "" : std::to_string(value);
}
