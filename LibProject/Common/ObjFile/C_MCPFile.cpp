/*
 * Builds, reads and unpacks a package in which several object files travel inside one object file.
 * Entries arrive from disk through AddObjectFile or from another package through Load, and both
 * append to m_entries, so an index once given keeps its entry. Serialize lays out header, package
 * chunk, entry chunks, information block and two sums, and Save writes that result; LoadFromMemory
 * walks the same layout back with every length checked. An entry's serialised chunk and its reader
 * are built when first needed and then cached in the entry. Files from ExtractObject live in a
 * temporary folder that the destructor clears.
 */
#include "Common/ObjFile/C_MCPFile.h"

#include "Common/FileIO/PathHelpers.h"
#include "Platform/PathBasics.h"
#include "Platform/SafeFileWriter.h"
#include "Platform/UniqueTempFolder.h"
#include "Platform/WholeFile.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr size_t kHeaderBytes = C_CodeFileHeader::kHeaderLength;
// Two WORDs close the file after the code area: the code sum, then the file sum.
constexpr size_t kSumsLength = 4;
// The fixed part of an "OBJ?" head, up to and including the data length.
constexpr DWORD kObjectFixedHead = 26;
// The "MCP?" head up to the word after the head size.
constexpr DWORD kPackageFixedHead = 16;

// Appends the value's bytes in memory order, which is little-endian here. Callers name T
// explicitly because it fixes the field width in the file: Put<DWORD> of 50 appends 32 00 00 00 in
// hex, while Put<WORD> would append two bytes and shift every later field.
template <class T> void Put(std::string& out, T value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// A bounded view of one chunk: reads never leave it.
class ChunkReader {
public:
    ChunkReader(const BYTE* bytes, DWORD size) : m_bytes(bytes), m_size(size) {}
    DWORD Size() const { return m_size; }
    // The offset is tested first so that the subtraction cannot wrap. In a 50-byte chunk, offset
    // 30 with length 20 fits, length 21 does not, and offset 51 fails before 50 - 51 is ever
    // computed.
    bool Has(uint64_t offset, uint64_t length) const { return offset <= m_size && length <= m_size - offset; }
    // Copies through memcpy because fields need not be aligned; an object's third value sits at
    // offset 18. There is no bounds check here, so callers first establish the range with Has or
    // an equivalent size test.
    template <class T> T At(size_t offset) const {
        T value;
        std::memcpy(&value, m_bytes + offset, sizeof value);
        return value;
    }
    // Like At, relies on an earlier Has. The length is explicit, so NUL bytes inside the text are
    // kept.
    std::string Text(size_t offset, size_t length) const {
        return std::string(reinterpret_cast<const char*>(m_bytes + offset), length);
    }

private:
    const BYTE* m_bytes;
    DWORD m_size;
};

// Reads an "MCP?" chunk: false when it is damaged; `name` is set only when the chunk holds one.
bool ParsePackageChunk(const ChunkReader& chunk, std::optional<std::string>& name) {
    if (!chunk.Has(0, kPackageFixedHead)) {
        return false;
    }
    // The name starts at the stored head size, not at a fixed 20, so a longer head still parses. A
    // head of 16 bytes or less has no name length, and the name then counts as absent.
    const DWORD headSize = chunk.At<DWORD>(8);
    if (headSize > chunk.Size()) {
        return false;
    }
    DWORD nameLength = 0;
    if (headSize > kPackageFixedHead) {
        if (!chunk.Has(16, 4)) {
            return false;
        }
        nameLength = chunk.At<DWORD>(16);
    }
    // An absent name is not an error. It leaves the optional empty, which lets the caller keep the
    // name it already has.
    if (nameLength != 0 && headSize < chunk.Size()) {
        if (!chunk.Has(headSize, nameLength)) {
            return false;
        }
        name = chunk.Text(headSize, nameLength);
    }
    return true;
}

// The last component of a stored name (which may carry folders, "..", either separator or a NUL).
std::string EntryName(const std::string& stored) {
    C_CUString name, extension;
    SplitPathParts(stored.substr(0, stored.find('\0')).c_str(), nullptr, &name, &extension);
    const std::string bare = name.str() + extension.str();
    if (bare.empty() || bare == "." || bare == "..") {
        return "entry.obj";
    }
    return bare;
}

// Views the string with its full length, so binary data containing NUL bytes is written whole. The
// view is valid only while the string lives unchanged.
std::string_view Bytes(const std::string& data) {
    return std::string_view(data.data(), data.size());
}

} // namespace

