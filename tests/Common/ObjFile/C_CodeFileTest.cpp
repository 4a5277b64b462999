/*
 * Feeds C_CodeFile object files, marked binaries, plain binaries and damaged images, and checks
 * the type, layout, checksums and block addresses it reports. A valid header decides the type by
 * its format, variant and chip fields; without one, a 20-byte marker at the end is looked for, and
 * failing that the content is plain binary. Open reads a path and LoadFromMemory a buffer, and
 * both must classify the same bytes alike. An object may be loaded again, which replaces its
 * image. Block addresses come from a block table or merge directory, and otherwise any index gives
 * the code area.
 */
#include "Common/ObjFile/C_CodeFile.h"

#include "ObjFileFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <chrono>
#include <thread>
#include <vector>

using namespace objfiletest;
using testsupport::ReadAll;

namespace {

// Pairs the three header fields that select a format with the layout expected from it. Distances
// are counted back from the end of the file, because the trailer of a format has a fixed size
// while the code varies.
struct FormatRow {
    uint32_t format, variant, chipID;
    // The value Open returns for this format. Several rows may share one, as 14 and 19 do, when
    // different header values lead to the same layout.
    int type;
    uint32_t codeBack; // code length S - H - codeBack
    uint32_t infoBack; // information block at S - infoBack (0: none, H: at the code area)
    // Where the block is part of the trailer this is infoBack - 4, since the block ends right
    // before the two 16-bit sums: 16 back means 12 bytes long.
    uint32_t infoLength;
};

// One row per format test (and per variant of a test), in the order the reader tries them.
const FormatRow kFormats[] = {
    {0x1100, 0x1000, 0x00005285, 4, 4, 16, 12},
    {0x1100, 0x4000, 0x0528A001, 4, 4, 16, 12},
    {0x1100, 0x1001, 0x000528B3, 32, 4, 16, 12},
    {0x1100, 0x1000, 0x000521A7, 5, 4, 16, 12},
    {0x1100, 0x1001, 0x000521C0, 33, 4, 16, 12},
    {0x1100, 0x4000, 0x00058301, 6, 32, 32, 28},
    {0x1100, 0x5000, 0x12345678, 7, 32, 32, 28},
    {0x1100, 0x1000, 0x1523A123, 8, 32, 32, 28},
    {0x5100, 0x1001, 0x05360042, 9, 4, 0, 0},
    {0x1100, 0x2003, 0x05361000, 10, 8, 8, 4},
    {0x1100, 0x3301, 0x05380123, 23, 546, 546, 542},
    {0x1100, 0x3304, 0x05370000, 24, 546, 546, 542},
    {0x1100, 0x3603, 0x05390000, 39, 546, 546, 542},
    {0x1100, 0x3900, 0x15390007, 43, 546, 546, 542},
    {0x1100, 0x3905, 0x05310000, 44, 546, 546, 542},
    {0x1000, 0x0000, 0x05660000, 13, 26, 26, 22},
    {0x1100, 0x1000, 0x00561000, 11, 4, H, 4},
    {0x1100, 0x1000, 0x00056200, 12, 4, H, 4},
    {0x1100, 0x1000, 0x0551C160, 14, 16, 16, 12},
    {0x1100, 0x1000, 0x0551C001, 14, 6, 6, 2},
    {0x1100, 0x1000, 0x00550042, 1024, 9, 9, 5},
    {0x1100, 0x1000, 0x00055A01, 15, 8, 8, 4},
    {0x1100, 0x3002, 0x05880000, 16, 34, 34, 30},
    {0x1100, 0x3005, 0x0583C000, 17, 34, 34, 30},
    {0x1100, 0x3101, 0x05670000, 19, 34, 34, 30},
    {0x1100, 0x3504, 0x00055B90, 36, 16, 16, 12},
    {0x1100, 0x3200, 0x05680000, 20, 34, 34, 30},
    {0x1100, 0x3203, 0x05680000, 21, 34, 34, 30},
    {0x5100, 0x0000, 0x05220000, 26, 4, 52, 48},
    {0x5100, 0x1000, 0x07410000, 27, 4, 24, 20},
    {0x5100, 0x1004, 0x05410000, 28, 4, 24, 20},
    {0x1100, 0x1000, 0x00551D00, 30, 28, 28, 24},
    {0x1100, 0x6000, 0x09260000, 37, 34, 34, 30},
    {0x5500, 0x5500, 0x05590000, 41, 16, 16, 12},
    {0x5200, 0x2104, 0x07420000, 31, 24, 24, 20},
    {0x1400, 0x1402, 0x05840000, 42, 20, 20, 16},
    {0x1500, 0x1500, 0x05840000, 48, 20, 20, 16},
    {0x11002, 0x10002, 0x00000000, 45, 22, 22, 18},
    {0x1100, 0x3800, 0x05710000, 46, 34, 34, 30},
    {0x1100, 0x3105, 0x05660000, 19, 34, 34, 30},
    {0x20000, 0x20000, 0x00000000, 0x2000, 20, 20, 16},
    {0x2100, 0x4000, 0x00000000, 0x1000, 16, 16, 12},
    {0x3100, 0x4001, 0x00000000, 0x1001, 12, 12, 8},
    // No test matches: an object file of no known format.
    {0x1100, 0x3306, 0x05380000, 1, 4, 0, 0}, // the chip picks test 6, the variant is outside it
    {0x1100, 0x1000, 0x00000000, 1, 4, 0, 0},
    {0x0000, 0x0000, 0x00000000, 1, 4, 0, 0},
};

// Turns a row's distances into offsets for a file of the given size. With 860 bytes and the first
// row, the code is 860 - 256 - 4 = 600 bytes long and the information block lies at 844, so its 12
// bytes end at 856, where the sums begin. An infoBack equal to H is a marker for the start of the
// code area and not a distance.
void ExpectLayout(const C_CodeFile& file, const FormatRow& row, uint32_t size) {
    EXPECT_EQ(file.GetType(), row.type);
    EXPECT_EQ(file.GetFileSize(), size);
    EXPECT_EQ(file.GetCodeOffset(), H);
    EXPECT_EQ(file.GetCodeLength(), size - H - row.codeBack);
    const uint32_t infoOffset = row.infoBack == 0 ? 0 : row.infoBack == H ? H : size - row.infoBack;
    EXPECT_EQ(file.GetInfoBlockOffset(), infoOffset);
    EXPECT_EQ(file.GetInfoBlockLength(), row.infoLength);
    EXPECT_EQ(file.GetChipID(), row.chipID);
}

// A file that ends in a 20-byte marker with `code` at marker offset 8.
std::string EndMarked(uint16_t code, size_t size = 100) {
    // At the default size the tag lands at offset 80 and the code at 88. The size must be at least
    // 20, as the subtraction is unsigned and would wrap.
    std::string bytes = Pattern(size, 3);
    PutAt<uint16_t>(bytes, size - 20, 0x5555);
    PutAt<uint16_t>(bytes, size - 12, code);
    return bytes;
}

class C_CodeFileTest : public ObjFileTest {};

} // namespace

