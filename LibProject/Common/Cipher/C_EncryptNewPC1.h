// The PC1 file cipher with the tagged "WENC" container; ".wif" files in the older format are
// handed to an embedded C_EncryptPC1.
//
// Layout (every u16 little-endian):
//   "WENC" (plain)
//   records, each an 8-byte head enciphered on its own with the default key (u16 check, u16 tag,
//   u16 length low half, u16 length high half; the four words sum to 0 modulo 65536) and a body:
//     256  the plain file's bare name (no folder), enciphered on its own; at most 255 bytes
//     512  u16 pass-phrase count XOR 0xA66A (informative; the list comes from the 513 records)
//     513  one pass-phrase item as in the older format
//     257  no body; its length is the size of the plain file; always the last record
//     any other tag: skipped by its length
//   the payload, as in the older format.
// Writers emit 256, 512, one 513 per pass phrase (owner first), then 257.
#pragma once

#include "Common/Cipher/C_EncryptPC1.h"

class C_EncryptNewPC1 : public C_EncryptPC1 {
public:
    static constexpr WORD kTagName = 256;
    static constexpr WORD kTagPayload = 257;
    static constexpr WORD kTagCount = 512;
    static constexpr WORD kTagPhrase = 513;
    static constexpr size_t kMaxStoredName = 255;

    C_EncryptNewPC1() = default;

    // A file not in the container whose extension is exactly ".wif" gets the embedded object's answer.
    bool GetNameListSize(const char* path, WORD& count, int& bytes) override;
    // On 6 for a source whose extension is exactly ".wif", the embedded object's result.
    int DecryptFile(const char* source, C_CUString& destination, const char* passPhrase,
                    I_EncryptProgress* progress) override;
    ~C_EncryptNewPC1() override = default;

    // False also for a head whose check fails, a record running past the end of the file, a stored
    // name over 255 bytes and a 513 record that is not exactly one item.
    bool ReadHeader(std::FILE* file) override;
    bool WriteHeader(platform::SafeFileWriter& file) override;
    bool WriteCount(platform::SafeFileWriter& file, WORD count) override;
    bool WriteName(platform::SafeFileWriter& file, const char* name) override;
    // Folder: the hint's when it has one, else the source's. Name: the hint's name with its own
    // extension (the stored one when it has none); without a name in the hint, the stored name.
    void MakeOutputPath(const char* source, const char* hint, C_CUString& path) override;

private:
    bool WriteRecordHead(platform::SafeFileWriter& file, WORD tag, DWORD length);

    C_EncryptPC1 m_legacy;
};