C_MCPFile::C_MCPFile() : C_MCPFile(SystemStampSource()) {}

C_MCPFile::C_MCPFile(const I_StampSource& stamp) : m_header(stamp) {
    // This filler is the information block of a package until a Load replaces it. Without it the
    // array would hold indeterminate bytes, which Serialize would sum and write.
    m_info.fill('w');
}

C_MCPFile::~C_MCPFile() {
    // Only what we wrote goes: each file, then its folder and ours if nothing else is in them.
    for (const auto& [index, path] : m_extracted) {
        ::unlink(path.c_str());
        ::rmdir(path.substr(0, path.rfind('/')).c_str());
    }
    // This must follow the loop: rmdir removes only an empty folder, and the entry folders lie
    // inside this one.
    if (!m_extractRoot.empty()) {
        ::rmdir(m_extractRoot.c_str());
    }
}

// The single bounds check behind the entry methods. Null means a bad index, and the negative test
// must come before the conversion to size_t.
const C_MCPFile::sEntry* C_MCPFile::Entry(int index) const {
    if (index < 0 || index >= GetEntryCount()) {
        return nullptr;
    }
    return m_entries[static_cast<size_t>(index)].get();
}

C_MCPFile::sEntry* C_MCPFile::Entry(int index) {
    // as_const selects the const overload above; without it this method would call itself without
    // end.
    return const_cast<sEntry*>(std::as_const(*this).Entry(index));
}

void C_MCPFile::SetName(const char* text) {
    m_name = text != nullptr ? text : "";
}

// Serialises one entry as a 50-byte head followed by data, ranges and name. The order and widths
// of the Put calls are the file format: LoadFromMemory reads the same fields at fixed offsets,
// such as the data length at 22 and the code offset at 34. On overflow it returns before touching
// the output.
bool C_MCPFile::BuildChunk(const sEntry& entry, std::string& chunk) {
    // Added up in 64 bits so that an oversized entry is noticed instead of wrapping. Each range
    // counts as sizeof(sAddressRange) but is written as two DWORDs, so that type must stay exactly
    // these two fields or the stored size no longer matches the bytes.
    const uint64_t size = uint64_t{kObjectHeadSize} + entry.data.size() +
                          sizeof(sAddressRange) * uint64_t{entry.ranges.size()} + entry.name.size();
    if (size > std::numeric_limits<DWORD>::max()) {
        return false;
    }
    chunk.clear();
    chunk.reserve(static_cast<size_t>(size));
    Put<DWORD>(chunk, entry.tag);
    Put<DWORD>(chunk, static_cast<DWORD>(size));
    Put<DWORD>(chunk, kObjectHeadSize);
    Put<WORD>(chunk, entry.version);
    Put<WORD>(chunk, entry.value1);
    Put<WORD>(chunk, entry.value2);
    Put<DWORD>(chunk, entry.value3);
    Put<DWORD>(chunk, static_cast<DWORD>(entry.data.size()));
    Put<DWORD>(chunk, static_cast<DWORD>(entry.ranges.size()));
    Put<DWORD>(chunk, static_cast<DWORD>(entry.name.size()));
    Put<DWORD>(chunk, entry.codeOffset);
    Put<DWORD>(chunk, entry.codeLength);
    Put<DWORD>(chunk, entry.infoOffset);
    Put<DWORD>(chunk, entry.infoLength);
    chunk += entry.data;
    for (const sAddressRange& range : entry.ranges) {
        Put<DWORD>(chunk, range.start);
        Put<DWORD>(chunk, range.end);
    }
    chunk += entry.name;
    return true;
}

