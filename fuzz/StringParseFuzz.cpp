// Number parsing and tokenising of texts read from INI files and item properties.
#include "FuzzCheck.h"
#include "Common/Lists/C_CUStringList.h"
#include "Common/Lists/C_CUTokenizer.h"
#include "Common/Strings/NumberText.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using fuzzsupport::Check;

// The digits of an accepted text, read by the C library for comparison.
uint32_t Reference(const std::string& digits, int base) {
    return static_cast<uint32_t>(std::strtoull(digits.c_str(), nullptr, base));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Texts are NUL-free: the input ends at its first NUL, as a C text would.
    const char* bytes = reinterpret_cast<const char*>(data);
    const std::string text(bytes, strnlen(bytes, size));

    int decimal = -1, hex = -1, binary = -1, parsed = -1;
    const bool isDecimal = IsDecimalNumber(text.c_str(), &decimal);
    const bool isHex = IsHexNumber(text.c_str(), &hex);
    const bool isBinary = IsBinaryNumber(text.c_str(), &binary);
    const bool isNumber = ParseNumber(text.c_str(), &parsed);

    // Each form leaves 0 behind when it refuses the text; ParseNumber takes the first that fits.
    Check(isDecimal || decimal == 0);
    Check(isHex || hex == 0);
    Check(isBinary || binary == 0);
    Check(isNumber == (isDecimal || isHex || isBinary));
    Check(parsed == (isDecimal ? decimal : isHex ? hex : isBinary ? binary : 0));
    if (isDecimal) {
        Check(Reference(text, 10) == static_cast<uint32_t>(decimal));
    }
    if (isHex) {
        const bool prefixed = text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
        const std::string digits = prefixed ? text.substr(2) : text.substr(0, text.size() - 1);
        Check(Reference(digits, 16) == static_cast<uint32_t>(hex));
    }
    if (isBinary) {
        Check(Reference(text.substr(0, text.size() - 1), 2) == static_cast<uint32_t>(binary));
    }

    // Tokens hold no separator and no outer blanks or tabs; the list is the tokens up to the
    // first empty one.
    const C_CUTokenizer tokenizer(text.c_str());
    C_CUStringList list;
    TokenizeToList(text.c_str(), &list);
    for (int i = 1; i <= list.GetCount() + 1; ++i) {
        const std::string token = tokenizer.GetToken(i).str();
        Check(token.find_first_of(",;") == std::string::npos);
        Check(token.empty() ||
              (token.front() != ' ' && token.front() != '\t' && token.back() != ' ' && token.back() != '\t'));
        if (i <= list.GetCount()) {
            Check(!token.empty() && token == list.GetAt(i - 1));
        } else {
            Check(token.empty());
        }
        ParseNumber(token.c_str(), nullptr);
    }
    tokenizer.GetToken(0);
    return 0;
}
