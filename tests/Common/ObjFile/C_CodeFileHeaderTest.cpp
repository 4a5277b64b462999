/*
 * Writes object files through C_CodeFileHeader and checks the bytes on disk, the sums handed back
 * and the fields left in the header object. Such a file is a header of H bytes, the code, then two
 * 16-bit sums, the code sum first and the file sum last. Results are mostly read back through
 * C_CodeFile, which holds writer and reader to the same layout. The fixed kStamp makes the output
 * repeatable, so whole files can be compared. The wrap and merge tests build the code area out of
 * other files, while the version tests only fill header fields.
 */
#include "Common/ObjFile/C_CodeFileHeader.h"
#include "Common/ObjFile/C_CodeFile.h"
#include "Common/ObjFile/C_VersionBlock.h"
#include "Platform/ModuleHandle.h"

#include "ObjFileFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

using namespace objfiletest;
using testsupport::ReadAll;

namespace {

// Header texts are padded to their width and need not end in a NUL, so the width is passed along;
// the field must hold at least that many bytes.
std::string Field(const char* field, size_t width) {
    return std::string(field, width);
}

class C_CodeFileHeaderTest : public ObjFileTest {};

} // namespace

TEST_F(C_CodeFileHeaderTest, NewHeaderHoldsTheDefaults) {
    const C_CodeFileHeader header(kStamp);
    // The header is compared as raw bytes because its memory image is what goes to disk. The
    // ranges below follow on from each other and cover 0 to 255 without a gap, so a field that
    // moves or changes size fails here.
    const std::string bytes(reinterpret_cast<const char*>(&header), H);
    EXPECT_TRUE(header.IsValid());
    EXPECT_EQ(bytes.substr(0, 4), "NF  ");
    EXPECT_EQ(GetAt<uint32_t>(bytes, 4), 256u);
    EXPECT_EQ(GetAt<uint32_t>(bytes, 8), 0u);
    EXPECT_EQ(bytes.substr(12, 28), "Veltrane Technology Corp.   ");
    EXPECT_EQ(bytes.substr(40, 128), std::string(128, ' '));
    // The strings are built with a length, so the NUL bytes take part in the comparison instead of
    // ending it.
    EXPECT_EQ(bytes.substr(168, 20), std::string(20, '\0'));
    EXPECT_EQ(GetAt<uint32_t>(bytes, 188), 256u);
    EXPECT_EQ(GetAt<uint32_t>(bytes, 192), 0u);
    EXPECT_EQ(bytes.substr(196, 16), std::string(16, ' '));
    EXPECT_EQ(bytes.substr(212, 16), "tester          ");
    EXPECT_EQ(bytes.substr(228, 6), std::string(6, '\0'));
    EXPECT_EQ(bytes.substr(234, 22), std::string(22, ' '));

    C_CodeFileHeader odd(kStamp);
    odd.headerLength = 255;
    EXPECT_FALSE(odd.IsValid());
    // The length is put right again before the magic is spoiled, so each of the two conditions is
    // seen to fail by itself.
    odd.headerLength = 256;
    odd.magic[1] = 'G';
    EXPECT_FALSE(odd.IsValid());
}

