/*
 * Turns the text of a number field into a 32-bit value and decides which input the field may take.
 * One digit parser serves both GetValue, which tolerates leading space, a sign and a prefix, and
 * AcceptsText, which takes bare digits only. An unknown radix mode yields radix 0, which is tested
 * before any parsing.
 */
#include "Dialogs/CMyEdit.h"

#include <cstdint>

namespace {

// The radix of a mode; 0 for an unknown mode.
unsigned RadixOf(int mode) {
    switch (mode) {
    case CMyEdit::kRadixDecimal:
        return 10;
    case CMyEdit::kRadixHex:
        return 16;
    case CMyEdit::kRadixBinary:
        return 2;
    default:
        return 0;
    }
}

// The digit's value in the radix, or -1 when it is no digit of it.
int DigitValue(char c, unsigned radix) {
    // The character is read as a hexadecimal digit first and then held against the radix: 'A'
    // gives 10, which passes for 16 but not for 10.
    int value = -1;
    if (c >= '0' && c <= '9') {
        value = c - '0';
    } else if (c >= 'a' && c <= 'f') {
        value = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
        value = c - 'A' + 10;
    }
    return value >= 0 && static_cast<unsigned>(value) < radix ? value : -1;
}

struct ParsedDigits {
    uint64_t value = 0;
    size_t end = 0;   // offset after the last digit taken
    bool fits = true; // false once the value passed 32 bits
};

// Reads the run of digits starting at `begin`.
ParsedDigits ParseDigits(std::string_view text, size_t begin, unsigned radix) {
    ParsedDigits parsed;
    parsed.end = begin;
    for (; parsed.end < text.size(); ++parsed.end) {
        const int digit = DigitValue(text[parsed.end], radix);
        if (digit < 0) {
            break;
        }
        // Past 32 bits the adding stops, so the 64-bit value cannot wrap round to a small one, but
        // the scan goes on and end still marks the whole run.
        if (parsed.fits) {
            parsed.value = parsed.value * radix + static_cast<unsigned>(digit);
            parsed.fits = parsed.value <= UINT32_MAX;
        }
    }
    return parsed;
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

void CMyEdit::Bind(HWND parent, int id) {
    m_hParent = parent;
    m_nCtrlId = id;
}

DWORD CMyEdit::GetValue() {
    const unsigned radix = RadixOf(m_nRadixMode);
    if (radix == 0) {
        return m_dwValue;
    }
    const std::string_view text = m_strText;
    size_t at = 0;
    while (at < text.size() && IsSpace(text[at])) {
        ++at;
    }
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    // "0x" is a prefix only when a hexadecimal digit follows it; "0x" alone reads as 0.
    if (radix == 16 && at + 2 < text.size() && text[at] == '0' &&
        (text[at + 1] == 'x' || text[at + 1] == 'X') && DigitValue(text[at + 2], 16) >= 0) {
        at += 2;
    }
    const ParsedDigits parsed = ParseDigits(text, at, radix);
    // An empty field or a lone sign resets the stored value, unlike a number out of range, which
    // leaves it alone.
    if (parsed.end == at) {
        m_dwValue = 0;
        return m_dwValue;
    }
    // A minus sign is good only before zero: "-0" gives 0, while "-5" keeps the previous value.
    if (!parsed.fits || (negative && parsed.value != 0)) {
        return m_dwValue;
    }
    m_dwValue = static_cast<DWORD>(parsed.value);
    return m_dwValue;
}

bool CMyEdit::AcceptsChar(unsigned ch) const {
    const unsigned radix = RadixOf(m_nRadixMode);
    if (radix == 0) {
        return ch == kBackspace;
    }
    // The 0x80 test guards the cast, which would cut 0x131 down to 0x31, the digit '1'.
    return ch == kBackspace || (ch < 0x80 && DigitValue(static_cast<char>(ch), radix) >= 0);
}

bool CMyEdit::AcceptsText(std::string_view text) const {
    const unsigned radix = RadixOf(m_nRadixMode);
    if (radix == 0) {
        return text.empty();
    }
    const ParsedDigits parsed = ParseDigits(text, 0, radix);
    // Empty text passes, since both offsets are 0, so the field can be cleared.
    return parsed.end == text.size() && parsed.fits;
}

void CMyEdit::OnEnterKey() {
    // Without a notify window the parent and id from Bind are used, so Bind has to come first.
    PostMessageA(m_hNotifyWnd != nullptr ? m_hNotifyWnd : m_hParent, kEnterMessage,
                 static_cast<WPARAM>(m_nCtrlId), 0);
}

void CMyEdit::SetText(std::string_view text) {
    m_strText = text;
    // The text is stored before the handler runs, so the handler can read it with GetText.
    if (m_onChanged) {
        m_onChanged();
    }
}