TEST_F(C_CodeFileTest, EveryFormatTestGivesItsTypeAndLayout) {
    // The longest trailer reaches 546 bytes back. 600 bytes of code leave room for it: for type 23
    // the code area is 860 - 256 - 546 = 58 bytes.
    const std::string code = Pattern(600);
    for (const FormatRow& row : kFormats) {
        SCOPED_TRACE(testing::Message() << "type " << row.type << " W 0x" << std::hex << row.format << " Z 0x"
                                        << row.variant << " ID 0x" << row.chipID);
        C_CodeFileHeader header = Header(row.format, row.variant, row.chipID);
        // The bytes after the NUL stand for leftovers in the field; the chip name has to end at
        // the NUL and leave "XYZ" out.
        std::memcpy(header.bodyName, "K210-BODY\0XYZ", 13);
        const std::string path = WriteObject(dir, "format.obj", header, code);
        const uint32_t size = H + 600 + 4;

        C_CodeFile file;
        ASSERT_EQ(file.Open(path.c_str()), row.type);
        ExpectLayout(file, row, size);
        EXPECT_STREQ(file.GetChipName(), "K210-BODY");
        EXPECT_EQ(file.GetCode(), file.GetBlockAddress(7)) << "no blocks: every index is the code area";
        EXPECT_EQ(file.VerifyChecksum(nullptr), 1);

        const std::string bytes = ReadAll(path);
        C_CodeFile memory;
        // The same bytes must give the same layout without a file behind them; only the path is
        // empty.
        ASSERT_EQ(memory.LoadFromMemory(bytes.data(), bytes.size()), row.type);
        ExpectLayout(memory, row, size);
        EXPECT_STREQ(memory.GetPath(), "");
    }
}