bool C_MCPFile::Serialize(std::string& bytes) const {
    std::string body;
    const uint64_t packageSize = uint64_t{kPackageHeadSize} + m_name.size();
    if (packageSize > std::numeric_limits<DWORD>::max()) {
        return false;
    }
    Put<DWORD>(body, kTagPackage);
    Put<DWORD>(body, static_cast<DWORD>(packageSize));
    Put<DWORD>(body, kPackageHeadSize);
    Put<DWORD>(body, kPackageWord);
    Put<DWORD>(body, static_cast<DWORD>(m_name.size()));
    body += m_name;
    std::string chunk;
    for (const auto& entry : m_entries) {
        // A chunk already built by GetEntryChunk is reused. A built chunk has at least its 50-byte
        // head, so an empty string reliably means not built yet. Other entries go through the
        // scratch string, which leaves their cache empty in this const method.
        if (!entry->chunk.empty()) {
            body += entry->chunk;
        } else if (BuildChunk(*entry, chunk)) {
            body += chunk;
        } else {
            return false;
        }
    }
    // Limits the whole file, not just the body, to what 32 bits can count: header, body,
    // information block and sums together.
    if (uint64_t{body.size()} + kInfoLength >
        std::numeric_limits<DWORD>::max() - kHeaderBytes - kSumsLength) {
        return false;
    }

    // The header is the first entry's, marked as a package. When that entry has no object header
    // (a plain binary file) or there is none, the package's own header is marked instead: either
    // way the file can be loaded again.
    C_CodeFileHeader header = m_header;
    // The 256 bytes must be present before they are copied. If the first entry's header is valid,
    // its remaining fields, including file name and build time, carry over into the package's
    // header.
    if (!m_entries.empty() && m_entries.front()->data.size() >= kHeaderBytes) {
        C_CodeFileHeader first{C_CodeFileHeader::Blank{}};
        std::memcpy(static_cast<void*>(&first), m_entries.front()->data.data(), kHeaderBytes);
        if (first.IsValid()) {
            header = first;
        }
    }
    // LoadFromMemory accepts a file only if both words hold this value. The block table is zeroed
    // because a copied header may announce one, while here the chunks follow the header directly.
    header.format = kPackageFormat;
    header.variant = kPackageFormat;
    header.blockTable = 0;
    // The code length covers the chunks and the information block, but not the sums. With a
    // 3-character name and no entries it is 20 + 3 + 16 = 39, and the file has 256 + 39 + 4 = 299
    // bytes.
    header.codeLength = static_cast<DWORD>(body.size() + kInfoLength);

    const WORD codeSum = static_cast<WORD>(C_CodeFileHeader::Sum16(body.data(), body.size()) +
                                           C_CodeFileHeader::Sum16(m_info.data(), m_info.size()));
    // The file sum covers every byte before it, including the two bytes of the stored code sum.
    // For a code sum of 0x1234 those add 0x34 + 0x12 = 0x46 on top of the header and code sums.
    const WORD fileSum = static_cast<WORD>(C_CodeFileHeader::Sum16(&header, kHeaderBytes) + codeSum +
                                           (codeSum & 0xFF) + (codeSum >> 8));
    bytes.clear();
    bytes.reserve(kHeaderBytes + body.size() + kInfoLength + kSumsLength);
    bytes.append(reinterpret_cast<const char*>(&header), kHeaderBytes);
    bytes += body;
    bytes.append(reinterpret_cast<const char*>(m_info.data()), m_info.size());
    Put<WORD>(bytes, codeSum);
    Put<WORD>(bytes, fileSum);
    return true;
}

bool C_MCPFile::Save(const char* path) {
    std::string bytes;
    // Serialize runs first, so a package that is too large fails before the destination is
    // touched.
    return Serialize(bytes) && platform::SafeFileWriter::WriteFile(path != nullptr ? path : "", Bytes(bytes));
}

