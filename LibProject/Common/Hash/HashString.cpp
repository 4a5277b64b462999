#include "Common/Hash/HashString.h"

#include <bit>
#include <cstddef>
#include <cstring>

namespace {

// Bytes as they are.
struct Exact {
    static char Read(const char* p) { return *p; }
};

// ASCII capitals read as small letters.
struct CaseFolded {
    static char Read(const char* p) {
        const char c = *p;
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
};

// The byte as the hash has always read it: a signed char widened to 32 bits.
template <class Bytes> uint32_t Byte(const char* p, unsigned shift) {
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(Bytes::Read(p)))) << shift;
}

// clang-format off
inline void Mix(uint32_t& a, uint32_t& b, uint32_t& c) {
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

template <class Bytes> uint32_t Word(const char* p) {
    return Byte<Bytes>(p, 0) + Byte<Bytes>(p + 1, 8) + Byte<Bytes>(p + 2, 16) + Byte<Bytes>(p + 3, 24);
}

// The four bytes at p as one little-endian word.
uint32_t Load32(const char* p) {
    uint32_t word = 0;
    std::memcpy(&word, p, sizeof word);
    if constexpr (std::endian::native == std::endian::big) {
        word = (word >> 24) | ((word >> 8) & 0xFF00u) | ((word << 8) & 0xFF0000u) | (word << 24);
    }
    return word;
}

// Word<CaseFolded> four bytes at a time: bytes below 0x80 sign-extend to themselves, so their word is
// the little-endian load, and their capitals are found and lowered together (a byte gets its top
// bit set by adding 0x3F when it is 'A' or above, by adding 0x25 when it is above 'Z'; neither sum
// carries into the next byte). A word with a high byte is read byte by byte.
uint32_t FoldedWord(const char* p) {
    const uint32_t word = Load32(p);
    if ((word & 0x80808080u) != 0) {
        return Word<CaseFolded>(p);
    }
    const uint32_t capitals = (word + 0x3F3F3F3Fu) & ~(word + 0x25252525u) & 0x80808080u;
    return word | (capitals >> 2);
}

// Lookup2 of HashStringFolded, the same sums as Lookup2<CaseFolded> taken by word where whole words
// are left (the tail of Lookup2 adds the last bytes to a, b and c just as whole words would).
uint32_t FoldedLookup2(const char* text, size_t length) {
    uint32_t a = 0x9E3779B9;
    uint32_t b = 0x9E3779B9;
    uint32_t c = 0x12345678;

    const char* k = text;
    size_t left = length;
    for (; left >= 12; left -= 12, k += 12) {
        a += FoldedWord(k);
        b += FoldedWord(k + 4);
        c += FoldedWord(k + 8);
        Mix(a, b, c);
    }
    c += static_cast<uint32_t>(length);
    if (left >= 4) {
        a += FoldedWord(k);
        if (left >= 8) {
            b += FoldedWord(k + 4);
            // The lowest byte of c is reserved for the length, so its bytes start one byte up.
            for (size_t i = 8; i < left; ++i) {
                c += Byte<CaseFolded>(k + i, static_cast<unsigned>(8 * (i - 7)));
            }
        } else {
            for (size_t i = 4; i < left; ++i) {
                b += Byte<CaseFolded>(k + i, static_cast<unsigned>(8 * (i - 4)));
            }
        }
    } else {
        for (size_t i = 0; i < left; ++i) {
            a += Byte<CaseFolded>(k + i, static_cast<unsigned>(8 * i));
        }
    }
    Mix(a, b, c);
    return c;
}

template <class Bytes> uint32_t Lookup2(const char* text, size_t length) {
    uint32_t a = 0x9E3779B9;
    uint32_t b = 0x9E3779B9;
    uint32_t c = 0x12345678;

    const char* k = text;
    size_t left = length;
    for (; left >= 12; left -= 12, k += 12) {
        a += Word<Bytes>(k);
        b += Word<Bytes>(k + 4);
        c += Word<Bytes>(k + 8);
        Mix(a, b, c);
    }

    // The lowest byte of c is reserved for the length, so the last bytes of c start one byte up.
    c += static_cast<uint32_t>(length);
    // clang-format off
    switch (left) {
    case 11: c += Byte<Bytes>(k + 10, 24); [[fallthrough]];
    case 10: c += Byte<Bytes>(k + 9, 16); [[fallthrough]];
    case 9: c += Byte<Bytes>(k + 8, 8); [[fallthrough]];
    case 8: b += Byte<Bytes>(k + 7, 24); [[fallthrough]];
    case 7: b += Byte<Bytes>(k + 6, 16); [[fallthrough]];
    case 6: b += Byte<Bytes>(k + 5, 8); [[fallthrough]];
    case 5: b += Byte<Bytes>(k + 4, 0); [[fallthrough]];
    case 4: a += Byte<Bytes>(k + 3, 24); [[fallthrough]];
    case 3: a += Byte<Bytes>(k + 2, 16); [[fallthrough]];
    case 2: a += Byte<Bytes>(k + 1, 8); [[fallthrough]];
    case 1: a += Byte<Bytes>(k, 0); break;
    default: break;
    }
    // clang-format on
    Mix(a, b, c);
    return c;
}

} // namespace

uint32_t HashString(const char* text) {
    return Lookup2<Exact>(text, std::strlen(text));
}

uint32_t HashStringFolded(const char* text, size_t length) {
    return FoldedLookup2(text, length);
}
