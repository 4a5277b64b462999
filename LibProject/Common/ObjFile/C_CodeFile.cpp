/*
 * Loads a file or a memory buffer whole, decides its format and derives where the code, the
 * information block and the single blocks lie. Both loaders empty the reader first, then hand the
 * image to one classifier: a valid header leads to the table of formats, anything else to the end
 * marker test and last to plain binary. Classification checks each range against the image size
 * before storing it, and the getters and checksum methods rely on that, adding stored offsets
 * without testing again. Pointers they return last until the next load, reset or assignment.
 */
#include "Common/ObjFile/C_CodeFile.h"

#include "Common/Strings/StringFormat.h"
#include "Platform/FileFault.h"
#include "Platform/InputFile.h"
#include "Platform/PathBasics.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr DWORD kH = C_CodeFileHeader::kHeaderLength;

// Where a format puts its code area and information block, counted back from the end of the
// file: code length S - H - codeBack, information block at S - infoBack (infoBack 0: none).
struct sLayout {
    int type;
    DWORD codeBack;
    DWORD infoBack;
    DWORD infoLength;
    bool infoAtHeader = false;    // the block is the first 4 bytes of the code area
    bool blockCodeLength = false; // record 0 of the block table gives the code length
};

bool Variant(DWORD z, DWORD base) {
    return z >= base && z <= base + 5;
}

bool Odd(DWORD z, DWORD base) {
    const DWORD step = z - base;
    return step == 1 || step == 3 || step == 5;
}

// The odd variant of a family has the next type number: z 0x3303 with base 0x3300 and even 22
// gives 23, while 0x3302 gives 22.
int Pick(DWORD z, DWORD base, int even) {
    return Odd(z, base) ? even + 1 : even;
}