TEST_F(C_CodeFileTest, FreshlyWrittenFileVerifiesAndDamageIsFound) {
    const std::string path = WriteObject(dir, "sums.obj", Header(0x1100, 0x1000, 0), Pattern(5000));
    C_CodeFile file;
    ASSERT_EQ(file.Open(path.c_str()), 1);
    WORD code = 0, whole = 0;
    EXPECT_EQ(file.VerifyCodeChecksum(&code), 1);
    EXPECT_EQ(file.VerifyChecksum(&whole), 1);
    // For type 1 the code area is all that lies between the header and the sums, so the code sum
    // can be recomputed over exactly 5000 bytes.
    EXPECT_EQ(code, C_CodeFileHeader::Sum16(file.GetCode(), 5000));

    std::string bytes = ReadAll(path);
    // Flipping one bit changes the byte by 64 and so changes a plain byte sum for certain. Code
    // bytes count in both sums, so both checks fail.
    bytes[H + 10] ^= 0x40; // code byte
    // Loading still reports type 1: damage is found by the Verify calls, not by the load.
    ASSERT_EQ(file.LoadFromMemory(bytes.data(), bytes.size()), 1);
    EXPECT_EQ(file.VerifyCodeChecksum(nullptr), 0);
    EXPECT_EQ(file.VerifyChecksum(nullptr), 0);

    bytes = ReadAll(path);
    bytes[40] ^= 0x01; // header byte: only the file sum covers it
    ASSERT_EQ(file.LoadFromMemory(bytes.data(), bytes.size()), 1);
    EXPECT_EQ(file.VerifyCodeChecksum(nullptr), 1);
    EXPECT_EQ(file.VerifyChecksum(nullptr), 0);

    // With nothing loaded the result is -1, which callers can tell from 0 for a mismatch and 1 for
    // a match.
    C_CodeFile empty;
    EXPECT_EQ(empty.VerifyCodeChecksum(&code), -1);
    EXPECT_EQ(empty.VerifyChecksum(&code), -1);
    EXPECT_EQ(empty.GetCode(), nullptr);
}

TEST_F(C_CodeFileTest, Sum16MatchesAByteLoopAtEveryLengthAndAlignment) {
    // Bytes of 0xFF give the largest sums: 258 of them already pass 65535, and 66000 add up to
    // 16830000, of which the low 16 bits, 52784, remain. The pattern behind them covers mixed
    // values.
    std::string bytes(70000, '\xFF');
    bytes += Pattern(3000);
    // Odd starts and lengths just below, at and above 8 and 1024 catch a sum that works in larger
    // steps and mishandles the bytes before or after them. The last length runs to the very end of
    // the data.
    for (size_t start : {size_t{0}, size_t{1}, size_t{7}}) {
        for (size_t length : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{1023}, size_t{1024},
                              size_t{1025}, size_t{66000}, bytes.size() - start}) {
            uint32_t expected = 0;
            for (size_t i = 0; i < length; ++i) {
                // Without the cast a signed char would make 0xFF count as -1 and not as 255.
                expected += static_cast<uint8_t>(bytes[start + i]);
            }
            EXPECT_EQ(C_CodeFileHeader::Sum16(bytes.data() + start, length), static_cast<WORD>(expected))
                << start << "+" << length;
        }
    }
}

