// Header reading and deciphering of enciphered files, in both containers, from memory.
#include "FuzzCheck.h"
#include "Common/Cipher/C_EncryptNewPC1.h"
#include "Common/Cipher/C_EncryptPC1.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using fuzzsupport::Check;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Reaches the header and payload steps that DecryptFile runs between opening and writing.
template <class Cipher> struct Probe : Cipher {
    void Run(const uint8_t* data, size_t size) {
        std::unique_ptr<std::FILE, FileCloser> file(::fmemopen(const_cast<uint8_t*>(data), size, "rb"));
        if (!file || !this->ReadHeader(file.get())) {
            return;
        }
        Check(this->m_phrases.size() <= UINT16_MAX);
        for (const auto& phrase : this->m_phrases) {
            Check(phrase.str().size() <= C_EncryptPC1::kMaxPassPhrase);
        }
        // A listed pass phrase is accepted (one cut short by a NUL is a different text); one that is
        // not listed never is.
        for (const auto& phrase : this->m_phrases) {
            if (phrase.str().find('\0') == std::string::npos) {
                Check(this->CheckPassPhrase(phrase.c_str()) == 0);
            }
        }
        const char* stranger = "\x01 not listed \x01";
        bool listed = false;
        for (const auto& phrase : this->m_phrases) {
            listed = listed || phrase.str() == stranger;
        }
        Check(this->CheckPassPhrase(stranger) ==
              (this->m_phrases.empty() || listed ? 0 : I_Encrypt::kPhraseRefused));
        const long start = std::ftell(file.get());
        Check(start >= 0 && static_cast<size_t>(start) <= size);
        std::vector<uint8_t> plain;
        const int result = this->DecryptPayload(file.get(), nullptr, [&](const BYTE* bytes, size_t length) {
            plain.insert(plain.end(), bytes, bytes + length);
            return true;
        });
        Check(result == 0);
        Check(plain.size() == size - static_cast<size_t>(start));
        // Enciphering the plain bytes again with the payload key gives the file's bytes back.
        C_PC1Cipher cipher(C_EncryptPC1::MakeKey(this->m_phrases.empty() ? C_EncryptPC1::kDefaultPassPhrase
                                                                         : this->m_phrases.front().c_str()));
        cipher.Encrypt(plain.data(), plain.data(), plain.size());
        Check(plain.empty() || std::memcmp(plain.data(), data + start, plain.size()) == 0);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0; // fmemopen takes no empty buffer
    }
    Probe<C_EncryptNewPC1>().Run(data, size);
    Probe<C_EncryptPC1>().Run(data, size);
    return 0;
}