// The format tests, in the order that decides between formats that overlap.
bool MatchFormat(DWORD w, DWORD z, DWORD id, sLayout& layout) {
    // Assigning a whole sLayout also puts both flags back to false, so a format that needs one
    // sets it after this call. The constant true lets a test return its result directly.
    const auto set = [&layout](int type, DWORD codeBack, DWORD infoBack, DWORD infoLength) {
        layout = sLayout{type, codeBack, infoBack, infoLength};
        return true;
    };
    // Drops the top four bits and the low sixteen, so 0x05361234 and 0x15361234 both give
    // 0x5360000.
    const DWORD m16 = id & 0xFFF0000;
    if (w == 0x1100) {
        // 1
        if ((z == 0x1000 || z == 0x4000) && ((id & 0xFFF0) == 0x5280 || (id & 0xFFFF00) == 0x528A00 ||
                                             (id & 0xFFFF000) == 0x528A000 || (id & 0xFFFF0) == 0x528B0)) {
            // Code area and information block overlap here: the code runs to S - 4, and the block
            // is its last 12 bytes, from S - 16.
            return set(4, 4, 16, 12);
        }
        if (z == 0x1001 && (id & 0xFFFF0) == 0x528B0) {
            return set(32, 4, 16, 12);
        }
        // 2
        if (z == 0x1000 && ((id & 0xFFFF0) == 0x521A0 || (id & 0xFFFF0) == 0x521C0)) {
            return set(5, 4, 16, 12);
        }
        if (z == 0x1001 && (id & 0xFFFF0) == 0x521C0) {
            return set(33, 4, 16, 12);
        }
        // 3
        if ((z == 0x1000 || z == 0x4000) && ((id & 0xFFF00) == 0x58300 || (id & 0xFFF000) == 0x583000)) {
            return set(6, 32, 32, 28);
        }
        if (z == 0x5000) {
            return set(7, 32, 32, 28);
        }
        // 4
        if (z == 0x1000 && ((id & 0xFFF000) == 0x523000 || (id & 0xFFFFF000) == 0x1523A000)) {
            return set(8, 32, 32, 28);
        }
    }
    // 5
    if (w == 0x5100 && (z == 0 || z == 0x1000 || z == 0x1001) && m16 == 0x5360000) {
        return set(9, 4, 0, 0);
    }
    if (w == 0x1100 && (z == 0x1002 || z == 0x1003 || z == 0x2003) && m16 == 0x5360000) {
        return set(10, 8, 8, 4);
    }
    if (w == 0x1100) {
        // 6: the chip decides the family before the variant is looked at
        if (m16 == 0x5380000 || m16 == 0x5370000) {
            if (Variant(z, 0x3300)) {
                return set(Pick(z, 0x3300, m16 == 0x5380000 ? 22 : 24), 546, 546, 542);
            }
        } else if (m16 == 0x5390000 && Variant(z, 0x3600)) { // 7
            return set(Pick(z, 0x3600, 38), 546, 546, 542);
        } else if (((id & 0xFFFF0000) == 0x15390000 || (id & 0xFFFF0000) == 0x05310000) &&
                   Variant(z, 0x3900)) { // 8
            // An id of 0x15390000 also has the m16 tested above, so the variant decides: 0x3600
            // gives type 38, 0x3900 gives 43 here and 0x3901 gives 44.
            return set(Pick(z, 0x3900, 43), 546, 546, 542);
        }
    }
    // 9
    if (w == 0x1000 && z == 0 && m16 == 0x5660000) {
        return set(13, 26, 26, 22);
    }
    if (w == 0x1100 && z == 0x1000) {
        // 10, 11: the information block is the first 4 bytes of the code area
        if ((id & 0xFFF000) == 0x561000 || (id & 0xFFF00) == 0x56100) {
            set(11, 4, 0, 4);
            layout.infoAtHeader = true;
            return true;
        }
        if ((id & 0xFFF000) == 0x562000 || (id & 0xFFF00) == 0x56200) {
            set(12, 4, 0, 4);
            layout.infoAtHeader = true;
            return true;
        }
        // 12
        if ((id & 0xFFFF000) == 0x551C000) {
            const DWORD x = (id == 0x551C160 || id == 0x551C240 || id == 0x551C320) ? 12 : 2;
            return set(14, x + 4, x + 4, x);
        }
        if ((id & 0xFFF000) == 0x550000) {
            return set(1024, 9, 9, 5);
        }
        // 13
        if ((id & 0xFFF00) == 0x55A00) {
            return set(15, 8, 8, 4);
        }
    }
    if (w == 0x1100) {
        // 14
        if (Variant(z, 0x3000) &&
            (m16 == 0x5880000 || m16 == 0x5890000 || m16 == 0x5590000 || (id & 0xFFFF000) == 0x583C000)) {
            return set(Pick(z, 0x3000, 16), 34, 34, 30);
        }
        // 15
        if (Variant(z, 0x3100) && m16 == 0x5670000) {
            return set(Pick(z, 0x3100, 18), 34, 34, 30);
        }
        // 16 never matches; 17
        if ((z == 0x3500 || z == 0x3504) && (id & 0xFFFF0) == 0x55B90) {
            return set(36, 16, 16, 12);
        }
        // 18
        if (Variant(z, 0x3200) && m16 == 0x5680000) {
            set(Pick(z, 0x3200, 20), 34, 34, 30);
            // Takes effect for type 20 only, the one of this pair whose block table is loaded;
            // type 21 keeps the length counted from the end of the file.
            layout.blockCodeLength = true;
            return true;
        }
    }
    // 19 .. 21
    if (w == 0x5100 && z == 0 && m16 == 0x5220000) {
        return set(26, 4, 52, 48);
    }
    if (w == 0x5100 && z == 0x1000 && m16 == 0x7410000) {
        return set(27, 4, 24, 20);
    }
    if (w == 0x5100 && (z == 0x1000 || z == 0x1004) && m16 == 0x5410000) {
        return set(28, 4, 24, 20);
    }
    // 22, 23
    if (w == 0x1100 && z == 0x1000 && (id & 0xFFFF00) == 0x551D00) {
        return set(30, 28, 28, 24);
    }
    if (w == 0x1100 && z == 0x6000 && m16 == 0x9260000) {
        return set(37, 34, 34, 30);
    }
    // 24 .. 28
    if (w == 0x5500 && z == 0x5500 && m16 == 0x5590000) {
        return set(41, 16, 16, 12);
    }
    if (w == 0x5200 && (z == 0x2100 || z == 0x2104) && m16 == 0x7420000) {
        return set(31, 24, 24, 20);
    }
    if (w == 0x1400 && (z == 0x1400 || z == 0x1402) && m16 == 0x5840000) {
        return set(42, 20, 20, 16);
    }
    if (w == 0x1500 && (z == 0x1500 || z == 0x1502) && m16 == 0x5840000) {
        return set(48, 20, 20, 16);
    }
    if (w == 0x11002 && z == 0x10002) {
        return set(45, 22, 22, 18);
    }
    // 29, 30
    if (w == 0x1100 && z == 0x3800 && m16 == 0x5710000) {
        return set(46, 34, 34, 30);
    }
    if (w == 0x1100 && Variant(z, 0x3100) && m16 == 0x5660000) {
        return set(Pick(z, 0x3100, 18), 34, 34, 30);
    }
    // 31 .. 33
    if (w == 0x20000 && z == 0x20000) {
        return set(C_CodeFile::kTypePackage, 20, 20, 16);
    }
    if (w == 0x2100 && z == 0x4000) {
        return set(0x1000, 16, 16, 12);
    }
    if (w == 0x3100 && z == 0x4001) {
        return set(0x1001, 12, 12, 8);
    }
    return false;
}

