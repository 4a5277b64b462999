// The PC1 file cipher with the older header: a pass-phrase count and the pass-phrase items, then
// the enciphered file.
//
// Layout (every u16 little-endian):
//   u16 count XOR 0xA66A (plain)
//   count items, owner first; each item is u16 length XOR 0xA66A and that many pass-phrase bytes
//     (no NUL), enciphered together as one buffer with the default key
//   the payload: the plain file enciphered byte by byte with one PC1 stream
//
// Keys: a pass phrase becomes a PC1 key by combining every byte of the built-in key table with
// every byte of the pass phrase in turn by exclusive-or. Header items and buffers use the key of
// the default pass phrase; the payload uses the owner's key, or the default one when the list is
// empty. The key table is this build's own, so enciphered files can be exchanged only between
// builds that share it (it lives in C_EncryptPC1.cpp and nowhere else).
//
// Every file write goes to a unique temporary file beside the target, renamed over it only when
// everything succeeded: a failure leaves the target as it was and no partial output behind.
#pragma once

#include "Common/Cipher/C_PC1Cipher.h"
#include "Common/Cipher/I_Encrypt.h"

#include <cstdint>
#include <string>
#include <cstdio>
#include <functional>
#include <vector>

namespace platform {
class SafeFileWriter;
}

class C_EncryptPC1 : public I_Encrypt {
public:
    static constexpr const char* kDefaultPassPhrase = "SiLvErBrAnChE";
    static constexpr size_t kMaxPassPhrase = 32;
    static constexpr WORD kLengthMask = 0xA66A;

    C_EncryptPC1() = default;
    C_EncryptPC1(const C_EncryptPC1&) = delete;
    C_EncryptPC1& operator=(const C_EncryptPC1&) = delete;

    void Release() override;
    bool GetNameListSize(const char* path, WORD& count, int& bytes) override;
    int GetNameList(const char* path, std::string& buffer) override;
    int EncryptFile(const char* source, const char* destination, const char* passPhrase,
                    I_EncryptProgress* progress) override;
    int DecryptFile(const char* source, C_CUString& destination, const char* passPhrase,
                    I_EncryptProgress* progress) override;
    void EncryptBuffer(const BYTE* source, BYTE* destination, DWORD length) override;
    void DecryptBuffer(const BYTE* source, BYTE* destination, DWORD length) override;
    // With pass phrases listed: the owner pass phrase must be the first one (4) and the new one
    // must not be listed yet (1); the header is rewritten, the payload kept; 0. With an empty list
    // anyone may add: the payload is enciphered anew with the new pass phrase as owner (the stored
    // file name kept) and the result is 1.
    int AddPhrase(const char* path, const char* ownerPhrase, const char* newPhrase) override;
    // The owner pass phrase itself cannot be removed (5). An empty list gives 0 unchanged.
    int RemovePhrase(const char* path, const char* ownerPhrase, const char* phrase) override;
    ~C_EncryptPC1() override = default;

    // Reads the header from the current position and leaves the file at the payload. False on a
    // short read, an item longer than kMaxPassPhrase, or anything running past the end of the file.
    virtual bool ReadHeader(std::FILE* file);
    // Writes the header for the current pass-phrase list, name and payload length.
    virtual bool WriteHeader(platform::SafeFileWriter& file);
    virtual bool WriteCount(platform::SafeFileWriter& file, WORD count);
    virtual bool WriteName(platform::SafeFileWriter& file, const char* name);
    // Why the last DecryptFile could not write its output, naming the file (the safe writer's
    // text: the output rules' refusal, the full disk...); empty when it did not fail there.
    const std::string& OutputError() const { return m_outputError; }

    // Where DecryptFile writes: here the source with the extension ".wmd" (the hint is not used).
    virtual void MakeOutputPath(const char* source, const char* hint, C_CUString& path);

    // The PC1 key of a pass phrase (null counts as empty).
    static C_PC1Cipher::Key MakeKey(const char* passPhrase);

protected:
    using Sink = std::function<bool(const BYTE* bytes, size_t length)>;

    // 0 when `passPhrase` may open the file whose header was read last, else 4.
    int CheckPassPhrase(const char* passPhrase) const;
    // Deciphers the rest of `file` (after ReadHeader) into `sink` with the payload key: 0, 1 when
    // the file cannot be read to its end, 2 when the sink refuses.
    int DecryptPayload(std::FILE* file, I_EncryptProgress* progress, const Sink& sink);

    // One pass-phrase item; false on a short read or an item longer than kMaxPassPhrase.
    static bool ReadItem(std::FILE* file, C_CUString& phrase);
    static bool WriteItem(platform::SafeFileWriter& file, const C_CUString& phrase);
    static bool ReadExact(std::FILE* file, void* buffer, size_t length);
    // Bytes from the current position to the end; false when the file cannot tell.
    static bool Remaining(std::FILE* file, uint64_t& bytes);
    static bool IsAcceptablePhrase(const char* phrase);

    // The pass phrases, owner first.
    std::vector<C_CUString> m_phrases;
    std::string m_outputError;
    // The source path while enciphering, the stored file name after a header read (a bare file
    // name, never a folder), the output path after deciphering.
    C_CUString m_name;
    // Size of the plain file.
    DWORD m_payloadLength = 0;

private:
    // Runs `length` bytes of `in` through `transform` into `sink`, with progress: 0, 1 or 2.
    int Pump(std::FILE* in, uint64_t length, I_EncryptProgress* progress,
             const std::function<void(BYTE*, size_t)>& transform, const Sink& sink);
    // Rewrites `path` from the open `in` (positioned at the payload) with the current header; the
    // payload is copied, or enciphered anew with the owner's key when `recipher` is set.
    int Rewrite(const char* path, std::FILE* in, bool recipher);
};