bool C_MCPFile::Load(const char* path) {
    std::string bytes;
    if (path == nullptr ||
        platform::ReadWholeFile(platform::ToSlashPath(path), bytes, nullptr, platform::kImageInputLimit) !=
            platform::ReadStatus::Ok) {
        return false;
    }
    return LoadFromMemory(bytes.data(), bytes.size());
}

// Parses into local variables and changes the object only after the last check, so a failure
// anywhere leaves it as it was.
bool C_MCPFile::LoadFromMemory(const void* data, size_t length) {
    if (data == nullptr || length < kHeaderBytes || length > std::numeric_limits<DWORD>::max()) {
        return false;
    }
    const auto* bytes = static_cast<const BYTE*>(data);
    C_CodeFileHeader header{C_CodeFileHeader::Blank{}};
    std::memcpy(static_cast<void*>(&header), bytes, kHeaderBytes);
    if (!header.IsValid() || header.format != kPackageFormat || header.variant != kPackageFormat) {
        return false;
    }
    // The chunks end where the information block starts; block and sums must be there.
    if (header.codeLength < kInfoLength ||
        uint64_t{kHeaderBytes} + header.codeLength + kSumsLength > uint64_t{length}) {
        return false;
    }
    // Cannot underflow, since the code length is at least 16 here. A code length of 39 gives 256 +
    // 39 - 16 = 279, so the chunks occupy bytes 256 to 278. With a code length of 16 there are no
    // chunks, and the load succeeds without adding entries.
    const size_t infoAt = kHeaderBytes + header.codeLength - kInfoLength;

    std::optional<std::string> name;
    std::vector<std::unique_ptr<sEntry>> entries;
    size_t at = kHeaderBytes;
    while (at < infoAt) {
        // Every chunk moves forward and ends before the information block.
        if (infoAt - at < 8) {
            return false;
        }
        const DWORD tag = ChunkReader(bytes + at, 8).At<DWORD>(0);
        const DWORD size = ChunkReader(bytes + at, 8).At<DWORD>(4);
        // A size below 8 could not even cover tag and size, and a size of 0 would keep the loop at
        // the same place forever.
        if (size < 8 || size > infoAt - at) {
            return false;
        }
        const ChunkReader chunk(bytes + at, size);
        if (tag == kTagPackage) {
            if (!ParsePackageChunk(chunk, name)) {
                return false;
            }
        } else if (tag == kTagObject) {
            if (!chunk.Has(0, kObjectFixedHead)) {
                return false;
            }
            auto entry = std::make_unique<sEntry>();
            const DWORD headSize = chunk.At<DWORD>(8);
            // The head must reach at least through the data length at offsets 22 to 25. Because it
            // also may not exceed the chunk, the fixed fields below and the position words further
            // down can be read without further checks.
            if (headSize < kObjectFixedHead || headSize > size) {
                return false;
            }
            entry->tag = tag;
            entry->version = chunk.At<WORD>(12);
            entry->value1 = chunk.At<WORD>(14);
            entry->value2 = chunk.At<WORD>(16);
            entry->value3 = chunk.At<DWORD>(18);
            const DWORD dataLength = chunk.At<DWORD>(22);
            DWORD rangeCount = 0;
            DWORD nameLength = 0;
            // Shorter heads are accepted, and a count they lack stays 0. A head of 26 bytes has
            // neither count, one of 30 has the range count only. The Has test is still needed: a
            // 28-byte head in a 28-byte chunk would let the read run two bytes past the end.
            if (headSize >= 27) {
                if (!chunk.Has(26, 4)) {
                    return false;
                }
                rangeCount = chunk.At<DWORD>(26);
            }
            if (headSize > 30) {
                if (!chunk.Has(30, 4)) {
                    return false;
                }
                nameLength = chunk.At<DWORD>(30);
            }
            DWORD* const words[] = {&entry->codeOffset, &entry->codeLength, &entry->infoOffset,
                                    &entry->infoLength};
            // The four positions count only when they lie wholly inside the head. A head of 42
            // bytes supplies the code offset and length, while the information-block pair keeps
            // its default of 0.
            for (size_t i = 0; i < 4; ++i) {
                const size_t wordAt = 34 + 4 * i;
                if (wordAt + 4 <= headSize) {
                    *words[i] = chunk.At<DWORD>(wordAt);
                }
            }
            // Data, ranges and name follow the head while the chunk lasts; a part that has begun
            // must fit inside the chunk.
            uint64_t used = headSize;
            if (used < size) {
                if (!chunk.Has(used, dataLength)) {
                    return false;
                }
                entry->data = chunk.Text(static_cast<size_t>(used), dataLength);
                used += dataLength;
            }
            if (used < size) {
                // Multiplied in 64 bits: with 8-byte ranges, a count of 0x20000000 would wrap to 0
                // in 32 bits and pass the check, and the resize would still ask for the full
                // count.
                const uint64_t rangeBytes = sizeof(sAddressRange) * uint64_t{rangeCount};
                if (!chunk.Has(used, rangeBytes)) {
                    return false;
                }
                if (rangeCount != 0) {
                    entry->ranges.resize(rangeCount);
                    std::memcpy(entry->ranges.data(), bytes + at + used, static_cast<size_t>(rangeBytes));
                }
                used += rangeBytes;
            }
            if (used < size) {
                if (!chunk.Has(used, nameLength)) {
                    return false;
                }
                entry->name = chunk.Text(static_cast<size_t>(used), nameLength);
            }
            entries.push_back(std::move(entry));
        }
        // Chunks with other tags are stepped over here and not kept, so saving the package again
        // does not write them.
        at += size;
    }

    // Header and information block are replaced, the name only if the file holds one, and the
    // entries are appended. Indexes handed out earlier therefore stay valid.
    m_header = header;
    if (name) {
        m_name = std::move(*name);
    }
    std::memcpy(m_info.data(), bytes + infoAt, kInfoLength);
    for (auto& entry : entries) {
        m_entries.push_back(std::move(entry));
    }
    return true;
}