struct sEndMarker {
    WORD code;
    DWORD chipCode;
    const char* chipName;
};

// The low half of each chipCode repeats the code, which is the only part compared: 0xA303 gives
// 0x0476A303.
constexpr sEndMarker kEndMarkers[] = {
    {0xA303, 0x0476A303, "J476H823"}, {0xA404, 0x0476A404, "J476H893"}, {0xA505, 0x0476A505, "J476H873"},
    {0xA606, 0x0476A606, "J476H833"}, {0xA707, 0x0476A707, "J476H876"}, {0xB303, 0x0476B303, "J476G823"},
    {0xB404, 0x0476B404, "J476G893"}, {0xB505, 0x0476B505, "J476G873"}, {0xB606, 0x0476B606, "J476G833"},
    {0xB707, 0x0476B707, "J476G876"},
};
constexpr WORD kEndMarkerTag = 0x5555;

// An object holds at most the largest flash a box programs plus its header; a larger file (or
// pipe) is refused before it is read, not after it has cost its size in memory.
constexpr size_t kMaxImage = platform::kImageInputLimit;

// A buffer of `size` bytes (at least one, so that an empty image is not a null pointer).
std::unique_ptr<BYTE[]> NewImage(size_t size) {
    return std::make_unique_for_overwrite<BYTE[]>(std::max<size_t>(size, 1));
}

// Reads a whole file straight into one buffer of its size (programs run to many megabytes, so no
// growing and copying). Only a regular file of at most `kMaxImage` bytes is read: a FIFO would
// block the open for ever and a device would be read to the bound, so either is refused at once,
// with a text naming the path and why.
bool ReadImage(const std::string& path, std::unique_ptr<BYTE[]>& image, size_t& size, std::string& error) {
    if (platform::TakeFileFault(path, platform::FileFault::Read)) {
        error = "cannot read " + path + ": " + std::strerror(EIO);
        return false;
    }
    platform::InputFile file;
    if (!file.Open(path, kMaxImage)) {
        error = file.Error();
        return false;
    }
    // One byte of room beyond the measured size shows whether the file grew while it was read.
    const size_t room = static_cast<size_t>(file.Size()) + 1;
    auto buffer = NewImage(room);
    size_t used = 0;
    for (;;) {
        // A short read is no error; the loop asks for the rest. A 100-byte file ends with a read
        // of 0 at used = 100, room being 101.
        const ssize_t n = ::read(file.Handle(), buffer.get() + used, room - used);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = "cannot read " + path + ": " + std::strerror(errno);
            return false;
        }
        if (n == 0) {
            break;
        }
        used += static_cast<size_t>(n);
        // Must stop here: with no room left the next read would ask for 0 bytes, return 0 and pass
        // for the end of the file.
        if (used == room) {
            error = path + " changed while it was read";
            return false;
        }
    }
    image = std::move(buffer);
    size = used;
    return true;
}