TEST_F(C_CodeFileHeaderTest, WrittenFileReadsBackWithItsSums) {
    // 70000 bytes exceed what 16 bits can count, and the second part has an odd length. The file
    // comes to 256 + 70000 + 333 + 4 = 70593 bytes.
    const std::string part1 = Pattern(70000, 1), part2 = Pattern(333, 2);
    const std::string path = dir / "program.obj";
    C_CodeFileHeader header = Header(0x1100, 0x1000, 0);
    WORD sum1 = 0, codeSum = 0, fileSum = 0;
    ASSERT_TRUE(header.WriteFileEx(path.c_str(), part1.data(), static_cast<DWORD>(part1.size()), part2.data(),
                                   static_cast<DWORD>(part2.size()), &sum1, &codeSum, &fileSum, kStamp));
    EXPECT_EQ(sum1, C_CodeFileHeader::Sum16(part1.data(), part1.size()));
    // Sums add up modulo 65536, so the sum over both parts is the sum of the two sums. The cast
    // drops the carry, since the addition itself is done in int.
    EXPECT_EQ(codeSum, static_cast<WORD>(sum1 + C_CodeFileHeader::Sum16(part2.data(), part2.size())));
    // The fields the writer sets stay in the header object.
    EXPECT_EQ(Field(header.fileName, 16), "program.obj     ");
    // Ten characters of date and six of time fill the 16-byte field with no separator between
    // them.
    EXPECT_EQ(Field(header.buildTime, 16), "03/05/2024070809");
    EXPECT_EQ(header.codeLength, part1.size() + part2.size());

    const std::string bytes = ReadAll(path);
    ASSERT_EQ(bytes.size(), H + part1.size() + part2.size() + 4);
    // The name, time and length must be set before the header is written, or the object and the
    // file would differ here.
    EXPECT_EQ(bytes.substr(0, H), std::string(reinterpret_cast<const char*>(&header), H));
    EXPECT_EQ(GetAt<WORD>(bytes, bytes.size() - 4), codeSum);
    EXPECT_EQ(GetAt<WORD>(bytes, bytes.size() - 2), fileSum);
    C_CodeFile file;
    ASSERT_EQ(file.Open(path.c_str()), 1);
    EXPECT_EQ(Code(file), part1 + part2);
    EXPECT_EQ(file.VerifyCodeChecksum(nullptr), 1);
    EXPECT_EQ(file.VerifyChecksum(nullptr), 1);

    // With the same clock and user the file comes out byte for byte the same.
    C_CodeFileHeader again = Header(0x1100, 0x1000, 0);
    // The copy goes to another folder under the same file name. The name is stored in the header,
    // so a different one would change both the header bytes and the file sum.
    const std::string second = dir / "sub/program.obj";
    std::filesystem::create_directory(dir.Path() / "sub");
    // Null sum pointers are accepted: the sums still go into the file but are not reported.
    ASSERT_TRUE(again.WriteFileEx(second.c_str(), part1.data(), static_cast<DWORD>(part1.size()),
                                  part2.data(), static_cast<DWORD>(part2.size()), nullptr, nullptr, nullptr,
                                  kStamp));
    EXPECT_EQ(ReadAll(second), bytes);
}

TEST_F(C_CodeFileHeaderTest, EmptySecondPartAndEmptyCode) {
    const std::string code = Pattern(64);
    C_CodeFileHeader header(kStamp);
    // The two start out different, so their equality below has to come from the call.
    WORD sum1 = 1, codeSum = 2;
    ASSERT_TRUE(header.WriteFileEx((dir / "one.obj").c_str(), code.data(), 64, nullptr, 0, &sum1, &codeSum,
                                   nullptr, kStamp));
    EXPECT_EQ(codeSum, sum1);

    // With no code the file is the header and the two sums, 260 bytes; it still opens as an object
    // file and both sums match.
    ASSERT_TRUE(header.WriteFile((dir / "none.obj").c_str(), nullptr, 0, nullptr, nullptr, kStamp));
    C_CodeFile file;
    ASSERT_EQ(file.Open((dir / "none.obj").c_str()), 1);
    EXPECT_EQ(file.GetCodeLength(), 0u);
    EXPECT_EQ(file.VerifyCodeChecksum(nullptr), 1);
    EXPECT_EQ(file.VerifyChecksum(nullptr), 1);
}

TEST_F(C_CodeFileHeaderTest, FileNameFieldComesFromTheDestination) {
    const struct {
        const char* name;
        const char* field;
    } rows[] = {
        {"a.obj", "a.obj           "},
        {"exactly16chars.b", "exactly16chars.b"},
        {"abcdefghijklmnop.bin", "abcdefghijkl.bin"},
        {"name.longext", "name.longext    "},
        {"averyveryverylongname.extension", "averyveryver.ext"},
        {"noextensionbutlongname", "noextensionb    "},
    };
    for (const auto& row : rows) {
        C_CodeFileHeader header(kStamp);
        ASSERT_TRUE(header.WriteFile((dir / row.name).c_str(), "x", 1, nullptr, nullptr, kStamp)) << row.name;
        // The name field takes 16 bytes at header offset 120.
        EXPECT_EQ(ReadAll(dir / row.name).substr(120, 16), row.field);
    }
    // Backslashes separate folders too.
    std::filesystem::create_directory(dir.Path() / "out");
    C_CodeFileHeader header(kStamp);
    // The path mixes both separators. The file must land in the folder "out", and the stored name
    // must be what follows the last backslash.
    const std::string windowsStyle = dir.Path().string() + "\\out\\win.obj";
    ASSERT_TRUE(header.WriteFile(windowsStyle.c_str(), "x", 1, nullptr, nullptr, kStamp));
    EXPECT_EQ(ReadAll(dir / "out/win.obj").substr(120, 16), "win.obj         ");
}

