// PC1 (Pukall Cipher 1), the published stream cipher with a 128-bit key.
//
// The key stream depends on the plain text (each plain byte is folded into the key), so one state
// must run over a whole stream in order: enciphering and deciphering a buffer in pieces gives the
// same bytes as doing it in one go, as long as the pieces follow each other on the same state.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

class C_PC1Cipher {
public:
    static constexpr size_t kKeySize = 16;
    using Key = std::array<uint8_t, kKeySize>;

    C_PC1Cipher() = default;
    explicit C_PC1Cipher(const Key& key) { Init(key); }
    C_PC1Cipher(const C_PC1Cipher&) = delete;
    C_PC1Cipher& operator=(const C_PC1Cipher&) = delete;

    // Starts a fresh stream with `key` (every earlier byte forgotten).
    void Init(const Key& key);

    uint8_t EncryptByte(uint8_t plain);
    uint8_t DecryptByte(uint8_t cipher);

    // `source` and `destination` may be the same buffer.
    void Encrypt(const uint8_t* source, uint8_t* destination, size_t length);
    void Decrypt(const uint8_t* source, uint8_t* destination, size_t length);

private:
    // One step of the generator for word m_index; returns the step's output word.
    uint16_t Code();
    // The key-stream word for the next byte, from the current key.
    uint16_t Assemble();
    void FoldIntoKey(uint8_t plain);

    Key m_key{};
    std::array<uint16_t, 8> m_words{};
    uint16_t m_si = 0;
    uint16_t m_x1a2 = 0;
    uint16_t m_index = 0;
};