// Copies instead of casting, because offsets taken from a file need not be aligned for T. The
// caller has to make sure that sizeof(T) bytes exist at the offset.
template <class T> T ReadAt(const BYTE* bytes, size_t offset) {
    T value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

} // namespace

C_CodeFile::C_CodeFile() {
    Reset();
}

C_CodeFile::~C_CodeFile() = default;

C_CodeFile::C_CodeFile(const C_CodeFile& other)
    : m_path(other.m_path), m_hasImage(other.m_hasImage), m_header(other.m_header), m_type(other.m_type),
      m_codeOffset(other.m_codeOffset), m_codeLength(other.m_codeLength), m_chipID(other.m_chipID),
      m_size(other.m_size), m_chipName(other.m_chipName), m_infoOffset(other.m_infoOffset),
      m_infoLength(other.m_infoLength) {
    if (other.m_hasImage) {
        m_image = NewImage(m_size);
        std::memcpy(m_image.get(), other.m_image.get(), m_size);
    }
}

C_CodeFile& C_CodeFile::operator=(const C_CodeFile& other) {
    if (this != &other) {
        // The copy is built first: if its allocation throws, this reader has not changed. The
        // swapped-out image is freed when copy goes out of scope.
        C_CodeFile copy(other);
        std::swap(m_path, copy.m_path);
        std::swap(m_image, copy.m_image);
        m_hasImage = copy.m_hasImage;
        m_header = copy.m_header;
        m_type = copy.m_type;
        m_codeOffset = copy.m_codeOffset;
        m_codeLength = copy.m_codeLength;
        m_chipID = copy.m_chipID;
        m_size = copy.m_size;
        std::swap(m_chipName, copy.m_chipName);
        m_infoOffset = copy.m_infoOffset;
        m_infoLength = copy.m_infoLength;
        m_blockList.reset();
        m_merged = false;
        m_mergeBase = 0;
        m_mergePairs.clear();
    }
    return *this;
}

// Runs at the start of each load, so a failed one leaves nothing of the previous file behind.
void C_CodeFile::Reset() {
    m_path = "";
    m_error.clear();
    m_image.reset();
    m_hasImage = false;
    m_header.Clear();
    m_size = 0;
    ClearClassification();
}

// Leaves the path, image, size and header alone, so a rejected object file can still be examined
// by WholeObjectFault.
void C_CodeFile::ClearClassification() {
    m_type = kTypeNone;
    m_codeOffset = 0;
    m_codeLength = 0;
    m_chipID = 0;
    m_chipName = "";
    m_infoOffset = 0;
    m_infoLength = 0;
    m_blockList.reset();
    m_merged = false;
    m_mergeBase = 0;
    m_mergePairs.clear();
}

int C_CodeFile::Open(const char* path) {
    Reset();
    m_path = platform::ToSlashPath(path != nullptr ? path : "");
    std::unique_ptr<BYTE[]> image;
    size_t size = 0;
    if (m_path.IsEmpty()) {
        m_error = "no object file was named";
        return kTypeNone;
    }
    if (!ReadImage(m_path.str(), image, size, m_error)) {
        return kTypeNone;
    }
    return Classify(std::move(image), size);
}

