// Shared pieces of the cipher suites: a progress recorder, folder listings and a builder for
// hand-made headers (to craft damaged or hostile files byte by byte).
#pragma once

#include "Common/Cipher/C_EncryptNewPC1.h"
#include "Common/Cipher/C_EncryptPC1.h"
#include "Common/Cipher/C_PC1Cipher.h"
#include "Platform/FileFault.h"

#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace ciphertest {

struct ProgressRecorder : I_EncryptProgress {
    void Begin() override { events.push_back(-1); }
    void Step(int percent) override { events.push_back(percent); }
    void End() override { events.push_back(-2); }
    std::vector<int> events; // -1 Begin, -2 End, else the percentage
};

inline std::set<std::string> Entries(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Bytes the way the default key enciphers a header piece (each piece on a fresh stream).
inline std::string Sealed(std::string bytes) {
    C_PC1Cipher cipher(C_EncryptPC1::MakeKey(C_EncryptPC1::kDefaultPassPhrase));
    auto* data = reinterpret_cast<uint8_t*>(bytes.data());
    cipher.Encrypt(data, data, bytes.size());
    return bytes;
}

inline std::string Word(unsigned value) {
    return std::string{static_cast<char>(value & 0xff), static_cast<char>((value >> 8) & 0xff)};
}

// An 8-byte record head; `skew` spoils the check sum.
inline std::string Head(unsigned tag, uint32_t length, unsigned skew = 0) {
    const unsigned low = length & 0xffff;
    const unsigned high = length >> 16;
    const unsigned check = (0x10000u - ((tag + low + high) & 0xffff) + skew) & 0xffff;
    return Sealed(Word(check) + Word(tag) + Word(low) + Word(high));
}

inline std::string Item(const std::string& phrase, size_t claimedLength) {
    return Sealed(Word(static_cast<unsigned>(claimedLength) ^ C_EncryptPC1::kLengthMask) + phrase);
}
inline std::string Item(const std::string& phrase) {
    return Item(phrase, phrase.size());
}

inline std::string Payload(const std::string& plain, const char* owner) {
    std::string bytes = plain;
    C_PC1Cipher cipher(C_EncryptPC1::MakeKey(owner == nullptr ? C_EncryptPC1::kDefaultPassPhrase : owner));
    auto* data = reinterpret_cast<uint8_t*>(bytes.data());
    cipher.Encrypt(data, data, bytes.size());
    return bytes;
}

// A whole container as the writer lays it out.
inline std::string Container(const std::string& storedName, const std::vector<std::string>& phrases,
                             const std::string& plain) {
    std::string file = "WENC" + Head(256, static_cast<uint32_t>(storedName.size())) + Sealed(storedName) +
                       Head(512, 2) + Word(static_cast<unsigned>(phrases.size()) ^ 0xA66A);
    for (const auto& phrase : phrases) {
        file += Head(513, static_cast<uint32_t>(phrase.size() + 2)) + Item(phrase);
    }
    return file + Head(257, static_cast<uint32_t>(plain.size())) +
           Payload(plain, phrases.empty() ? nullptr : phrases.front().c_str());
}

class CipherTest : public testing::Test {
protected:
    void TearDown() override { platform::ClearFileFaults(); }
    testsupport::TempDir dir;
};

} // namespace ciphertest
