/*
 * Tests the MCP package container end to end: adding object files, saving, loading and reading
 * entries back, and extracting them to disk. Bodies are either produced by C_MCPFile itself or
 * assembled byte by byte with ObjChunk, Chunk and McpChunk, then wrapped by Package with a header,
 * an information block and two sums. Hand-made bytes let a test place a wrong length or an odd
 * head that Save would not write. The offsets patched in the tests follow from the layouts in
 * these helpers, so a layout change has to be carried into those numbers as well. Test files go
 * into the fixture's directory, while extracted entries land in a folder the package makes.
 */
#include "Common/ObjFile/C_MCPFile.h"

#include "ObjFileFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace objfiletest;
using testsupport::ReadAll;

namespace {

// Takes an explicit length, so zero bytes inside binary data are kept and compared too.
std::string Bytes(const BYTE* data, size_t length) {
    return std::string(reinterpret_cast<const char*>(data), length);
}

// Copies the raw bytes of the value, so its type sets the field width. Callers name the type
// because a bare literal 1 is an int and would take four bytes where the layout wants two.
template <class T> void Append(std::string& out, T value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// An "OBJ?" chunk laid out by hand, with a head of `headSize` bytes (the fields that fit).
std::string ObjChunk(const std::string& data, const std::string& name, uint32_t headSize = 50,
                     std::vector<sAddressRange> ranges = {}, uint32_t codeOffset = 0,
                     uint32_t codeLength = 0) {
    // The parts follow in a fixed order: head, data, ranges, name. Head fields start at these
    // offsets: tag 0, size 4, head size 8, three words 12 to 16, value 18, data length 22, range
    // count 26, name length 30, code offset 34, code length 38, and two last fields 42 and 46,
    // which makes 50 bytes.
    std::string head;
    Append<uint32_t>(head, C_MCPFile::kTagObject);
    Append<uint32_t>(head, 0); // size, below
    Append<uint32_t>(head, headSize);
    Append<uint16_t>(head, 1);
    Append<uint16_t>(head, 11);
    Append<uint16_t>(head, 22);
    Append<uint32_t>(head, 33);
    Append<uint32_t>(head, static_cast<uint32_t>(data.size()));
    Append<uint32_t>(head, static_cast<uint32_t>(ranges.size()));
    Append<uint32_t>(head, static_cast<uint32_t>(name.size()));
    Append<uint32_t>(head, codeOffset);
    Append<uint32_t>(head, codeLength);
    Append<uint32_t>(head, 0);
    Append<uint32_t>(head, 0);
    // Cuts or zero-pads the head to the wanted size. With 26 the head ends right after the data
    // length, so the range count at 26 and the name length at 30 are not there, although the name
    // bytes still follow the data.
    head.resize(headSize, '\0');
    std::string chunk = head + data;
    for (const auto& range : ranges) {
        Append(chunk, range);
    }
    chunk += name;
    // The size counts the whole chunk, tag and size field included, so it can be filled in only
    // after the last part is appended.
    PutAt<uint32_t>(chunk, 4, static_cast<uint32_t>(chunk.size()));
    return chunk;
}

std::string Chunk(const char* tag, const std::string& content) {
    std::string chunk(tag, 4);
    // The 8 stands for the tag and the size field itself: five content bytes give a size of 13.
    Append<uint32_t>(chunk, static_cast<uint32_t>(8 + content.size()));
    return chunk + content;
}

std::string McpChunk(const std::string& name) {
    std::string content;
    // Head size: 8 bytes of tag and size plus three 4-byte fields make 20, so the name starts at
    // offset 20 of the chunk.
    Append<uint32_t>(content, 20);
    Append<uint32_t>(content, 0x1000000);
    Append<uint32_t>(content, static_cast<uint32_t>(name.size()));
    return Chunk("MCP?", content + name);
}

// A package file around a hand-made body: header, body, information block and both sums.
std::string Package(const std::string& body, const std::string& info = std::string(16, 'w')) {
    C_CodeFileHeader header(kStamp);
    header.format = C_MCPFile::kPackageFormat;
    header.variant = C_MCPFile::kPackageFormat;
    // Counts the body and the information block but not the four sum bytes appended afterwards.
    header.codeLength = static_cast<DWORD>(body.size() + info.size());
    std::string bytes(reinterpret_cast<const char*>(&header), H);
    bytes += body + info;
    // Has to be computed before anything is appended, because it covers what lies between the
    // header and the sums.
    const WORD code = C_CodeFileHeader::Sum16(bytes.data() + H, bytes.size() - H);
    Append<uint16_t>(bytes, code);
    // The second sum also covers the header and the code sum just appended, so the two cannot be
    // swapped. This leaves the code sum four bytes before the end and the file sum two bytes
    // before it.
    Append<uint16_t>(bytes, C_CodeFileHeader::Sum16(bytes.data(), bytes.size()));
    return bytes;
}

// Gives each test two object files with different headers and contents, so that mixed-up entries
// show. The first lies in a subfolder, which lets tests check that an entry is named "first.obj"
// without its folder.
class C_MCPFileTest : public ObjFileTest {
protected:
    // Two object files of known formats, one named in the header.
    void SetUp() override {
        C_CodeFileHeader first = Header(0x1100, 0x3301, 0x05380123);
        // Copies eight characters with no terminator; the rest of the field stays as Header left
        // it, and a later test expects it to read as spaces.
        std::memcpy(first.bodyName, "J210BODY", 8);
        std::filesystem::create_directory(dir.Path() / "a");
        firstPath = WriteObject(dir, "a/first.obj", first, Pattern(900, 1));
        secondPath = WriteObject(dir, "second.obj", Header(0x5100, 0x1000, 0x07410000), Pattern(77, 2));
    }

    std::string firstPath, secondPath;
};

} // namespace

TEST_F(C_MCPFileTest, TwoEntryPackageRoundTrip) {
    const std::string path = dir / "pack.mcp";
    std::string saved;
    {
        // The inner scope destroys this package before the second one loads, so the checks below
        // rest on the saved file alone.
        C_MCPFile package(kStamp);
        package.SetName("Production set");
        // On success the return value is the index of the new entry, here 0 and then 1, not a
        // flag.
        ASSERT_EQ(package.AddObjectFile(firstPath.c_str(), 0, 0, 0x11223344), 0);
        ASSERT_EQ(package.AddObjectFile(secondPath.c_str(), 1, 7, 5), 1);
        ASSERT_EQ(package.AddEntryRange(1, {0x1000, 0x1FFF}), 1);
        ASSERT_EQ(package.AddEntryRange(1, {0x8000, 0x80FF}), 1);
        // Only indexes 0 and 1 exist, so 2 is refused with 0.
        EXPECT_EQ(package.AddEntryRange(2, {0, 0}), 0);
        ASSERT_TRUE(package.Save(path.c_str()));
        saved = ReadAll(path);
    }

    C_MCPFile loaded(kStamp);
    ASSERT_TRUE(loaded.Load(path.c_str()));
    EXPECT_STREQ(loaded.GetName(), "Production set");
    ASSERT_EQ(loaded.GetEntryCount(), 2);
    const std::string sources[2] = {ReadAll(firstPath), ReadAll(secondPath)};
    const char* names[2] = {"first.obj", "second.obj"};
    const WORD words[2][2] = {{0, 0}, {1, 7}};
    const DWORD values[2] = {0x11223344, 5};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        int kind = -1;
        EXPECT_EQ(loaded.GetEntryType(i, &kind), 1);
        EXPECT_EQ(kind, 1);
        EXPECT_STREQ(loaded.GetEntryName(i), names[i]);
        const BYTE* data = nullptr;
        DWORD length = 0;
        ASSERT_EQ(loaded.GetEntryData(i, &data, &length), 1);
        EXPECT_EQ(Bytes(data, length), sources[i]);
        // Starts at 99, a value neither entry uses, so a getter that leaves its outputs unwritten
        // fails the comparisons.
        WORD a = 99, b = 99;
        EXPECT_EQ(loaded.GetEntryWords(i, &a, &b), 1);
        EXPECT_EQ(a, words[i][0]);
        EXPECT_EQ(b, words[i][1]);
        DWORD value = 0;
        EXPECT_EQ(loaded.GetEntryValue(i, &value), 1);
        EXPECT_EQ(value, values[i]);
        // The entries' own sums verify, as computed by their readers.
        C_CodeFile* reader = loaded.GetEntryCodeFile(i);
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->VerifyChecksum(nullptr), 1);
        EXPECT_EQ(loaded.GetEntryFileSum(i), GetAt<WORD>(sources[i], sources[i].size() - 2));
        EXPECT_EQ(loaded.GetEntryCodeSum(i), GetAt<WORD>(sources[i], sources[i].size() - 4));
    }
    const sAddressRange* ranges = nullptr;
    int count = 0;
    EXPECT_EQ(loaded.GetEntryRanges(0, &ranges, &count), 0);
    EXPECT_EQ(count, 0);
    ASSERT_EQ(loaded.GetEntryRanges(1, &ranges, &count), 1);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(ranges[1].start, 0x8000u);
    EXPECT_EQ(ranges[1].end, 0x80FFu);

    // Entry readers: the first is a type-23 object with its information block.
    DWORD length = 0;
    const BYTE* code = loaded.GetEntryCode(0, &length);
    // The 546 bytes taken off are the 542-byte information block checked below plus the four bytes
    // of sums.
    EXPECT_EQ(length, sources[0].size() - H - 546);
    EXPECT_EQ(Bytes(code, length), sources[0].substr(H, length));
    ASSERT_NE(loaded.GetEntryInfoBlock(0, &length), nullptr);
    EXPECT_EQ(length, 542u);
    EXPECT_EQ(loaded.GetEntryHeader(1)->chipID, 0x07410000u);

    // Loaded and saved again, the package is the same file.
    ASSERT_TRUE(loaded.Save((dir / "again.mcp").c_str()));
    EXPECT_EQ(ReadAll(dir / "again.mcp"), saved);
}