std::string C_CodeFile::WholeObjectFault() const {
    const char* path = m_path.c_str();
    if (!m_hasImage) {
        return !m_error.empty() ? m_error : FormatString("The obj file cannot be read: %s", path);
    }
    if (m_size < kH) {
        return FormatString("The obj file is too short (0x%lX bytes) to hold its header: %s",
                            static_cast<unsigned long>(m_size), path);
    }
    if (!m_header.IsValid()) {
        return FormatString("The obj file has no object header: %s", path);
    }
    if (m_type == kTypeNone) {
        return FormatString("The obj file's code and trailer do not fit its size (0x%lX bytes): %s",
                            static_cast<unsigned long>(m_size), path);
    }
    const uint64_t given = m_header.codeLength;
    // Keeps the subtraction given - m_infoLength in the message below from wrapping.
    if (given < m_infoLength) {
        return FormatString("The obj file gives a code length (0x%llX) shorter than its trailer (0x%lX bytes): %s",
                            static_cast<unsigned long long>(given), static_cast<unsigned long>(m_infoLength),
                            path);
    }
    // The header's code length counts the code and the trailer; the two 16-bit sums follow.
    const uint64_t whole = uint64_t{kH} + given + kSumsLength;
    // With a 28-byte trailer and 1000 code bytes the header gives 1028, and the file must hold 256
    // + 1028 + 4 = 1288 bytes.
    if (whole != m_size) {
        return FormatString("The obj file gives 0x%llX code bytes and a 0x%lX-byte trailer (0x%llX bytes with its "
                            "header and sums), but the file holds 0x%lX bytes: %s",
                            static_cast<unsigned long long>(given - m_infoLength),
                            static_cast<unsigned long>(m_infoLength), static_cast<unsigned long long>(whole),
                            static_cast<unsigned long>(m_size), path);
    }
    return {};
}

int C_CodeFile::LoadFromMemory(const void* data, size_t length) {
    Reset();
    // Null is accepted with length 0 only. Such an empty image classifies as Binary Code of length
    // 0, not as a failure.
    if ((data == nullptr && length != 0) || length > kMaxImage) {
        return kTypeNone;
    }
    auto image = NewImage(length);
    if (length != 0) {
        std::memcpy(image.get(), data, length);
    }
    return Classify(std::move(image), length);
}

int C_CodeFile::Classify(std::unique_ptr<BYTE[]> image, size_t size) {
    // Offsets and lengths in object files are 32-bit.
    if (size > kMaxImage) {
        return kTypeNone;
    }
    m_image = std::move(image);
    m_hasImage = true;
    m_size = static_cast<DWORD>(size);
    // A shorter file leaves m_header as the callers' Reset made it, blank, and so IsValid fails
    // below.
    if (m_size >= kH) {
        std::memcpy(static_cast<void*>(&m_header), m_image.get(), kH);
    }
    ClearClassification();
    if (m_header.IsValid()) {
        return ClassifyObject();
    }
    ClassifyByEndMarker();
    return m_type;
}

int C_CodeFile::FormatError() {
    ClearClassification();
    return kTypeNone;
}

int C_CodeFile::ClassifyObject() {
    const uint64_t size = m_size;
    // Preset for no match: code from the header to the sums, no information block.
    sLayout layout{kTypeUnknownObject, 4, 0, 0};
    MatchFormat(m_header.format, m_header.variant, m_header.chipID, layout);
    // Must precede the subtraction below, which is unsigned. With codeBack 32 the smallest file is
    // 288 bytes, with an empty code area.
    if (size < uint64_t{kH} + layout.codeBack) {
        return FormatError();
    }
    // For S = 1288 and codeBack 32 this gives 1000 bytes, from 256 to 1256.
    uint64_t codeLength = size - kH - layout.codeBack;
    uint64_t infoOffset = 0;
    if (layout.infoAtHeader) {
        infoOffset = kH;
    } else if (layout.infoBack != 0) {
        // Cannot wrap: each infoBack either equals codeBack or is at most 52, and the test above
        // asks for at least 260 bytes.
        infoOffset = size - layout.infoBack;
    }
    int64_t codeOffset = kH;
    // Only these two formats carry a block table; the odd variant of their family (type 21) has
    // none, so its blocks all start at the code.
    if (layout.type == 2 || layout.type == 20) {
        // A table that cannot be read leaves the format without one.
        if (!LoadBlockList()) {
            m_blockList.reset();
        }
        const sCodeBlock* first = m_blockList ? m_blockList->GetAt(0) : nullptr;
        // Without a first record the offset is derived from blockTable. The difference is signed
        // because blockTable may exceed 256: 300 gives -44, which is refused below instead of
        // wrapping.
        codeOffset = first != nullptr ? int64_t{first->codeOffset} : int64_t{kH} - m_header.blockTable;
        if (layout.blockCodeLength && first != nullptr) {
            codeLength = first->codeLength;
        }
    }
    // Nothing has been stored yet, so a refusal leaves no partial result. A format without an
    // information block passes with offset 0 and length 0.
    if (codeOffset < 0 || !InImage(static_cast<uint64_t>(codeOffset), codeLength) ||
        !InImage(infoOffset, layout.infoLength)) {
        return FormatError();
    }
    m_type = layout.type;
    m_codeOffset = static_cast<DWORD>(codeOffset);
    m_codeLength = static_cast<DWORD>(codeLength);
    m_infoOffset = static_cast<DWORD>(infoOffset);
    m_infoLength = layout.infoLength;
    m_chipID = m_header.chipID;
    ParseMergeDirectory(m_codeOffset, m_codeLength);
    // bodyName need not end in a NUL, so its width bounds the search; padding spaces stay in the
    // name.
    m_chipName = std::string(m_header.bodyName, strnlen(m_header.bodyName, sizeof m_header.bodyName));
    return m_type;
}