TEST_F(C_CodeFileTest, EndMarkersNameTheirChips) {
    const struct {
        uint16_t code;
        const char* name;
    } rows[] = {{0xA303, "J476H823"}, {0xA404, "J476H893"}, {0xA505, "J476H873"}, {0xA606, "J476H833"},
                {0xA707, "J476H876"}, {0xB303, "J476G823"}, {0xB404, "J476G893"}, {0xB505, "J476G873"},
                {0xB606, "J476G833"}, {0xB707, "J476G876"}};
    std::vector<DWORD> chipCodes;
    for (const auto& row : rows) {
        const std::string bytes = EndMarked(row.code);
        const std::string path = dir.Write("marked.bin", bytes);
        C_CodeFile file;
        ASSERT_EQ(file.Open(path.c_str()), C_CodeFile::kTypeEndMarker) << row.name;
        EXPECT_STREQ(file.GetChipName(), row.name);
        EXPECT_EQ(file.GetCodeOffset(), 0u);
        // The marker counts as part of the code: the code area is the whole 100 bytes, and the
        // information block is its last 20, starting at 80.
        EXPECT_EQ(file.GetCodeLength(), 100u);
        EXPECT_EQ(file.GetInfoBlockOffset(), 80u);
        EXPECT_EQ(file.GetInfoBlockLength(), 20u);
        EXPECT_FALSE(file.IsMerged());
        // Comparing with the codes of all earlier rows covers each pair of rows once.
        for (DWORD seen : chipCodes) {
            EXPECT_NE(seen, file.GetChipID()) << "chip codes are distinct per row";
        }
        chipCodes.push_back(file.GetChipID());
    }

    // An unknown code, or a marker without its tag, is plain binary.
    for (const std::string& bytes : {EndMarked(0xA808), EndMarked(0xA303).replace(80, 2, "\x55\x54")}) {
        // The second variant keeps the known code 0xA303 but has its second tag byte, at offset
        // 81, changed to 0x54. The tag must therefore match in full before the code is looked at.
        C_CodeFile file;
        ASSERT_EQ(file.LoadFromMemory(bytes.data(), bytes.size()), C_CodeFile::kTypeBinary);
        EXPECT_EQ(file.GetChipID(), 0u);
        EXPECT_STREQ(file.GetChipName(), "Binary Code");
        EXPECT_EQ(file.GetCodeLength(), 100u);
        EXPECT_EQ(file.GetInfoBlockLength(), 0u);
    }
}

TEST_F(C_CodeFileTest, FilesWithoutAValidHeaderAreClassifiedByTheirEnd) {
    const std::string object =
        ReadAll(WriteObject(dir, "plain.obj", Header(0x1100, 0x1000, 0), Pattern(400)));
    std::string badLength = object;
    // Everything else in the object stays intact, so the length word alone decides that the header
    // is not accepted.
    PutAt<uint32_t>(badLength, 4, 255);
    std::string shortMarked = EndMarked(0xB404, 120);
    std::memcpy(shortMarked.data(), "NF  ", 4); // too short for a header, so "NF" counts for nothing
    const struct {
        const char* what;
        std::string bytes;
        int type;
    } rows[] = {
        {"empty", "", C_CodeFile::kTypeBinary},
        {"shorter than a marker", std::string("NF\x00\x01", 4), C_CodeFile::kTypeBinary},
        {"header length 255", badLength, C_CodeFile::kTypeBinary},
        {"short file with a marker", shortMarked, C_CodeFile::kTypeEndMarker},
        {"first 200 bytes of an object file", object.substr(0, 200), C_CodeFile::kTypeBinary},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        C_CodeFile file;
        ASSERT_EQ(file.LoadFromMemory(row.bytes.data(), row.bytes.size()), row.type);
        EXPECT_EQ(file.GetCodeOffset(), 0u);
        // Without a valid header no byte is set aside: the code area starts at 0 and takes in what
        // would have been header and sums.
        EXPECT_EQ(file.GetCodeLength(), row.bytes.size());
        // An empty file was still loaded, so it gives an address with length 0; null is kept for
        // objects that hold no image.
        ASSERT_NE(file.GetCode(), nullptr);
        // A file too short for a header shows one of zeros, so no bytes of its own, such as the
        // leading "NF", are taken for header fields.
        if (row.bytes.size() < H) {
            const C_CodeFileHeader& header = file.GetHeader();
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(&header), H), std::string(H, '\0'));
        }
        // The sums never read outside the file, however short it is.
        WORD sum = 0;
        // Whether the sums match is left open for such files; they only have to be computed, and
        // -1 would mean that nothing is loaded.
        EXPECT_GE(file.VerifyCodeChecksum(&sum), 0);
        EXPECT_GE(file.VerifyChecksum(&sum), 0);
    }
}

