// The emulator's hardware breakpoints: 15 comparator entries and an enable word, kept as the 72
// packed little-endian bytes that are also the breakpoint configuration file. Fields are read and
// written byte by byte, so the layout never depends on the compiler's packing.
#pragma once

#include "Platform/WinTypes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

class C_HWBreakTable {
public:
    static constexpr size_t kSize = 72;
    // Access kinds of entries 0 and 1.
    static constexpr BYTE kDontCare = 0xF8;
    static constexpr BYTE kOpcodeRead = 0xFF;

    C_HWBreakTable() { Reset(); }

    void Reset();

    // Entries 0 and 1: address, data, access kind and compare mask. 0 for another index.
    int SetDataEntry(int index, bool enable, DWORD address, BYTE data, BYTE kind, BYTE mask);
    int GetDataEntry(int index, bool* enable, DWORD* address, BYTE* data, BYTE* kind, BYTE* mask) const;
    // Entries 2 and 3: address and count.
    int SetCountEntry(int index, bool enable, DWORD address, BYTE count);
    int GetCountEntry(int index, bool* enable, DWORD* address, BYTE* count) const;
    // Condition bits: (0, 1) bit 16, (2, 3) bit 17.
    int SetCondition(int first, int second, bool set);
    // Kind 1 entries are 4-7, kind 0 entries 8-14; setting an entry in use is refused.
    int SetAddressEntry(int kind, int index, DWORD address);
    int ClearAddressEntry(int kind, int index);
    // The first free entry of the kind (address 0), or -1.
    int FindFree(int kind) const;
    // The entry of the kind holding the address, or -1.
    int FindAddress(int kind, DWORD address) const;
    DWORD AddressOf(int index) const;
    // 0 for bit numbers above 17.
    bool TestBit(int bit) const;
    DWORD EnableWord() const { return Word(68); }
    void SetEnableBit(int bit, bool set);

    // The 72 bytes into the file, written beside it and renamed over it (nothing half written; a
    // stranger's link planted in a shared folder is refused). 1, or 0 with the reason in `error`.
    int Save(const char* path, std::string* error = nullptr) const;
    // Reads up to 72 bytes of a regular file over the table; a short file leaves the rest as it
    // was. 1, or 0 (the table untouched) with the reason in `error`.
    int Load(const char* path, std::string* error = nullptr);

    const std::array<BYTE, kSize>& Bytes() const { return m_bytes; }
    // The configuration dialog edits the packed bytes in place.
    BYTE* Data() { return m_bytes.data(); }
    void SetBytes(const std::array<BYTE, kSize>& bytes) { m_bytes = bytes; }

private:
    static int AddressOffset(int index);
    DWORD Word(size_t offset) const;
    void SetWord(size_t offset, DWORD value);
    static bool InKind(int kind, int index);

    std::array<BYTE, kSize> m_bytes{};
};
