/*
 * Checks the PC1 stream cipher against known cipher texts in both directions, and that cutting the
 * input into pieces does not change the result. The cipher object keeps its place in the stream
 * from call to call, so Init has to run before a new pass over the data.
 */
#include "Common/Cipher/C_PC1Cipher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<uint8_t> FromHex(const std::string& hex) {
    std::vector<uint8_t> bytes;
    for (size_t n = 0; n + 1 < hex.size(); n += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(n, 2), nullptr, 16)));
    }
    return bytes;
}

C_PC1Cipher::Key KeyOf(const std::vector<uint8_t>& bytes) {
    C_PC1Cipher::Key key{};
    // Copies without a length check, so the input must not be longer than Key; a shorter one
    // leaves the rest zero.
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return key;
}

// Cipher texts computed by a separate implementation of the published PC1-128 reference.
struct KnownAnswer {
    std::string key; // hex
    std::string plain;
    std::string cipher; // hex
};

const KnownAnswer kKnownAnswers[] = {
    {"000102030405060708090a0b0c0d0e0f", "Hello, PC1 stream!", "6c3bde134f7b41b9c83e24cd3e38feb85379"},
    {"30313233343536373839616263646566", std::string(16, '\0'), "9eef74d7a47b25e05d73cdd716e97bb1"},
    {"ffffffffffffffffffffffffffffffff", "The quick brown fox", "0a45d9aef3545168e1f9843334e45ffda2913c"},
};

} // namespace

TEST(C_PC1CipherTest, MatchesTheReferenceInBothDirections) {
    for (const auto& answer : kKnownAnswers) {
        const auto plain = Bytes(answer.plain);
        const auto expected = FromHex(answer.cipher);
        std::vector<uint8_t> out(plain.size());
        C_PC1Cipher cipher(KeyOf(FromHex(answer.key)));
        cipher.Encrypt(plain.data(), out.data(), plain.size());
        EXPECT_EQ(out, expected) << answer.key;

        // Encrypt has moved the stream on, so deciphering has to start afresh from the same key;
        // otherwise the first byte would meet the wrong state.
        cipher.Init(KeyOf(FromHex(answer.key)));
        cipher.Decrypt(out.data(), out.data(), out.size()); // in place
        EXPECT_EQ(out, plain) << answer.key;
    }
}

TEST(C_PC1CipherTest, PiecesOnOneStreamEqualTheWholeAndInitStartsAfresh) {
    const auto plain = Bytes("a stream cut into uneven pieces must not notice the cuts");
    const auto key = KeyOf(FromHex("8f17343aedf00b32496eea45f81469ee"));
    std::vector<uint8_t> whole(plain.size());
    C_PC1Cipher cipher(key);
    cipher.Encrypt(plain.data(), whole.data(), plain.size());

    std::vector<uint8_t> pieces(plain.size());
    cipher.Init(key);
    // The position moves by the old step before the step grows, so pieces start at 0, 1, 4, 9, 16,
    // 25, 36 and 49. The last step is 15 but only 7 of the 56 bytes are left, hence the min.
    for (size_t at = 0, step = 1; at < plain.size(); at += step, step += 2) {
        const size_t length = std::min(step, plain.size() - at);
        cipher.Encrypt(plain.data() + at, pieces.data() + at, length);
    }
    EXPECT_EQ(pieces, whole);
}