TEST_F(C_CodeFileTest, OpenFailsOnMissingAndUnreadableFiles) {
    C_CodeFile file;
    EXPECT_EQ(file.Open((dir / "missing.obj").c_str()), -1);
    EXPECT_EQ(file.Open(nullptr), -1);
    EXPECT_EQ(file.Open(dir.Path().c_str()), -1) << "a folder";
    const std::string path = dir.Write("readable.bin", "data");
    // The injected fault strikes once: the first Open fails and leaves no code behind, and the
    // second reads the same file as plain binary. A failed Open thus does not spoil the object for
    // the next one.
    platform::InjectFileFault(path, platform::FileFault::Read);
    EXPECT_EQ(file.Open(path.c_str()), -1);
    EXPECT_EQ(file.GetCode(), nullptr);
    EXPECT_EQ(file.Open(path.c_str()), 0);
    EXPECT_STREQ(file.GetPath(), path.c_str());
}

// Only a regular file is read: a FIFO would hold the open until a writer came (and a second one
// for ever), a device would be read to the size bound. Each is refused at once, the path and what
// it is named.
TEST_F(C_CodeFileTest, OnlyRegularFilesAreReadAndTheRefusalSaysWhy) {
    const std::string fifo = dir / "pipe.obj";
    // No process ever writes to this FIFO, so an open that waits would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string device = dir / "zero.obj";
    // The device is reached through a link, so the check has to judge what the path leads to; the
    // message must still name the path that was passed in.
    ASSERT_EQ(::symlink("/dev/zero", device.c_str()), 0);
    for (const std::string& path : {fifo, device, dir.Path().string()}) {
        C_CodeFile file;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(file.Open(path.c_str()), -1) << path;
        // The steady clock is not moved by changes to the system time, so the limit measures
        // waiting alone.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << path;
        EXPECT_NE(file.GetError().find(path), std::string::npos) << file.GetError();
        EXPECT_NE(file.GetError().find("not a regular file"), std::string::npos) << file.GetError();
        // After a failed Open the fault of the object is the reason for that failure, so a caller
        // needs to ask only once.
        EXPECT_EQ(file.WholeObjectFault(), file.GetError());
    }
}

// An object is whole when its file holds the header, the code and trailer the header's code length
// gives and the two sums: every cut and every length that lies is named, the whole one passes.
TEST_F(C_CodeFileTest, AWholeObjectIsToldFromACutOrALyingOne) {
    // The file has 256 + 256 + 4 = 516 bytes. Type 16 sets the last 34 apart, so the 256 bytes
    // after the header are 226 of code and 30 of trailer.
    const std::string whole =
        ReadAll(WriteObject(dir, "whole.obj", Header(0x1100, 0x3002, 0x05880000), Pattern(0x100)));
    C_CodeFile file;
    ASSERT_EQ(file.LoadFromMemory(whole.data(), whole.size()), 16);
    EXPECT_EQ(file.WholeObjectFault(), "");
    // The cuts fall inside the header, right after it, in the middle of the code, before and
    // inside the trailer, before the sums and inside them.
    for (size_t cut : {size_t{0}, size_t{100}, size_t{255}, size_t{256}, size_t{256 + 0x80}, whole.size() - 34,
                       whole.size() - 20, whole.size() - 4, whole.size() - 1}) {
        // The type is not checked here: a file cut within its header no longer counts as an
        // object, yet it too must be reported as not whole.
        file.LoadFromMemory(whole.data(), cut);
        EXPECT_NE(file.WholeObjectFault(), "") << "cut at " << cut;
    }
    // The writer's code length counts the code and the trailer: 0x100 here.
    for (uint32_t declared : {0x101u, 0x100u + 33, 0xFFu, 12u}) {
        std::string lying = whole;
        PutAt<uint32_t>(lying, 192, declared);
        // The type stays 16 whatever the length field claims, so a caller that needs a whole
        // object can't go by the type and has to ask for the fault.
        ASSERT_EQ(file.LoadFromMemory(lying.data(), lying.size()), 16);
        EXPECT_NE(file.WholeObjectFault(), "") << "code length " << declared;
    }
    // The trailer is found from the end of the file, so one extra byte shifts it; the load accepts
    // this and only the fault tells.
    std::string longer = whole + "x";
    ASSERT_EQ(file.LoadFromMemory(longer.data(), longer.size()), 16);
    EXPECT_NE(file.WholeObjectFault(), "") << "a byte past the sums";
}