TEST_F(C_MCPFileTest, PackageIsAnObjectFileCarryingTheFirstEntrysHeader) {
    C_MCPFile package(kStamp);
    ASSERT_EQ(package.AddObjectFile(firstPath.c_str(), 0, 0, 0), 0);
    ASSERT_EQ(package.AddObjectFile(secondPath.c_str(), 0, 0, 0), 1);
    const std::string path = dir / "pack.mcp";
    ASSERT_TRUE(package.Save(path.c_str()));

    // Opens the saved package with the plain object file reader, which has to recognise it and
    // verify both sums without knowing about entries.
    C_CodeFile file;
    ASSERT_EQ(file.Open(path.c_str()), C_CodeFile::kTypePackage);
    EXPECT_EQ(file.GetChipID(), 0x05380123u);
    EXPECT_STREQ(file.GetChipName(), "J210BODY        ") << "the whole field, padding included";
    EXPECT_EQ(file.VerifyChecksum(nullptr), 1);
    EXPECT_EQ(file.VerifyCodeChecksum(nullptr), 1);
    EXPECT_EQ(file.GetInfoBlockLength(), 16u);
    // No information block was set on this package, so Save is expected to supply 16 bytes of 'w'
    // of its own.
    EXPECT_EQ(Bytes(file.GetInfoBlock(), 16), std::string(16, 'w'));
    const std::string bytes = ReadAll(path);
    const std::string first = ReadAll(firstPath);
    // Code length and block table describe the package and not the first entry, while bytes 12 to
    // 167, compared below, are taken over from that entry unchanged.
    EXPECT_EQ(file.GetHeader().codeLength, bytes.size() - H - 4);
    EXPECT_EQ(file.GetHeader().blockTable, 0u);
    EXPECT_EQ(bytes.substr(12, 156), first.substr(12, 156)) << "texts of the first entry's header";

    // The chunk the package holds for an entry.
    const BYTE* chunk = nullptr;
    DWORD length = 0;
    ASSERT_EQ(package.GetEntryChunk(1, &chunk, &length), 1);
    const std::string text = Bytes(chunk, length);
    const std::string second = ReadAll(secondPath);
    // No ranges have been added yet, so the chunk is just the 50-byte head, the complete object
    // file and the name without a terminator.
    EXPECT_EQ(length, 50 + second.size() + std::string("second.obj").size());
    EXPECT_EQ(text.substr(0, 4), "OBJ?");
    EXPECT_EQ(GetAt<uint32_t>(text, 4), length);
    EXPECT_EQ(GetAt<uint32_t>(text, 8), 50u);
    EXPECT_EQ(GetAt<uint16_t>(text, 12), 1);
    EXPECT_EQ(GetAt<uint32_t>(text, 22), second.size());
    // Positions in the head are relative to the entry's data, not to the chunk or the package. The
    // code length leaves out the header and the four sum bytes.
    EXPECT_EQ(GetAt<uint32_t>(text, 34), 256u);
    EXPECT_EQ(GetAt<uint32_t>(text, 38), second.size() - H - 4);
    // These 20 bytes end right before the sums: size - 24 + 20 = size - 4.
    EXPECT_EQ(GetAt<uint32_t>(text, 42), second.size() - 24);
    EXPECT_EQ(GetAt<uint32_t>(text, 46), 20u);
    // The saved package has to contain the chunk byte for byte as it was handed out.
    EXPECT_NE(bytes.find(text), std::string::npos);

    // A range added later is in the chunk handed out next.
    ASSERT_EQ(package.AddEntryRange(1, {1, 2}), 1);
    ASSERT_EQ(package.GetEntryChunk(1, &chunk, &length), 1);
    // The count at offset 26 goes up to 1, and the size at offset 4 has to grow with the added
    // range, so the head must be rebuilt and not only the tail.
    EXPECT_EQ(GetAt<uint32_t>(Bytes(chunk, length), 26), 1u);
    EXPECT_EQ(GetAt<uint32_t>(Bytes(chunk, length), 4), length);
}