// Builds the chunk on first request and keeps it in the entry, where Serialize picks it up too.
// The returned pointer goes stale once AddEntryRange drops the chunk. Out-parameters are left
// alone on failure.
int C_MCPFile::GetEntryChunk(int index, const BYTE** bytes, DWORD* length) {
    sEntry* entry = Entry(index);
    if (entry == nullptr || (entry->chunk.empty() && !BuildChunk(*entry, entry->chunk))) {
        return 0;
    }
    if (bytes != nullptr) {
        *bytes = reinterpret_cast<const BYTE*>(entry->chunk.data());
    }
    if (length != nullptr) {
        *length = static_cast<DWORD>(entry->chunk.size());
    }
    return 1;
}

// The return value only tells whether the index exists; the kind goes through the out-parameter,
// with 0 for a tag that is neither object nor binary.
int C_MCPFile::GetEntryType(int index, int* kind) const {
    const sEntry* entry = Entry(index);
    if (entry == nullptr) {
        return 0;
    }
    if (kind != nullptr) {
        *kind = entry->tag == kTagObject ? 1 : entry->tag == kTagBinary ? 2 : 0;
    }
    return 1;
}

// Returns the new entry's index, or -1 when the file cannot be read or the reader does not
// recognise it. The entry joins the list only after both checks, so a failure adds nothing.
int C_MCPFile::AddObjectFile(const char* path, WORD value1, WORD value2, DWORD value3) {
    if (path == nullptr) {
        return -1;
    }
    const std::string file = platform::ToSlashPath(path);
    auto entry = std::make_unique<sEntry>();
    if (platform::ReadWholeFile(file, entry->data, nullptr, platform::kImageInputLimit) != platform::ReadStatus::Ok) {
        return -1;
    }
    // This reader serves only to vet the file and to find its code and information block. The
    // positions are stored with the entry, so they travel in the package and GetEntryCodeFile can
    // fall back on them.
    C_CodeFile reader;
    if (reader.LoadFromMemory(entry->data.data(), entry->data.size()) == C_CodeFile::kTypeNone) {
        return -1;
    }
    entry->value1 = value1;
    entry->value2 = value2;
    entry->value3 = value3;
    C_CUString name, extension;
    SplitPathParts(file.c_str(), nullptr, &name, &extension);
    entry->name = name.str() + extension.str();
    entry->codeOffset = reader.GetCodeOffset();
    entry->codeLength = reader.GetCodeLength();
    entry->infoOffset = reader.GetInfoBlockOffset();
    entry->infoLength = reader.GetInfoBlockLength();
    m_entries.push_back(std::move(entry));
    return GetEntryCount() - 1;
}