TEST_F(C_CodeFileTest, BlockTableGivesTheCodeAreaAndTheBlocks) {
    // Block table of type 20: two named blocks inside the code area the writer puts at 256.
    const uint32_t tableAt = H, namesAt = tableAt + 4 + 2 * 20, block0At = namesAt + 16,
                   block1At = block0At + 64;
    // `code` begins at file offset H, which is why H is subtracted wherever a file offset is used
    // to write into it. Another 100 bytes follow the second block, for 256 in all and a file of
    // 516.
    std::string code = Pattern(block1At + 32 + 100 - H);
    PutAt<uint32_t>(code, tableAt - H, 2);
    // Each record holds name offset, name length, code offset, code length and a reserved word.
    // The second name is given 8 bytes, "boot", a NUL and "xyz", to show that the name ends at the
    // NUL and not at its length.
    const uint32_t records[2][5] = {{namesAt, 5, block0At, 64, 0xDEAD}, {namesAt + 8, 8, block1At, 32, 0}};
    std::memcpy(code.data() + tableAt + 4 - H, records, sizeof records);
    std::memcpy(code.data() + namesAt - H, "main\0\0\0\0boot\0xyz", 16);
    C_CodeFileHeader header = Header(0x1100, 0x3200, 0x05680000);
    header.blockTable = 1;
    const std::string path = WriteObject(dir, "blocks.obj", header, code);

    C_CodeFile file;
    ASSERT_EQ(file.Open(path.c_str()), 20);
    // With a block table the code area is the first block, not everything behind the header.
    EXPECT_EQ(file.GetCodeOffset(), block0At);
    EXPECT_EQ(file.GetCodeLength(), 64u);
    const C_CodeBlockList* list = file.GetBlockList();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetCount(), 2);
    EXPECT_EQ(list->GetAt(0)->reserved, 0xDEADu);
    // An index equal to the count and a negative one are both refused with null.
    EXPECT_EQ(list->GetAt(2), nullptr);
    EXPECT_EQ(list->GetAt(-1), nullptr);
    EXPECT_STREQ(list->GetNames().GetAt(0), "main");
    EXPECT_STREQ(list->GetNames().GetAt(1), "boot");
    const std::string bytes = ReadAll(path);
    EXPECT_EQ(file.GetBlockAddress(0), file.GetCode());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.GetBlockAddress(1)), 32),
              bytes.substr(block1At, 32));
    EXPECT_EQ(file.GetBlockAddress(2), nullptr);
    // The code sum starts past 256 here; it must stop at the end of the file.
    WORD sum = 0;
    // The sum runs from 316 to the end at 516, 200 bytes that include the stored sums. A run of
    // 256 bytes, as long as the written code, would reach 572. The result can't be expected to
    // match the stored sum, while the file sum checked below still does.
    EXPECT_EQ(file.VerifyCodeChecksum(&sum), 0);
    EXPECT_EQ(sum, C_CodeFileHeader::Sum16(bytes.data() + block0At, bytes.size() - block0At));
    EXPECT_EQ(file.VerifyChecksum(nullptr), 1);

    // The odd variant has no table: its code runs from the header to the information block,
    // and every block index gives the code. A copy has no table either.
    header.variant = 0x3201;
    C_CodeFile odd;
    const std::string oddPath = WriteObject(dir, "odd.obj", header, code);
    ASSERT_EQ(odd.Open(oddPath.c_str()), 21);
    EXPECT_EQ(odd.GetBlockList(), nullptr);
    EXPECT_EQ(odd.GetCodeOffset(), H);
    // The table and names are now ordinary code: 516 - 256 - 34 = 226 bytes, although the header's
    // blockTable is still 1.
    EXPECT_EQ(odd.GetCodeLength(), ReadAll(oddPath).size() - H - 34);
    for (int index : {0, 1, 7}) {
        EXPECT_EQ(odd.GetBlockAddress(index), odd.GetCode()) << index;
    }
    const C_CodeFile copy(file);
    EXPECT_EQ(copy.GetType(), 20);
    EXPECT_EQ(copy.GetBlockList(), nullptr);
    // Block 1 had its own address in the source; in the copy the same index falls back to the code
    // area.
    EXPECT_EQ(copy.GetBlockAddress(1), copy.GetCode());
}

