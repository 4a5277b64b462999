/*
 * Drops a session prefix from an object name, and separately spells a name byte by byte in
 * characters fit for a file name.
 */
#include "Platform/KernelObjectName.h"

namespace platform {

std::string_view StripKernelNamespace(std::string_view name) {
    for (const std::string_view prefix : {std::string_view("Global\\"), std::string_view("Local\\")}) {
        // Returns at the first match, so "Global\Local\X" gives "Local\X".
        if (name.substr(0, prefix.size()) == prefix) {
            return name.substr(prefix.size());
        }
    }
    return name;
}

std::string EscapeKernelObjectName(std::string_view name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        // Unsigned, so bytes from 0x80 up give valid indexes into kHex.
        const auto c = static_cast<unsigned char>(name[i]);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '_' || c == '-' || (c == '.' && i > 0);
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            // High half first: '/' is 0x2F and becomes "%2F".
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
        }
    }
    return out;
}

} // namespace platform