int C_MCPFile::GetEntryWords(int index, WORD* value1, WORD* value2) const {
    const sEntry* entry = Entry(index);
    if (entry == nullptr) {
        return 0;
    }
    if (value1 != nullptr) {
        *value1 = entry->value1;
    }
    if (value2 != nullptr) {
        *value2 = entry->value2;
    }
    return 1;
}

// An entry with no data still returns 1, with a length of 0.
int C_MCPFile::GetEntryData(int index, const BYTE** bytes, DWORD* length) const {
    const sEntry* entry = Entry(index);
    if (entry == nullptr) {
        return 0;
    }
    if (bytes != nullptr) {
        *bytes = reinterpret_cast<const BYTE*>(entry->data.data());
    }
    if (length != nullptr) {
        *length = static_cast<DWORD>(entry->data.size());
    }
    return 1;
}

const char* C_MCPFile::GetEntryName(int index) const {
    const sEntry* entry = Entry(index);
    return entry != nullptr ? entry->name.c_str() : nullptr;
}

// Creates the folder on first use and returns the same one afterwards, so all extracted entries
// share one root.
bool C_MCPFile::ExtractFolder(std::string& folder) {
    if (m_extractRoot.empty()) {
        auto root = platform::UniqueTempFolder::Create({}, "flashpress-mcp");
        if (!root) {
            return false;
        }
        // Kept by hand: on destruction only the files written into it are removed.
        m_extractRoot = root->Release();
    }
    folder = m_extractRoot;
    return true;
}

const char* C_MCPFile::ExtractObject(int index) {
    const sEntry* entry = Entry(index);
    if (entry == nullptr || entry->tag != kTagObject) {
        return nullptr;
    }
    // The index works as a key because entries are only ever appended. A repeated call reuses the
    // same path, so pointers returned earlier still hold.
    const auto known = m_extracted.find(index);
    if (known != m_extracted.end()) {
        // Written again in case it was removed or changed since.
        return platform::SafeFileWriter::WriteFile(known->second, Bytes(entry->data)) ? known->second.c_str()
                                                                                      : nullptr;
    }
    std::string root;
    if (!ExtractFolder(root)) {
        return nullptr;
    }
    // A folder per entry, so that entries of one name never overwrite each other.
    const std::string folder = root + "/" + std::to_string(index);
    // An already existing folder counts as failure here. That is why a failed write below removes
    // the folder again, so that a later call can retry.
    if (::mkdir(folder.c_str(), 0700) != 0) {
        return nullptr;
    }
    const std::string path = folder + "/" + EntryName(entry->name);
    if (!platform::SafeFileWriter::WriteFile(path, Bytes(entry->data))) {
        ::rmdir(folder.c_str());
        return nullptr;
    }
    // The returned pointer belongs to the string in the map. Map elements do not move when others
    // are inserted, so it outlasts later extractions.
    return m_extracted.emplace(index, path).first->second.c_str();
}

// Works for an entry of any tag. The file is not recorded in m_extracted, so the destructor leaves
// it in place.
bool C_MCPFile::WriteEntryData(int index, const char* path) const {
    const sEntry* entry = Entry(index);
    return entry != nullptr && path != nullptr &&
           platform::SafeFileWriter::WriteFile(path, Bytes(entry->data));
}

