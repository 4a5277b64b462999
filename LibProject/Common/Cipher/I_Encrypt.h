// A file cipher: whole files and small buffers, with a list of pass phrases in the file header
// that may open the file (the first one is the owner's).
//
// File operations answer one of the result codes below; they never print or show anything.
#pragma once

#include "Common/Cipher/I_EncryptProgress.h"
#include "Common/Strings/C_CUString.h"
#include "Platform/WinTypes.h"

#include <string>

class I_Encrypt {
public:
    enum Result {
        kDone = 0,
        kCannotOpenInput = 1, // also: the new pass phrase is already listed; see AddPhrase
        kCannotCreateOutput = 2,
        kCannotCreateTemp = 3,
        kPhraseRefused = 4, // owner pass phrase wrong, or the pass phrase not accepted
        kPhraseNotFound = 5,
        kNotEnciphered = 6,
    };

    // Deletes the object (it must have been made with new).
    virtual void Release() = 0;
    // False when the file is readable but not enciphered in this format. True when it is, with the
    // count of pass phrases and the bytes GetNameList needs (plus one spare); also true, with both
    // outputs untouched, for a null path or a file that cannot be opened.
    virtual bool GetNameListSize(const char* path, WORD& count, int& bytes) = 0;
    // The pass phrases of the file, each ended by a NUL, then one more NUL.
    virtual int GetNameList(const char* path, std::string& buffer) = 0;
    // Enciphers `source` into `destination` with `passPhrase` as the only (owner) pass phrase,
    // or with none when it is null. The destination may be the source itself.
    virtual int EncryptFile(const char* source, const char* destination, const char* passPhrase,
                            I_EncryptProgress* progress) = 0;
    // Deciphers `source`. `destination` comes in as a hint for the output path (see MakeOutputPath)
    // and holds the path written when the result is 0; on any other result nothing is written.
    virtual int DecryptFile(const char* source, C_CUString& destination, const char* passPhrase,
                            I_EncryptProgress* progress) = 0;
    // Buffers use the built-in default pass phrase; source and destination may be the same.
    virtual void EncryptBuffer(const BYTE* source, BYTE* destination, DWORD length) = 0;
    virtual void DecryptBuffer(const BYTE* source, BYTE* destination, DWORD length) = 0;
    virtual int AddPhrase(const char* path, const char* ownerPhrase, const char* newPhrase) = 0;
    virtual int RemovePhrase(const char* path, const char* ownerPhrase, const char* phrase) = 0;

    virtual ~I_Encrypt() = default;
};
