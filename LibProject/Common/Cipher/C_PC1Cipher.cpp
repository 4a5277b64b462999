/*
 * Runs the PC1 stream cipher one byte at a time. For each byte, Assemble mixes the current key
 * through Code into a 16-bit value, whose two halves are combined with the byte by exclusive-or.
 * The plain byte is then folded into the key, so each result depends on all the bytes before it,
 * and data must be deciphered in order from the start of its stream.
 */
#include "Common/Cipher/C_PC1Cipher.h"

#include <utility>

namespace {

// The generator works on 16-bit words and wraps; the product is taken in 32 bits first, since two
// 16-bit values promoted to int can overflow it.
uint16_t Mul(uint16_t a, uint16_t b) {
    return static_cast<uint16_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

} // namespace

void C_PC1Cipher::Init(const Key& key) {
    m_key = key;
    m_words.fill(0);
    m_si = 0;
    m_x1a2 = 0;
    m_index = 0;
}

uint16_t C_PC1Cipher::Code() {
    uint16_t dx = static_cast<uint16_t>(m_x1a2 + m_index);
    uint16_t ax = m_words[m_index];
    uint16_t cx = 0x015a;
    const uint16_t bx = 0x4e35;

    std::swap(ax, m_si);
    std::swap(ax, dx);
    if (ax != 0) {
        ax = Mul(ax, bx);
    }
    std::swap(ax, cx);
    if (ax != 0) {
        ax = Mul(ax, m_si);
        cx = static_cast<uint16_t>(ax + cx);
    }
    std::swap(ax, m_si);
    ax = Mul(ax, bx);
    dx = static_cast<uint16_t>(cx + dx);
    ax = static_cast<uint16_t>(ax + 1);

    m_x1a2 = dx;
    m_words[m_index] = ax;
    ++m_index;
    return static_cast<uint16_t>(ax ^ dx);
}

uint16_t C_PC1Cipher::Assemble() {
    m_words[0] = static_cast<uint16_t>((m_key[0] << 8) | m_key[1]);
    uint16_t inter = Code();
    for (size_t w = 1; w < m_words.size(); ++w) {
        // Code has just replaced the previous word, so this chains on its new value, not on the
        // key bytes alone.
        m_words[w] = static_cast<uint16_t>(m_words[w - 1] ^ ((m_key[2 * w] << 8) | m_key[2 * w + 1]));
        inter = static_cast<uint16_t>(inter ^ Code());
    }
    // Only the index restarts for the next byte; m_si and m_x1a2 carry on.
    m_index = 0;
    return inter;
}

void C_PC1Cipher::FoldIntoKey(uint8_t plain) {
    for (auto& k : m_key) {
        k = static_cast<uint8_t>(k ^ plain);
    }
}

uint8_t C_PC1Cipher::EncryptByte(uint8_t plain) {
    const uint16_t inter = Assemble();
    FoldIntoKey(plain);
    return static_cast<uint8_t>(plain ^ (inter >> 8) ^ (inter & 0xff));
}

uint8_t C_PC1Cipher::DecryptByte(uint8_t cipher) {
    const uint16_t inter = Assemble();
    const auto plain = static_cast<uint8_t>(cipher ^ (inter >> 8) ^ (inter & 0xff));
    // Both directions fold in the plain byte, and only after Assemble, which keeps their keys in
    // step.
    FoldIntoKey(plain);
    return plain;
}

void C_PC1Cipher::Encrypt(const uint8_t* source, uint8_t* destination, size_t length) {
    for (size_t n = 0; n < length; ++n) {
        // Each byte is read before it is written, so source and destination may be the same
        // buffer.
        destination[n] = EncryptByte(source[n]);
    }
}

void C_PC1Cipher::Decrypt(const uint8_t* source, uint8_t* destination, size_t length) {
    for (size_t n = 0; n < length; ++n) {
        destination[n] = DecryptByte(source[n]);
    }
}