// Looks at the last 20 bytes: the tag comes first, the code 8 bytes later. In a file of 1000 bytes
// that is 980 and 988. An unlisted code falls through to plain binary.
void C_CodeFile::ClassifyByEndMarker() {
    if (m_size >= kEndMarkerLength) {
        const size_t at = m_size - kEndMarkerLength;
        if (ReadAt<WORD>(Image(), at) == kEndMarkerTag) {
            const WORD code = ReadAt<WORD>(Image(), at + 8);
            for (const sEndMarker& marker : kEndMarkers) {
                if (marker.code == code) {
                    m_type = kTypeEndMarker;
                    m_chipName = marker.chipName;
                    m_chipID = marker.chipCode;
                    m_codeOffset = 0;
                    m_codeLength = m_size;
                    m_infoOffset = static_cast<DWORD>(at);
                    m_infoLength = kEndMarkerLength;
                    return;
                }
            }
        }
    }
    m_type = kTypeBinary;
    m_chipID = 0;
    m_codeOffset = 0;
    m_codeLength = m_size;
    m_chipName = "Binary Code";
    ParseMergeDirectory(0, m_size);
}

// True with no list means the header names no table; false means a damaged one. The list is
// installed after the last record, so one bad record discards them all.
bool C_CodeFile::LoadBlockList() {
    if (!m_header.IsValid() || m_header.blockTable == 0) {
        return true;
    }
    m_blockList.reset();
    if (!InImage(kH, 4)) {
        return false;
    }
    const DWORD count = ReadAt<DWORD>(Image(), kH);
    // Divides instead of multiplying, since a huge count times 20 could wrap where size_t has 32
    // bits. The check above keeps the subtraction from wrapping. A 1288-byte file allows (1288 -
    // 260) / 20 = 51 records.
    if (count > (m_size - kH - 4) / sizeof(sCodeBlock)) {
        return false;
    }
    auto list = std::make_unique<C_CodeBlockList>();
    for (DWORD i = 0; i < count; ++i) {
        const auto block = ReadAt<sCodeBlock>(Image(), kH + 4 + sizeof(sCodeBlock) * i);
        if (!InImage(block.nameOffset, block.nameLength) || !InImage(block.codeOffset, block.codeLength)) {
            return false;
        }
        // A name ends at its first NUL, as the stored text would.
        const char* name = reinterpret_cast<const char*>(Image()) + block.nameOffset;
        list->Add(block, std::string(name, strnlen(name, block.nameLength)).c_str());
    }
    m_blockList = std::move(list);
    return true;
}

