// The 256-byte header at the start of every object file, and the writers of object files.
//
// The record is the file's bytes (little-endian, fields at fixed offsets), so a header read from
// a file is a plain copy and the writers put the object itself at the start of the file. Text
// fields are padded with spaces and carry no terminating NUL.
#pragma once

#include "Common/ObjFile/I_StampSource.h"
#include "Platform/WinTypes.h"

#include <bit>
#include <chrono>
#include <cstddef>
#include <type_traits>

static_assert(std::endian::native == std::endian::little, "object files are little-endian records");

class C_CodeFileHeader {
public:
    static constexpr DWORD kHeaderLength = 256;
    static constexpr int kMaxMergeSources = 5;

    // Selects the all-zero record the reader keeps for a file without a header.
    struct Blank {};

    // The defaults of a new object file (Init with the system's user name).
    C_CodeFileHeader();
    explicit C_CodeFileHeader(const I_StampSource& stamp);
    explicit C_CodeFileHeader(Blank);

    // Fills the defaults: magic, lengths, maker text, blank texts, the user name of `stamp`.
    void Init(const I_StampSource& stamp = SystemStampSource());
    // Every byte 0.
    void Clear();

    // The magic starts with "NF" and the header length is 256.
    bool IsValid() const;

    // Version text "<name>, Ver.<major hex>.<minor 2 hex> - <month>/<day>/<year>" (cut to 64) and
    // the three version numbers.
    void SetVersionStamp(const char* name, WORD major, WORD minor, DWORD value,
                         std::chrono::year_month_day date);
    // Product and product-version texts from the "VER " file `name` in the module's folder.
    // False when the file cannot be read or is no "VER " file; the header is then unchanged.
    bool SetVersionFromFile(const char* name);

    // Sum of all bytes modulo 65536.
    static WORD Sum16(const void* data, size_t length);

    // Each writer records the destination's file name, the total code length and the build time
    // (from `stamp`) in this header, then writes header, code and both sums through a temporary
    // file and a rename. False when a source is unfit or any write fails; the destination is then
    // left as it was. Null out-parameters are allowed.
    bool WriteFile(const char* path, const void* code, DWORD length, WORD* codeSum, WORD* fileSum,
                   const I_StampSource& stamp = SystemStampSource());
    bool WriteFileEx(const char* path, const void* part1, DWORD length1, const void* part2, DWORD length2,
                     WORD* part1Sum, WORD* codeSum, WORD* fileSum,
                     const I_StampSource& stamp = SystemStampSource());
    // The code area of any file the reader opens, as one code part.
    bool WrapFile(const char* source, const char* destination, WORD* codeSum, WORD* fileSum,
                  const I_StampSource& stamp = SystemStampSource());
    // A plain binary file followed by `data`, as one code part.
    bool WrapBinaryWithData(const char* source, const char* destination, const void* data, DWORD length,
                            WORD* codeSum, WORD* fileSum, const I_StampSource& stamp = SystemStampSource());
    // Up to five plain binary files in one "MergeInfoV1" block, followed by `data`.
    bool MergeFiles(const char* const* sources, int count, const char* destination, const void* data,
                    DWORD length, WORD* codeSum, WORD* fileSum,
                    const I_StampSource& stamp = SystemStampSource());

    char magic[4];          // "NF  "
    DWORD headerLength;     // 256
    DWORD blockTable;       // 0: no block table after the header
    char maker[28];         // "Veltrane Technology Corp."
    char version[64];       // see SetVersionStamp
    char buildTime[16];     // "MM/dd/yyyyHHmmss", UTC
    char fileName[16];      // name and extension of the written file
    char product[24];       // from a "VER " file
    char productVersion[8]; // from a "VER " file
    DWORD format;           // format word
    DWORD chipID;
    DWORD variant; // variant word
    WORD versionMajor;
    WORD versionMinor;
    DWORD versionValue;
    DWORD headerSize;  // 256
    DWORD codeLength;  // total length of the code parts written
    char bodyName[16]; // chip (body) name
    char userName[16];
    BYTE zero[6];
    char tail[22]; // spaces; may end in "SS:<number>"

private:
    void SetFileName(const char* path);
    void SetBuildTime(std::chrono::system_clock::time_point now);
};

static_assert(std::is_standard_layout_v<C_CodeFileHeader> && std::is_trivially_copyable_v<C_CodeFileHeader>);
static_assert(sizeof(C_CodeFileHeader) == C_CodeFileHeader::kHeaderLength);
static_assert(offsetof(C_CodeFileHeader, maker) == 12);
static_assert(offsetof(C_CodeFileHeader, version) == 40);
static_assert(offsetof(C_CodeFileHeader, buildTime) == 104);
static_assert(offsetof(C_CodeFileHeader, fileName) == 120);
static_assert(offsetof(C_CodeFileHeader, product) == 136);
static_assert(offsetof(C_CodeFileHeader, productVersion) == 160);
static_assert(offsetof(C_CodeFileHeader, format) == 168);
static_assert(offsetof(C_CodeFileHeader, chipID) == 172);
static_assert(offsetof(C_CodeFileHeader, variant) == 176);
static_assert(offsetof(C_CodeFileHeader, versionMajor) == 180);
static_assert(offsetof(C_CodeFileHeader, versionValue) == 184);
static_assert(offsetof(C_CodeFileHeader, headerSize) == 188);
static_assert(offsetof(C_CodeFileHeader, codeLength) == 192);
static_assert(offsetof(C_CodeFileHeader, bodyName) == 196);
static_assert(offsetof(C_CodeFileHeader, userName) == 212);
static_assert(offsetof(C_CodeFileHeader, zero) == 228);
static_assert(offsetof(C_CodeFileHeader, tail) == 234);
