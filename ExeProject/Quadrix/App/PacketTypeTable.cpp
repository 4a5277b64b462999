/*
 * Maps a packet name to its code by searching the fixed table from the top; only A to Z are
 * folded, so the locale has no influence and other bytes must match exactly.
 */
#include "App/PacketTypeTable.h"

namespace {

char LowerAscii(char ch) {
    return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

int32_t GetPacketTypeByName(std::string_view name) {
    for (const sPacketTypeItem& item : g_PacketTypeTable) {
        if (EqualNoCase(item.Name, name)) {
            return item.Code;
        }
    }
    return kPacketTypeUnknown;
}