// The reader is made once and kept. It need not be rebuilt, because an entry's data does not
// change after it is added, and AddEntryRange touches only the ranges.
C_CodeFile* C_MCPFile::GetEntryCodeFile(int index) {
    sEntry* entry = Entry(index);
    if (entry == nullptr) {
        return nullptr;
    }
    if (!entry->reader) {
        auto reader = std::make_unique<C_CodeFile>();
        const int type = reader->LoadFromMemory(entry->data.data(), entry->data.size());
        // Where the reader finds no layout of its own, the positions stored in the package take
        // over. For recognised formats the reader's own findings stand, even if the stored words
        // differ.
        if (type == C_CodeFile::kTypeNone || type == C_CodeFile::kTypeUnknownObject) {
            reader->SetCodeLayout(entry->codeOffset, entry->codeLength, entry->infoOffset, entry->infoLength);
        }
        entry->reader = std::move(reader);
    }
    return entry->reader.get();
}

const C_CodeFileHeader* C_MCPFile::GetEntryHeader(int index) {
    const C_CodeFile* reader = GetEntryCodeFile(index);
    return reader != nullptr ? &reader->GetHeader() : nullptr;
}

const BYTE* C_MCPFile::GetEntryCode(int index, DWORD* length) {
    const C_CodeFile* reader = GetEntryCodeFile(index);
    if (reader == nullptr) {
        return nullptr;
    }
    if (length != nullptr) {
        *length = reader->GetCodeLength();
    }
    return reader->GetCode();
}

const BYTE* C_MCPFile::GetEntryInfoBlock(int index, DWORD* length) {
    const C_CodeFile* reader = GetEntryCodeFile(index);
    if (reader == nullptr) {
        return nullptr;
    }
    if (length != nullptr) {
        *length = reader->GetInfoBlockLength();
    }
    return reader->GetInfoBlock();
}

WORD C_MCPFile::GetEntryCodeSum(int index) {
    const C_CodeFile* reader = GetEntryCodeFile(index);
    WORD sum = 0;
    // A bad index, a negative result and a real sum of zero all come back as 0, so callers cannot
    // tell them apart by the value. GetEntryFileSum behaves the same way.
    if (reader == nullptr || reader->VerifyCodeChecksum(&sum) < 0) {
        return 0;
    }
    return sum;
}

WORD C_MCPFile::GetEntryFileSum(int index) {
    const C_CodeFile* reader = GetEntryCodeFile(index);
    WORD sum = 0;
    if (reader == nullptr || reader->VerifyChecksum(&sum) < 0) {
        return 0;
    }
    return sum;
}

// Returns 0 both for a bad index and for an entry without ranges. In the second case the
// out-parameters are still set, to null and 0; for a bad index they stay untouched. Adding a range
// may move the array, so the pointer should not be kept across AddEntryRange.
int C_MCPFile::GetEntryRanges(int index, const sAddressRange** ranges, int* count) const {
    const sEntry* entry = Entry(index);
    if (entry == nullptr) {
        return 0;
    }
    if (ranges != nullptr) {
        *ranges = entry->ranges.empty() ? nullptr : entry->ranges.data();
    }
    if (count != nullptr) {
        *count = static_cast<int>(entry->ranges.size());
    }
    return entry->ranges.empty() ? 0 : 1;
}

int C_MCPFile::GetEntryValue(int index, DWORD* value) const {
    const sEntry* entry = Entry(index);
    if (entry == nullptr) {
        return 0;
    }
    if (value != nullptr) {
        *value = entry->value3;
    }
    return 1;
}

int C_MCPFile::AddEntryRange(int index, const sAddressRange& range) {
    sEntry* entry = Entry(index);
    if (entry == nullptr) {
        return 0;
    }
    entry->ranges.push_back(range);
    // The cached chunk still holds the old range list. If it stayed, GetEntryChunk and Save would
    // go on delivering the entry without the new range.
    entry->chunk.clear();
    return 1;
}
