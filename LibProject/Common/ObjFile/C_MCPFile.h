// The multi-object package: several object files with their names, three caller values each
// and optional address ranges, in one file that is itself an object file of type 0x2000.
//
// Layout: the 256-byte header, an "MCP?" chunk with the package name, one "OBJ?" chunk per entry,
// a 16-byte information block and the two sums of every object file. Every chunk starts with a
// u32 tag and a u32 size counted from its first byte, so chunks of unknown kinds are skipped.
#pragma once

#include "Common/ObjFile/C_CodeFile.h"
#include "Common/ObjFile/C_CodeFileHeader.h"
#include "Common/ObjFile/I_MCPFile.h"
#include "Common/ObjFile/I_StampSource.h"

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

class C_MCPFile final : public I_MCPFile {
public:
    static constexpr DWORD kTagPackage = 0x3F50434D; // "MCP?"
    static constexpr DWORD kTagObject = 0x3F4A424F;  // "OBJ?"
    static constexpr DWORD kTagBinary = 0x3F4E4942;  // "BIN?"
    static constexpr DWORD kPackageHeadSize = 20;
    static constexpr DWORD kObjectHeadSize = 50;
    static constexpr DWORD kPackageWord = 0x1000000;
    static constexpr DWORD kPackageFormat = 0x20000;
    static constexpr size_t kInfoLength = 16;

    // The header of a package without entries carries the user name of `stamp`.
    C_MCPFile();
    explicit C_MCPFile(const I_StampSource& stamp);
    // Deletes the files ExtractObject wrote, and the folders it made for them.
    ~C_MCPFile();
    C_MCPFile(const C_MCPFile&) = delete;
    C_MCPFile& operator=(const C_MCPFile&) = delete;

    // Writes the package through a temporary file and a rename; false when any step fails.
    bool Save(const char* path) override;
    // Appends the entries of a package file. False, with nothing changed, when the file cannot be
    // read, is no package, or any chunk or length does not fit inside it. Sums are not checked.
    bool Load(const char* path) override;
    void SetName(const char* text) override;
    const char* GetName() const override { return m_name.c_str(); }
    int GetEntryCount() const override { return static_cast<int>(m_entries.size()); }
    int GetEntryChunk(int index, const BYTE** bytes, DWORD* length) override;
    int GetEntryType(int index, int* kind) const override;
    int AddObjectFile(const char* path, WORD value1, WORD value2, DWORD value3) override;
    int GetEntryWords(int index, WORD* value1, WORD* value2) const override;
    int GetEntryData(int index, const BYTE** bytes, DWORD* length) const override;
    const char* GetEntryName(int index) const override;
    // Writes the entry into a private temporary folder of this object, under the last component
    // of its stored name, each entry in a folder of its own; the path stays valid while the
    // object lives. Null for an entry that is no object or when the file cannot be written.
    const char* ExtractObject(int index) override;
    bool WriteEntryData(int index, const char* path) const override;
    // The entry's reader; for an object of no known format the entry's own code and
    // information-block positions replace the reader's (when they lie inside the data).
    C_CodeFile* GetEntryCodeFile(int index) override;
    const C_CodeFileHeader* GetEntryHeader(int index) override;
    const BYTE* GetEntryCode(int index, DWORD* length) override;
    const BYTE* GetEntryInfoBlock(int index, DWORD* length) override;
    WORD GetEntryCodeSum(int index) override;
    WORD GetEntryFileSum(int index) override;
    int GetEntryRanges(int index, const sAddressRange** ranges, int* count) const override;
    int GetEntryValue(int index, DWORD* value) const override;

    // Appends an address range to an entry; 1, or 0 for a bad index.
    int AddEntryRange(int index, const sAddressRange& range);

    // Load from bytes in memory (Load reads the file and comes here).
    bool LoadFromMemory(const void* data, size_t length);
    // The package file's bytes as Save writes them; false when it would not fit the format's
    // 32-bit lengths.
    bool Serialize(std::string& bytes) const;

private:
    struct sEntry {
        DWORD tag = kTagObject;
        WORD version = 1;
        WORD value1 = 0;
        WORD value2 = 0;
        DWORD value3 = 0;
        DWORD codeOffset = 0;
        DWORD codeLength = 0;
        DWORD infoOffset = 0;
        DWORD infoLength = 0;
        std::string data;
        std::vector<sAddressRange> ranges;
        std::string name;
        std::string chunk; // serialised on first request, dropped when the entry changes
        std::unique_ptr<C_CodeFile> reader;
    };

    const sEntry* Entry(int index) const;
    sEntry* Entry(int index);
    static bool BuildChunk(const sEntry& entry, std::string& chunk);
    bool ExtractFolder(std::string& folder);

    C_CodeFileHeader m_header;
    std::string m_name;
    std::array<BYTE, kInfoLength> m_info;
    // Pointers into entries are handed out, so each entry stays where it is.
    std::vector<std::unique_ptr<sEntry>> m_entries;
    std::string m_extractRoot;              // our private temporary folder, once made
    std::map<int, std::string> m_extracted; // entry index -> file written for it
};