TEST_F(C_CodeFileTest, MergedFileSplitsIntoItsSources) {
    const std::string first = dir.Write("first.bin", Pattern(300, 1));
    const std::string second = dir.Write("second.bin", Pattern(17, 2));
    const std::string empty = dir.Write("empty.bin", "");
    // The empty source in the middle must keep its entry, or the indexes of the sources after it
    // would shift.
    const char* sources[] = {first.c_str(), empty.c_str(), second.c_str()};
    const std::string data = "appended";
    const std::string merged = dir / "merged.obj";
    C_CodeFileHeader header(kStamp);
    WORD codeSum = 0, fileSum = 0;
    ASSERT_TRUE(header.MergeFiles(sources, 3, merged.c_str(), data.data(), static_cast<DWORD>(data.size()),
                                  &codeSum, &fileSum, kStamp));

    C_CodeFile file;
    ASSERT_EQ(file.Open(merged.c_str()), 1);
    ASSERT_TRUE(file.IsMerged());
    ASSERT_EQ(file.GetMergeCount(), 3);
    const std::string code = Code(file);
    EXPECT_EQ(code.substr(0, 12), std::string("MergeInfoV1\0", 12));
    EXPECT_EQ(GetAt<uint32_t>(code, 12), 3u);
    // Offsets count from the start of the merged block: 12 bytes of tag, 4 of count and 8 per
    // entry put the first source at 40. The empty one and the second both start at 340, and the
    // appended data at 357.
    size_t offset = 16 + 3 * 8;
    for (int i = 0; i < 3; ++i) {
        const std::string expected = ReadAll(sources[i]);
        EXPECT_EQ(file.GetMergePair(i)->offset, offset);
        EXPECT_EQ(
            std::string(reinterpret_cast<const char*>(file.GetBlockAddress(i)), file.GetMergePair(i)->length),
            expected);
        offset += expected.size();
    }
    EXPECT_EQ(code.substr(offset), data);
    // The appended data is not a source and has no index of its own.
    EXPECT_EQ(file.GetBlockAddress(3), nullptr);
    WORD sum = 0;
    EXPECT_EQ(file.VerifyCodeChecksum(&sum), 1);
    EXPECT_EQ(sum, codeSum);
    EXPECT_EQ(file.VerifyChecksum(&sum), 1);
    EXPECT_EQ(sum, fileSum);

    // The merged block alone, as a binary file, carries the same directory.
    C_CodeFile binary;
    // This works because the directory is recognised by the tag at the start of the code area and
    // its offsets don't depend on the header.
    ASSERT_EQ(binary.LoadFromMemory(code.data(), code.size()), 0);
    EXPECT_EQ(binary.GetMergeCount(), 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(binary.GetBlockAddress(2)), 17), ReadAll(second));
}