TEST_F(C_CodeFileHeaderTest, FailedWriteLeavesTheDestinationAsItWas) {
    const std::string path = dir.Write("keep.obj", "previous content");
    for (const auto step :
         {platform::FileFault::Create, platform::FileFault::Write, platform::FileFault::Rename}) {
        // The writer is stopped at creating, writing or renaming in turn. The old content survives
        // each time, so the destination is replaced only by the final rename.
        platform::InjectFileFault(path, step);
        C_CodeFileHeader header(kStamp);
        // A marker value: a sum stored before the write had succeeded would overwrite it.
        WORD sum = 0x1234;
        EXPECT_FALSE(header.WriteFile(path.c_str(), "code", 4, &sum, nullptr, kStamp));
        EXPECT_EQ(sum, 0x1234) << "no sums reported for a failed write";
        EXPECT_EQ(ReadAll(path), "previous content");
    }
    C_CodeFileHeader header(kStamp);
    EXPECT_FALSE(header.WriteFile((dir / "no/such/folder.obj").c_str(), "x", 1, nullptr, nullptr, kStamp));
    EXPECT_FALSE(header.WriteFile(nullptr, "x", 1, nullptr, nullptr, kStamp));
    // Only keep.obj may be left in the folder, so a failed write has to remove its temporary file
    // too.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1) << "no temporary left";
}

TEST_F(C_CodeFileHeaderTest, WrapFileTakesTheCodeAreaOfAnyFile) {
    const std::string binary = dir.Write("raw.bin", Pattern(1000, 4));
    C_CodeFileHeader header(kStamp);
    WORD codeSum = 0, fileSum = 0;
    // A file without a header or end marker counts as code from its first byte to its last, so all
    // 1000 bytes are wrapped.
    ASSERT_TRUE(header.WrapFile(binary.c_str(), (dir / "raw.obj").c_str(), &codeSum, &fileSum, kStamp));
    C_CodeFile wrapped;
    ASSERT_EQ(wrapped.Open((dir / "raw.obj").c_str()), 1);
    EXPECT_EQ(Code(wrapped), ReadAll(binary));
    WORD sum = 0;
    EXPECT_EQ(wrapped.VerifyChecksum(&sum), 1);
    EXPECT_EQ(sum, fileSum);

    // An object file gives its code area only.
    const std::string object =
        WriteObject(dir, "typed.obj", Header(0x1100, 0x3301, 0x05380123), Pattern(700, 5));
    C_CodeFileHeader outer(kStamp);
    ASSERT_TRUE(outer.WrapFile(object.c_str(), (dir / "outer.obj").c_str(), nullptr, nullptr, kStamp));
    C_CodeFile inner, rewrapped;
    ASSERT_EQ(inner.Open(object.c_str()), 23);
    // The wrapper has a default header of its own, so the result is type 1 and does not inherit
    // type 23.
    ASSERT_EQ(rewrapped.Open((dir / "outer.obj").c_str()), 1);
    EXPECT_EQ(Code(rewrapped), Code(inner));

    EXPECT_FALSE(
        outer.WrapFile((dir / "missing.bin").c_str(), (dir / "x.obj").c_str(), nullptr, nullptr, kStamp));
}

TEST_F(C_CodeFileHeaderTest, WrapBinaryWithDataAppendsTheData) {
    const std::string binary = dir.Write("raw.bin", Pattern(500, 6));
    const std::string data = "configuration";
    C_CodeFileHeader header(kStamp);
    // The data follows the binary directly: 500 + 13 = 513 bytes of code, all covered by the code
    // sum.
    ASSERT_TRUE(header.WrapBinaryWithData(binary.c_str(), (dir / "with.obj").c_str(), data.data(),
                                          static_cast<DWORD>(data.size()), nullptr, nullptr, kStamp));
    C_CodeFile file;
    ASSERT_EQ(file.Open((dir / "with.obj").c_str()), 1);
    EXPECT_EQ(Code(file), ReadAll(binary) + data);
    EXPECT_EQ(file.VerifyCodeChecksum(nullptr), 1);

    // Unlike WrapFile, this call refuses an object file as its source, and it does so before a
    // destination appears.
    const std::string object = WriteObject(dir, "typed.obj", Header(0, 0, 0), "x");
    EXPECT_FALSE(header.WrapBinaryWithData(object.c_str(), (dir / "no.obj").c_str(), data.data(), 1, nullptr,
                                           nullptr, kStamp));
    EXPECT_FALSE(std::filesystem::exists(dir / "no.obj"));
}