TEST_F(C_MCPFileTest, PackagesWithoutAnObjectHeaderFirstLoadAgain) {
    // No entries, or a plain binary first: the package's own header is marked instead.
    const std::string binary = dir.Write("raw.bin", "raw bytes, no header");
    C_MCPFile empty(kStamp), binaryFirst(kStamp);
    empty.SetName("nothing yet");
    ASSERT_EQ(binaryFirst.AddObjectFile(binary.c_str(), 0, 0, 0), 0);
    ASSERT_EQ(binaryFirst.AddObjectFile(secondPath.c_str(), 0, 0, 0), 1);
    ASSERT_TRUE(empty.Save((dir / "empty.mcp").c_str()));
    ASSERT_TRUE(binaryFirst.Save((dir / "binary.mcp").c_str()));

    for (const char* name : {"empty.mcp", "binary.mcp"}) {
        SCOPED_TRACE(name);
        C_CodeFile file;
        EXPECT_EQ(file.Open((dir / name).c_str()), C_CodeFile::kTypePackage);
        EXPECT_EQ(file.VerifyChecksum(nullptr), 1);
        // Built with a fixed length of 16, so the padding spaces are compared as well and no
        // terminator is needed in the field.
        EXPECT_EQ(std::string(file.GetHeader().userName, 16), "tester          ");
    }
    C_MCPFile loaded(kStamp);
    ASSERT_TRUE(loaded.Load((dir / "empty.mcp").c_str()));
    EXPECT_EQ(loaded.GetEntryCount(), 0);
    EXPECT_STREQ(loaded.GetName(), "nothing yet");
    // Load appends to what a package already holds. The count of 2 below holds only because the
    // empty package loaded before added no entries.
    ASSERT_TRUE(loaded.Load((dir / "binary.mcp").c_str()));
    ASSERT_EQ(loaded.GetEntryCount(), 2);
    EXPECT_STREQ(loaded.GetEntryName(0), "raw.bin");
}