TEST_F(C_CodeFileTest, MergeDirectoryKeepsOnlyEntriesInsideTheBlock) {
    const std::string tag("MergeInfoV1\0", 12);
    std::string directory = tag + std::string(4 + 3 * 8, '\0') + Pattern(40);
    PutAt<uint32_t>(directory, 12, 1000); // more entries declared than fit
    // The block is 16 + 24 + 40 = 80 bytes long. The first two entries end at 70 and 72 and fit;
    // the third ends at 81, one byte too far. Offset 0 is accepted even though it covers the
    // directory itself.
    const uint32_t pairs[3][2] = {{40, 30}, {0, 72}, {70, 11}};
    std::memcpy(directory.data() + 16, pairs, sizeof pairs);
    const struct {
        const char* what;
        std::string bytes;
        bool merged;
        int count;
    } rows[] = {
        {"tag only", tag, true, 0},
        {"tag and part of a count", tag + "ab", true, 0},
        {"tag cut short", tag.substr(0, 11), false, 0},
        {"declared count beyond the block, third entry past its end", directory, true, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        C_CodeFile file;
        ASSERT_EQ(file.LoadFromMemory(row.bytes.data(), row.bytes.size()), 0);
        EXPECT_EQ(file.IsMerged(), row.merged);
        EXPECT_EQ(file.GetMergeCount(), row.count);
        // Only a merged file answers null past its last entry; a file without a directory gives
        // its code area for any index.
        if (row.merged) {
            EXPECT_EQ(file.GetBlockAddress(row.count), nullptr);
        }
    }
}

TEST_F(C_CodeFileTest, BrokenObjectFilesFailCleanly) {
    C_CodeFileHeader type23 = Header(0x1100, 0x3301, 0x05380123);
    // The file has 360 bytes, but type 23 needs 256 for the header and 546 behind it, so the code
    // length would be negative.
    const std::string shortCode = ReadAll(WriteObject(dir, "short23.obj", type23, Pattern(100)));
    const std::string unknown = ReadAll(WriteObject(dir, "unknown.obj", Header(0, 0, 0), Pattern(10)));

    // A type-20 file whose table is damaged, in several ways.
    C_CodeFileHeader type20 = Header(0x1100, 0x3200, 0x05680000);
    type20.blockTable = 1;
    const std::string blocks = ReadAll(WriteObject(dir, "b20.obj", type20, Pattern(200)));
    // Each call patches its own copy of the 460-byte file, so the damage of one row does not carry
    // over to the next. The count goes to offset 256 and the single record to 260.
    const auto withTable = [&blocks](uint32_t count, uint32_t nameOffset, uint32_t nameLength,
                                     uint32_t codeOffset, uint32_t codeLength) {
        std::string bytes = blocks;
        PutAt<uint32_t>(bytes, H, count);
        const uint32_t record[5] = {nameOffset, nameLength, codeOffset, codeLength, 0};
        std::memcpy(bytes.data() + H + 4, record, sizeof record);
        return bytes;
    };
    std::string farTable = blocks;
    PutAt<uint32_t>(farTable, 8, 0x1000); // no usable table: code offset 256 - 0x1000

    const struct {
        const char* what;
        std::string bytes;
        int type; // what Open and LoadFromMemory give
        bool table;
    } rows[] = {
        {"format row longer than the file", shortCode, -1, false},
        {"header and 3 bytes", unknown.substr(0, H + 3), -1, false},
        {"block count past the end", withTable(0x7FFFFFFF, 300, 4, 300, 4), 20, false},
        {"block name past the end", withTable(1, 300, 0xFFFFFFF0, 300, 4), 20, false},
        {"block code past the end", withTable(1, 300, 4, 400, 0xFFFFFF00), 20, false},
        {"block code offset past the end", withTable(1, 300, 4, 0xFFFFFFFF, 0), 20, false},
        {"block table word above the header length", farTable, -1, false},
        {"usable table", withTable(1, 300, 4, 310, 20), 20, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string path = dir.Write("broken.obj", row.bytes);
        C_CodeFile file;
        EXPECT_EQ(file.Open(path.c_str()), row.type);
        EXPECT_EQ(file.GetBlockList() != nullptr, row.table);
        // The sum is widened to 64 bits so that this check can't wrap itself and accept a range
        // beyond the file.
        EXPECT_LE(uint64_t{file.GetCodeOffset()} + file.GetCodeLength(), row.bytes.size());
        EXPECT_LE(uint64_t{file.GetInfoBlockOffset()} + file.GetInfoBlockLength(), row.bytes.size());
        // This holds for the rows of type -1 as well: a file that was read but has an impossible
        // layout keeps its image, unlike one that could not be read.
        EXPECT_GE(file.VerifyCodeChecksum(nullptr), 0);
        C_CodeFile memory;
        EXPECT_EQ(memory.LoadFromMemory(row.bytes.data(), row.bytes.size()), row.type);
    }
}

TEST_F(C_CodeFileTest, CopiesKeepTheImageButNotTheDirectories) {
    const std::string first = dir.Write("a.bin", Pattern(50));
    const char* sources[] = {first.c_str()};
    const std::string merged = dir / "m.obj";
    C_CodeFileHeader header(kStamp);
    ASSERT_TRUE(header.MergeFiles(sources, 1, merged.c_str(), nullptr, 0, nullptr, nullptr, kStamp));
    C_CodeFile file;
    ASSERT_EQ(file.Open(merged.c_str()), 1);
    ASSERT_TRUE(file.IsMerged());

    C_CodeFile copy;
    copy = file;
    // The source is emptied before the copy is examined, so the copy must own its image and path
    // and can't point into the source.
    file.Reset();
    EXPECT_EQ(file.GetType(), -1);
    EXPECT_EQ(file.GetCode(), nullptr);
    EXPECT_EQ(copy.GetType(), 1);
    EXPECT_STREQ(copy.GetPath(), merged.c_str());
    // The tag and directory bytes are still there in the copied code; only the parsed directory is
    // left behind, which is why the copy does not count as merged.
    EXPECT_EQ(Code(copy), ReadAll(merged).substr(H, copy.GetCodeLength()));
    EXPECT_FALSE(copy.IsMerged());
    EXPECT_EQ(copy.VerifyChecksum(nullptr), 1);
}
