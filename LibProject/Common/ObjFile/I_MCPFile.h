// The multi-object package interface. Index arguments are entry indexes from 0; every operation
// with an index answers 0, false or null for an index outside the entries.
#pragma once

#include "Platform/WinTypes.h"

class C_CodeFile;
class C_CodeFileHeader;

// One address range of an entry, as the package stores it.
struct sAddressRange {
    DWORD start;
    DWORD end;
};
static_assert(sizeof(sAddressRange) == 8);

class I_MCPFile {
public:
    virtual bool Save(const char* path) = 0;
    virtual bool Load(const char* path) = 0;
    virtual void SetName(const char* text) = 0;
    virtual const char* GetName() const = 0;
    virtual int GetEntryCount() const = 0;
    // The entry's serialised "OBJ?" chunk, built on first request (valid until the entry changes).
    virtual int GetEntryChunk(int index, const BYTE** bytes, DWORD* length) = 0;
    // Kind 1 for an "OBJ?" entry, 2 for "BIN?", else 0; `kind` untouched for a bad index.
    virtual int GetEntryType(int index, int* kind) const = 0;
    // Index of the new entry, -1 when the file cannot be read or classified.
    virtual int AddObjectFile(const char* path, WORD value1, WORD value2, DWORD value3) = 0;
    virtual int GetEntryWords(int index, WORD* value1, WORD* value2) const = 0;
    virtual int GetEntryData(int index, const BYTE** bytes, DWORD* length) const = 0;
    virtual const char* GetEntryName(int index) const = 0;
    // Path of a temporary file holding the entry's data (deleted with the package object).
    virtual const char* ExtractObject(int index) = 0;
    virtual bool WriteEntryData(int index, const char* path) const = 0;
    virtual C_CodeFile* GetEntryCodeFile(int index) = 0;
    virtual const C_CodeFileHeader* GetEntryHeader(int index) = 0;
    virtual const BYTE* GetEntryCode(int index, DWORD* length) = 0;
    virtual const BYTE* GetEntryInfoBlock(int index, DWORD* length) = 0;
    virtual WORD GetEntryCodeSum(int index) = 0;
    virtual WORD GetEntryFileSum(int index) = 0;
    // 1 when the entry has ranges.
    virtual int GetEntryRanges(int index, const sAddressRange** ranges, int* count) const = 0;
    virtual int GetEntryValue(int index, DWORD* value) const = 0;

protected:
    ~I_MCPFile() = default;
};