TEST_F(C_MCPFileTest, ChunksOfUnknownKindAreSkippedAndShortHeadsRead) {
    const std::string data = Pattern(40, 9);
    // Entry indexes count only the "OBJ?" chunks: short-head.obj is 0, full.obj 1, the empty one 2
    // and the cut one 3. The "ZZZ?" chunk is 13 bytes long, so the chunk after it is found only if
    // sizes are followed exactly, without rounding up to an even boundary.
    const std::string body = McpChunk("hand made") + Chunk("BIN?", "binary entries are not read") +
                             ObjChunk(data, "short-head.obj", 26) + Chunk("ZZZ?", std::string(5, 'z')) +
                             ObjChunk(data, "full.obj", 50, {{1, 2}}) + ObjChunk("", "", 50) +
                             ObjChunk(data, "cut.obj", 50).substr(0, 50);
    std::string bytes = Package(body, "0123456789abcdef");
    // The last chunk ends at its head: its parts stay empty, the entry is still there.
    PutAt<uint32_t>(bytes, bytes.size() - 20 - 50 + 4, 50);
    dir.Write("hand.mcp", bytes);

    C_MCPFile package(kStamp);
    ASSERT_TRUE(package.Load((dir / "hand.mcp").c_str()));
    EXPECT_STREQ(package.GetName(), "hand made");
    ASSERT_EQ(package.GetEntryCount(), 4);
    const BYTE* bytesOut = nullptr;
    DWORD length = 0;
    ASSERT_EQ(package.GetEntryData(0, &bytesOut, &length), 1);
    EXPECT_EQ(Bytes(bytesOut, length), data);
    EXPECT_STREQ(package.GetEntryName(0), "") << "a 26-byte head has no name";
    EXPECT_EQ(package.GetEntryRanges(0, nullptr, nullptr), 0);
    WORD a = 0, b = 0;
    EXPECT_EQ(package.GetEntryWords(0, &a, &b), 1);
    EXPECT_EQ(a, 11);
    EXPECT_EQ(b, 22);
    EXPECT_STREQ(package.GetEntryName(1), "full.obj");
    // Null outputs are allowed, which makes the call a plain test for whether the entry has
    // ranges.
    EXPECT_EQ(package.GetEntryRanges(1, nullptr, nullptr), 1);
    ASSERT_EQ(package.GetEntryData(3, &bytesOut, &length), 1);
    EXPECT_EQ(length, 0u);
    EXPECT_STREQ(package.GetEntryName(3), "");

    // Saved again, the information block is kept and unknown chunks are gone.
    ASSERT_TRUE(package.Save((dir / "resaved.mcp").c_str()));
    const std::string resaved = ReadAll(dir / "resaved.mcp");
    // The last 20 bytes are the 16-byte information block followed by the four sum bytes.
    EXPECT_EQ(resaved.substr(resaved.size() - 20, 16), "0123456789abcdef");
    EXPECT_EQ(resaved.find("ZZZ?"), std::string::npos);

    int kind = 42;
    // Valid indexes are 0 to 3, so -1 and 4 test both edges. A refused call must leave the output
    // alone, hence the 42 that is checked afterwards.
    EXPECT_EQ(package.GetEntryType(-1, &kind), 0);
    EXPECT_EQ(package.GetEntryType(4, &kind), 0);
    EXPECT_EQ(kind, 42);
    EXPECT_EQ(package.GetEntryName(-1), nullptr);
    EXPECT_EQ(package.GetEntryCodeFile(4), nullptr);
    EXPECT_EQ(package.GetEntryCodeSum(-1), 0);
    EXPECT_EQ(package.ExtractObject(9), nullptr);
}

