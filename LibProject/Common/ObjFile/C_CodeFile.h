// The object-file reader: opens any file, decides which of the known formats it is, and hands
// out its code area, information block, blocks and checksum verdicts.
//
// The whole file is read into memory when it is opened; every offset and length the file gives
// is checked against its size before it is used, so a damaged or hostile file yields a result
// code, never a read outside the image.
#pragma once

#include "Common/ObjFile/C_CodeBlockList.h"
#include "Common/ObjFile/C_CodeFileHeader.h"
#include "Common/Strings/C_CUString.h"
#include "Platform/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One entry of a "MergeInfoV1" directory: offset from the start of the block, and length.
struct sMergePair {
    DWORD offset;
    DWORD length;
};

class C_CodeFile {
public:
    // Type codes besides the format numbers of the object files.
    static constexpr int kTypeNone = -1;         // nothing classified, or a damaged object file
    static constexpr int kTypeBinary = 0;        // "Binary Code": the file taken whole
    static constexpr int kTypeUnknownObject = 1; // a valid header of no known format
    static constexpr int kTypeEndMarker = 29;    // classified by its 20-byte end marker
    static constexpr int kTypePackage = 0x2000;  // a multi-object package

    static constexpr char kMergeTag[12] = "MergeInfoV1";
    static constexpr size_t kMergeHeadLength = 16;
    static constexpr size_t kMergePairLength = 8;
    static constexpr size_t kEndMarkerLength = 20;
    // The code sum and the file sum, 16 bits each, that end every object file.
    static constexpr DWORD kSumsLength = 4;

    C_CodeFile();
    ~C_CodeFile();
    // A copy takes the path, image, header and classification; it has no block list and an
    // empty merge directory.
    C_CodeFile(const C_CodeFile& other);
    C_CodeFile& operator=(const C_CodeFile& other);

    // Empties the reader: no path, no image, type -1.
    void Reset();

    // Reads and classifies a file; its type code, or -1 when it cannot be read or is an object
    // file whose lengths do not fit its size.
    int Open(const char* path);
    // The same for bytes in memory (copied); the path stays empty.
    int LoadFromMemory(const void* data, size_t length);
    // Why the last Open read nothing (the path and the reason), else empty.
    const std::string& GetError() const { return m_error; }

    // Empty when the image is a whole object file: its header, the code and trailer the header's
    // code length gives, and the two sums, with nothing missing and nothing over. Else what is
    // wrong, ending with the path. A file that classifies is not necessarily whole: the reader
    // places the code and trailer from the end of the file, so one that was cut short still
    // yields a code area, of the wrong bytes. Whoever sends an object to a chip asks this first.
    std::string WholeObjectFault() const;

    // The code area, null without an image.
    const BYTE* GetCode() const;
    // The information block (its offset into the image), null without an image.
    const BYTE* GetInfoBlock() const;
    // Entry `index` of the merge directory, else record `index` of the block list, else the code
    // area whatever the index; null when the entry or record does not exist.
    const BYTE* GetBlockAddress(int index) const;

    // 1 when the 16-bit sum of the code bytes (from the code offset, S - 260 of them, cut at the
    // end of the file) equals the u16 at S-4, 0 when not, -1 without an image.
    int VerifyCodeChecksum(WORD* sum) const;
    // 1 when the 16-bit sum of bytes 0 .. S-3 equals the u16 at S-2, 0 when not, -1 without an
    // image.
    int VerifyChecksum(WORD* sum) const;

    int GetType() const { return m_type; }
    DWORD GetCodeOffset() const { return m_codeOffset; }
    DWORD GetCodeLength() const { return m_codeLength; }
    DWORD GetChipID() const { return m_chipID; }
    DWORD GetFileSize() const { return m_size; }
    const char* GetChipName() const { return m_chipName.c_str(); }
    const char* GetPath() const { return m_path.c_str(); }
    // All zero when the file is shorter than the header.
    const C_CodeFileHeader& GetHeader() const { return m_header; }
    DWORD GetInfoBlockOffset() const { return m_infoOffset; }
    DWORD GetInfoBlockLength() const { return m_infoLength; }

    // The block table, when the format has one and it was read.
    const C_CodeBlockList* GetBlockList() const { return m_blockList.get(); }
    // The "MergeInfoV1" directory: whether the code area starts with the tag, and the entries
    // that lie inside the block.
    bool IsMerged() const { return m_merged; }
    int GetMergeCount() const { return static_cast<int>(m_mergePairs.size()); }
    const sMergePair* GetMergePair(int index) const;

    // Puts a code area and an information block of the caller's (a package knows where they lie
    // in an object file of no known format). False, and nothing changed, when either range does
    // not lie inside the image.
    bool SetCodeLayout(DWORD codeOffset, DWORD codeLength, DWORD infoOffset, DWORD infoLength);

private:
    int Classify(std::unique_ptr<BYTE[]> image, size_t size);
    int ClassifyObject();
    void ClassifyByEndMarker();
    bool LoadBlockList();
    void ParseMergeDirectory(size_t offset, size_t length);
    void ClearClassification();
    int FormatError();
    bool InImage(uint64_t offset, uint64_t length) const {
        return offset <= m_size && length <= m_size - offset;
    }
    const BYTE* Image() const { return m_image.get(); }

    C_CUString m_path;
    std::string m_error;
    std::unique_ptr<BYTE[]> m_image; // never null while there is an image, even an empty one
    bool m_hasImage = false;
    C_CodeFileHeader m_header{C_CodeFileHeader::Blank{}};
    int m_type = kTypeNone;
    DWORD m_codeOffset = 0;
    DWORD m_codeLength = 0;
    DWORD m_chipID = 0;
    DWORD m_size = 0;
    C_CUString m_chipName;
    DWORD m_infoOffset = 0;
    DWORD m_infoLength = 0;
    std::unique_ptr<C_CodeBlockList> m_blockList;
    bool m_merged = false;
    size_t m_mergeBase = 0; // offset of the merge block in the image
    std::vector<sMergePair> m_mergePairs;
};