// The block holds a 12-byte tag, a 4-byte count at 12 and 8-byte pairs from 16 on. The caller
// guarantees that offset and length lie inside the image.
void C_CodeFile::ParseMergeDirectory(size_t offset, size_t length) {
    m_merged = false;
    m_mergePairs.clear();
    m_mergeBase = offset;
    // The length test comes first so that memcmp stays inside the block. The tag's size of 12
    // includes its closing NUL, which has to match too.
    if (length < sizeof kMergeTag || std::memcmp(Image() + offset, kMergeTag, sizeof kMergeTag) != 0) {
        return;
    }
    m_merged = true;
    // A block cut off after its tag counts as merged but has no entries, so GetBlockAddress
    // returns null for every index.
    if (length < kMergeHeadLength) {
        return;
    }
    const DWORD count = ReadAt<DWORD>(Image(), offset + sizeof kMergeTag);
    // Bounds the loop by the room there is: a count of 1000 in a 40-byte block still gives (40 -
    // 16) / 8 = 3 entries at most.
    const size_t fits = std::min<size_t>(count, (length - kMergeHeadLength) / kMergePairLength);
    for (size_t i = 0; i < fits; ++i) {
        const auto pair = ReadAt<sMergePair>(Image(), offset + kMergeHeadLength + kMergePairLength * i);
        // An entry reaching outside the block ends the directory: what follows cannot be trusted.
        if (pair.offset > length || pair.length > length - pair.offset) {
            break;
        }
        m_mergePairs.push_back(pair);
    }
}

const sMergePair* C_CodeFile::GetMergePair(int index) const {
    if (index < 0 || index >= GetMergeCount()) {
        return nullptr;
    }
    return &m_mergePairs[static_cast<size_t>(index)];
}

const BYTE* C_CodeFile::GetCode() const {
    return m_hasImage ? Image() + m_codeOffset : nullptr;
}

// A format without an information block has offset 0, so the result is then the start of the
// image; the length tells the two apart.
const BYTE* C_CodeFile::GetInfoBlock() const {
    return m_hasImage ? Image() + m_infoOffset : nullptr;
}

const BYTE* C_CodeFile::GetBlockAddress(int index) const {
    if (!m_hasImage) {
        return nullptr;
    }
    if (m_merged) {
        const sMergePair* pair = GetMergePair(index);
        // Merge offsets count from the tag, block records from the start of the file. With the tag
        // at 256, an entry offset of 32 means 288.
        return pair != nullptr ? Image() + m_mergeBase + pair->offset : nullptr;
    }
    if (!m_blockList) {
        return Image() + m_codeOffset;
    }
    const sCodeBlock* block = m_blockList->GetAt(index);
    return block != nullptr ? Image() + block->codeOffset : nullptr;
}

int C_CodeFile::VerifyCodeChecksum(WORD* sum) const {
    if (!m_hasImage) {
        return -1;
    }
    // S - 260 bytes from the code offset, but never past the end of the file (a code offset
    // above 256, or a file shorter than 260 bytes, would run over it).
    const size_t count = m_size >= kH + 4 ? m_size - kH - 4 : m_size;
    // For S = 1288 and code offset 256, 1028 bytes are summed, up to the sums at 1284; a code
    // offset of 300 would end at 1328 and is cut to 1288. m_codeLength plays no part.
    const size_t end = std::min<size_t>(size_t{m_codeOffset} + count, m_size);
    const WORD value = C_CodeFileHeader::Sum16(Image() + m_codeOffset, end - m_codeOffset);
    if (sum != nullptr) {
        *sum = value;
    }
    return m_size >= 4 && ReadAt<WORD>(Image(), m_size - 4) == value ? 1 : 0;
}

int C_CodeFile::VerifyChecksum(WORD* sum) const {
    if (!m_hasImage) {
        return -1;
    }
    // Covers the header and the stored code sum as well, everything but its own two bytes, which
    // is how WriteFileEx computes it.
    const WORD value = C_CodeFileHeader::Sum16(Image(), m_size >= 2 ? m_size - 2 : 0);
    if (sum != nullptr) {
        *sum = value;
    }
    return m_size >= 2 && ReadAt<WORD>(Image(), m_size - 2) == value ? 1 : 0;
}

bool C_CodeFile::SetCodeLayout(DWORD codeOffset, DWORD codeLength, DWORD infoOffset, DWORD infoLength) {
    // Both ranges are tested before the first assignment. Type, block list and merge directory
    // keep their values, so GetBlockAddress goes on using m_mergeBase for a merged file.
    if (!m_hasImage || !InImage(codeOffset, codeLength) || !InImage(infoOffset, infoLength)) {
        return false;
    }
    m_codeOffset = codeOffset;
    m_codeLength = codeLength;
    m_infoOffset = infoOffset;
    m_infoLength = infoLength;
    return true;
}