TEST_F(C_MCPFileTest, BrokenPackagesFailAndChangeNothing) {
    const std::string data = Pattern(30, 4);
    // The package chunk is 20 + 1 = 21 bytes and the object chunk 50 + 30 + 5 = 85, so with the
    // 16-byte information block the code length is 122. Many of the patched values below miss a
    // limit by just one.
    const std::string good = Package(McpChunk("p") + ObjChunk(data, "x.obj"));
    const size_t obj = H + 20 + 1; // offset of the "OBJ?" chunk
    // Works on a copy, so each row differs from the good package in a single field.
    const auto patched = [&good](size_t offset, uint32_t value) {
        std::string bytes = good;
        PutAt<uint32_t>(bytes, offset, value);
        return bytes;
    };
    std::string plain = ReadAll(secondPath);

    // Limits come from the 85-byte object chunk: a size or head size of 86 is one too many, a data
    // length of 36 gives 50 + 36 = 86, and a range count of 1 finds only the five name bytes left.
    // The smallest head is 26 bytes, so 25 fails. Very large values cover sums that would wrap:
    // 0xFFFFFFF0 + 16 is 0 in 32 bits. The last row leaves seven bytes, too few for a tag and a
    // size.
    const struct {
        const char* what;
        std::string bytes;
    } rows[] = {
        {"empty", ""},
        {"shorter than a header", good.substr(0, 200)},
        {"plain object file", plain},
        {"truncated", good.substr(0, good.size() - 1)},
        {"code length below the information block", patched(192, 15)},
        {"code length past the end", patched(192, 0xFFFFFFF0)},
        {"zero-size chunk", patched(H + 4, 0)},
        {"chunk size below its tag and size", patched(H + 4, 7)},
        {"chunk past the information block", patched(obj + 4, 50 + 30 + 5 + 1)},
        {"chunk size past the end", patched(obj + 4, 0xFFFFFFFF)},
        {"object head past its chunk", patched(obj + 8, 86)},
        {"object head below its fields", patched(obj + 8, 25)},
        {"data length past the chunk", patched(obj + 22, 36)},
        {"negative data length", patched(obj + 22, 0xFFFFFFFF)},
        {"range count past the chunk", patched(obj + 26, 1)},
        {"negative range count", patched(obj + 26, 0x80000000)},
        {"name length past the chunk", patched(obj + 30, 6)},
        {"package name past its chunk", patched(H + 16, 2)},
        {"package head past its chunk", patched(H + 8, 22)},
        {"bytes left over before the information block", Package(McpChunk("p") + "1234567")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        C_MCPFile package(kStamp);
        // Gives the package an entry and a name beforehand, so a load that fails halfway and still
        // changes something is noticed.
        ASSERT_EQ(package.AddObjectFile(secondPath.c_str(), 0, 0, 0), 0);
        package.SetName("before");
        const std::string path = dir.Write("broken.mcp", row.bytes);
        EXPECT_FALSE(package.Load(path.c_str()));
        // The same bytes go through both ways of loading, from disk and from memory, and neither
        // may change the package.
        EXPECT_FALSE(package.LoadFromMemory(row.bytes.data(), row.bytes.size()));
        EXPECT_EQ(package.GetEntryCount(), 1);
        EXPECT_STREQ(package.GetName(), "before");
    }
    // The unpatched package loads, and appends to what is there.
    C_MCPFile package(kStamp);
    ASSERT_EQ(package.AddObjectFile(secondPath.c_str(), 0, 0, 0), 0);
    ASSERT_TRUE(package.Load(dir.Write("good.mcp", good).c_str()));
    EXPECT_EQ(package.GetEntryCount(), 2);
    EXPECT_STREQ(package.GetEntryName(1), "x.obj");
    EXPECT_FALSE(package.Load((dir / "missing.mcp").c_str()));
}

TEST_F(C_MCPFileTest, AddObjectFileNeedsAReadableClassifiableFile) {
    C_MCPFile package(kStamp);
    EXPECT_EQ(package.AddObjectFile((dir / "missing.obj").c_str(), 0, 0, 0), -1);
    EXPECT_EQ(package.AddObjectFile(nullptr, 0, 0, 0), -1);
    std::string broken = ReadAll(firstPath).substr(0, 400); // type 23 needs 546 bytes after the header
    EXPECT_EQ(package.AddObjectFile(dir.Write("broken.obj", broken).c_str(), 0, 0, 0), -1);
    // A file with no recognisable header is still accepted, as a plain binary. Index 0 also shows
    // that the three failed calls before it left no entry behind.
    EXPECT_EQ(package.AddObjectFile(dir.Write("plain.bin", "raw bytes").c_str(), 0, 0, 0), 0);
    EXPECT_EQ(package.GetEntryCount(), 1);
    EXPECT_STREQ(package.GetEntryName(0), "plain.bin");
}

TEST_F(C_MCPFileTest, EntryOfNoKnownFormatUsesItsOwnPositions) {
    const std::string unknown = ReadAll(WriteObject(dir, "unknown.obj", Header(0, 0, 0), Pattern(100, 8)));
    // Code offset and length in the head count from the start of the entry's data: 260 with 50
    // lies inside it, while 300 with 100 would end at 400, beyond it.
    const std::string body = McpChunk("") + ObjChunk(unknown, "u.obj", 50, {}, 260, 50) +
                             ObjChunk(unknown, "bad.obj", 50, {}, 300, 100);
    C_MCPFile package(kStamp);
    const std::string bytes = Package(body);
    ASSERT_TRUE(package.LoadFromMemory(bytes.data(), bytes.size()));
    DWORD length = 0;
    const BYTE* code = package.GetEntryCode(0, &length);
    EXPECT_EQ(length, 50u);
    EXPECT_EQ(Bytes(code, length), unknown.substr(260, 50));
    // Positions outside the data are not taken; the reader's own stand.
    code = package.GetEntryCode(1, &length);
    EXPECT_EQ(length, 100u);
    EXPECT_EQ(Bytes(code, length), unknown.substr(H, 100));
}

TEST_F(C_MCPFileTest, ExtractObjectWritesPrivateFilesUnderBareNames) {
    const std::string data[4] = {Pattern(10, 1), Pattern(20, 2), Pattern(30, 3), Pattern(40, 4)};
    // The names cover a duplicate once the folder is dropped, a path with forward slashes, one
    // with backslashes that climbs upwards, and ".." alone, which leaves no usable file name.
    const std::string body = McpChunk("") + ObjChunk(data[0], "same.obj") +
                             ObjChunk(data[1], "other/same.obj") + ObjChunk(data[2], "..\\..\\up\\evil.obj") +
                             ObjChunk(data[3], "..");
    const std::string bytes = Package(body);
    std::vector<std::string> paths;
    std::string root;
    {
        C_MCPFile package(kStamp);
        ASSERT_TRUE(package.LoadFromMemory(bytes.data(), bytes.size()));
        for (int i = 0; i < 4; ++i) {
            const char* path = package.ExtractObject(i);
            ASSERT_NE(path, nullptr) << i;
            // Copied into a string because the paths are needed again after the package has been
            // destroyed.
            paths.emplace_back(path);
            EXPECT_EQ(ReadAll(path), data[i]);
        }
        EXPECT_STREQ(package.ExtractObject(1), paths[1].c_str()) << "the same file again";
        EXPECT_EQ(std::filesystem::path(paths[0]).filename(), "same.obj");
        EXPECT_EQ(std::filesystem::path(paths[1]).filename(), "same.obj");
        // Equal bare names do not collide because the files sit in separate subfolders, as
        // root/x/same.obj and root/y/same.obj would.
        EXPECT_NE(paths[0], paths[1]);
        EXPECT_EQ(std::filesystem::path(paths[2]).filename(), "evil.obj");
        EXPECT_EQ(std::filesystem::path(paths[3]).filename(), "entry.obj");
        // Two levels up from a file: first its own subfolder, then the folder shared by the
        // package's extractions.
        root = std::filesystem::path(paths[0]).parent_path().parent_path().string();
        for (const auto& path : paths) {
            EXPECT_EQ(std::filesystem::path(path).parent_path().parent_path(), root) << path;
        }
        struct stat st {};
        ASSERT_EQ(::stat(root.c_str(), &st), 0);
        // Only the owner may enter or list the folder; the mask drops the file type bits from the
        // mode.
        EXPECT_EQ(st.st_mode & 0777, 0700u);

        // Someone else's file in our folder is left alone.
        std::ofstream(root + "/foreign.txt") << "not ours";

        const std::string copy = dir / "copy.obj";
        EXPECT_TRUE(package.WriteEntryData(2, copy.c_str()));
        EXPECT_EQ(ReadAll(copy), data[2]);
        // With the rename made to fail, the copy must still hold entry 2 and not entry 1, so the
        // target is replaced only in the last step.
        platform::InjectFileFault(copy, platform::FileFault::Rename);
        EXPECT_FALSE(package.WriteEntryData(1, copy.c_str()));
        EXPECT_EQ(ReadAll(copy), data[2]);
        EXPECT_FALSE(package.WriteEntryData(4, copy.c_str()));
    }
    // Leaving the scope destroyed the package, which has to remove its extracted files along with
    // their subfolders.
    for (const auto& path : paths) {
        EXPECT_FALSE(std::filesystem::exists(path)) << path;
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(path).parent_path())) << path;
    }
    EXPECT_EQ(ReadAll(root + "/foreign.txt"), "not ours");
    // The folder outlives the package because of the foreign file in it, so the test has to remove
    // it itself.
    std::filesystem::remove_all(root);
}

TEST_F(C_MCPFileTest, SaveReportsFailedWrites) {
    C_MCPFile package(kStamp);
    ASSERT_EQ(package.AddObjectFile(secondPath.c_str(), 0, 0, 0), 0);
    const std::string path = dir.Write("keep.mcp", "old package");
    // Fails one step of the write at a time. The old content has to survive each of them, even a
    // rename that fails after the new data is written.
    for (const auto step : {platform::FileFault::Create, platform::FileFault::Write,
                            platform::FileFault::Flush, platform::FileFault::Rename}) {
        platform::InjectFileFault(path, step);
        EXPECT_FALSE(package.Save(path.c_str()));
        EXPECT_EQ(ReadAll(path), "old package");
    }
    EXPECT_FALSE(package.Save((dir / "no/folder.mcp").c_str()));
    EXPECT_FALSE(package.Save(nullptr));
    // The same path works again once the faults are used up, so a failed save leaves neither the
    // package nor the target unusable.
    EXPECT_TRUE(package.Save(path.c_str()));
}
