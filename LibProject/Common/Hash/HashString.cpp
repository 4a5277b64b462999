#include "Common/Hash/HashString.h"

#include <cstddef>
#include <cstring>

namespace {

// The byte as the hash has always read it: a signed char widened to 32 bits.
uint32_t Byte(const char* p, unsigned shift) {
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p))) << shift;
}

// clang-format off
void Mix(uint32_t& a, uint32_t& b, uint32_t& c) {
    a -= b; a -= c; a ^= (c >> 13);
    b -= c; b -= a; b ^= (a << 8);
    c -= a; c -= b; c ^= (b >> 13);
    a -= b; a -= c; a ^= (c >> 12);
    b -= c; b -= a; b ^= (a << 16);
    c -= a; c -= b; c ^= (b >> 5);
    a -= b; a -= c; a ^= (c >> 3);
    b -= c; b -= a; b ^= (a << 10);
    c -= a; c -= b; c ^= (b >> 15);
}
// clang-format on

uint32_t Word(const char* p) {
    return Byte(p, 0) + Byte(p + 1, 8) + Byte(p + 2, 16) + Byte(p + 3, 24);
}

} // namespace

uint32_t HashString(const char* text) {
    const size_t length = std::strlen(text);
    uint32_t a = 0x9E3779B9;
    uint32_t b = 0x9E3779B9;
    uint32_t c = 0x12345678;

    const char* k = text;
    size_t left = length;
    for (; left >= 12; left -= 12, k += 12) {
        a += Word(k);
        b += Word(k + 4);
        c += Word(k + 8);
        Mix(a, b, c);
    }

    // The lowest byte of c is reserved for the length, so the last bytes of c start one byte up.
    c += static_cast<uint32_t>(length);
    // clang-format off
    switch (left) {
    case 11: c += Byte(k + 10, 24); [[fallthrough]];
    case 10: c += Byte(k + 9, 16); [[fallthrough]];
    case 9: c += Byte(k + 8, 8); [[fallthrough]];
    case 8: b += Byte(k + 7, 24); [[fallthrough]];
    case 7: b += Byte(k + 6, 16); [[fallthrough]];
    case 6: b += Byte(k + 5, 8); [[fallthrough]];
    case 5: b += Byte(k + 4, 0); [[fallthrough]];
    case 4: a += Byte(k + 3, 24); [[fallthrough]];
    case 3: a += Byte(k + 2, 16); [[fallthrough]];
    case 2: a += Byte(k + 1, 8); [[fallthrough]];
    case 1: a += Byte(k, 0); break;
    default: break;
    }
    // clang-format on
    Mix(a, b, c);
    return c;
}