TEST_F(C_CodeFileHeaderTest, MergeFilesRefusesUnfitSources) {
    const std::string binary = dir.Write("raw.bin", "abc");
    const std::string object = WriteObject(dir, "typed.obj", Header(0, 0, 0), "x");
    // Naming the same file repeatedly is allowed. Six valid pointers are supplied so that the
    // refusal of 6 comes from the limit of five sources.
    const char* six[] = {binary.c_str(), binary.c_str(), binary.c_str(),
                         binary.c_str(), binary.c_str(), binary.c_str()};
    const char* withObject[] = {binary.c_str(), object.c_str()};
    const std::string missing = dir / "missing.bin";
    const char* withMissing[] = {binary.c_str(), missing.c_str()};
    const std::string destination = dir / "merged.obj";
    C_CodeFileHeader header(kStamp);
    EXPECT_TRUE(header.MergeFiles(six, 5, destination.c_str(), nullptr, 0, nullptr, nullptr, kStamp));
    // The accepted merge is deleted, so the last check can tell that no refused call created the
    // destination.
    std::filesystem::remove(destination);
    EXPECT_FALSE(header.MergeFiles(six, 6, destination.c_str(), nullptr, 0, nullptr, nullptr, kStamp));
    EXPECT_FALSE(header.MergeFiles(withObject, 2, destination.c_str(), nullptr, 0, nullptr, nullptr, kStamp));
    EXPECT_FALSE(
        header.MergeFiles(withMissing, 2, destination.c_str(), nullptr, 0, nullptr, nullptr, kStamp));
    EXPECT_FALSE(header.MergeFiles(six, -1, destination.c_str(), nullptr, 0, nullptr, nullptr, kStamp));
    EXPECT_FALSE(std::filesystem::exists(destination));
}

TEST_F(C_CodeFileHeaderTest, VersionStampFillsTextAndNumbers) {
    C_CodeFileHeader header(kStamp);
    header.SetVersionStamp("Gang Writer", 0x1A, 5, 1234, std::chrono::year{2023} / 11 / 7);
    // The major number is printed in hex, 0x1A as "1A", and the minor one with two digits, while
    // month and day are not padded. The text is 34 characters long, so 30 spaces fill the 64-byte
    // field.
    EXPECT_EQ(Field(header.version, 64), "Gang Writer, Ver.1A.05 - 11/7/2023" + std::string(30, ' '));
    EXPECT_EQ(header.versionMajor, 0x1A);
    EXPECT_EQ(header.versionMinor, 5);
    EXPECT_EQ(header.versionValue, 1234u);

    // A name of 80 characters uses up the whole field: the cut falls at 64, and neither version
    // nor date is left in the text.
    header.SetVersionStamp(std::string(80, 'n').c_str(), 1, 2, 3, std::chrono::year{2023} / 1 / 1);
    EXPECT_EQ(Field(header.version, 64), std::string(64, 'n'));
}

TEST_F(C_CodeFileHeaderTest, VersionFromTheModuleFolder) {
    // The module is this test program (no module handle is set), so the file goes beside it.
    const std::filesystem::path folder =
        std::filesystem::path(platform::ModuleFilePath(nullptr)).parent_path();
    // The process id keeps test programs that run at the same time from sharing this file, since
    // it lies outside the test's own folder.
    const std::string name = "objfile-test-" + std::to_string(::getpid()) + ".ver";
    const std::string path = (folder / name).string();
    C_VersionBlock block;
    ASSERT_EQ(block.Write(path.c_str(), "VER ", "Flash Product", "2.31", "third", 1, 2, 3), 0);

    C_CodeFileHeader header(kStamp);
    // Only the bare name is passed; the folder is supplied by the lookup of the module's path.
    EXPECT_TRUE(header.SetVersionFromFile(name.c_str()));
    EXPECT_EQ(Field(header.product, 24), "Flash Product           ");
    EXPECT_EQ(Field(header.productVersion, 8), "2.31    ");

    // The tag "VEX " in place of "VER " makes the file unacceptable. The product name must then
    // keep its earlier value, so the tag is judged before a field is touched.
    ASSERT_EQ(block.Write(path.c_str(), "VEX ", "Other", "9", "", 0, 0, 0), 0);
    EXPECT_FALSE(header.SetVersionFromFile(name.c_str()));
    EXPECT_EQ(Field(header.product, 24), "Flash Product           ") << "unchanged";
    std::filesystem::remove(path);
    EXPECT_FALSE(header.SetVersionFromFile(name.c_str()));
}
