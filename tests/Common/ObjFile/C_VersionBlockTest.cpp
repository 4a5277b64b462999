/*
 * Checks the 58-byte file that C_VersionBlock writes, both as raw bytes and as a second object
 * reads it back. One test follows a block from Write through the file into a fresh reader; the
 * other edits or swaps the file to reach the refusals. The fixture supplies the temporary folder,
 * and its TearDown clears the injected file fault.
 */
#include "Common/ObjFile/C_VersionBlock.h"

#include "ObjFileFixture.h"

#include <gtest/gtest.h>

#include <string>

using namespace objfiletest;
using testsupport::ReadAll;

namespace {

class C_VersionBlockTest : public ObjFileTest {};

} // namespace

TEST_F(C_VersionBlockTest, WrittenBlockReadsBackAndHidesItsTexts) {
    const std::string path = dir / "product.ver";
    C_VersionBlock writer;
    ASSERT_EQ(writer.Write(path.c_str(), "VER ", "Quadrix Gang Programmer K210", "V1.02.003", "build note", 7,
                           0x1234, 0xFFFF),
              C_VersionBlock::kOk);
    const std::string bytes = ReadAll(path);
    // Tag 4, product 24, version 8, text 16 and three 2-byte values make 58, so the text starts at
    // 36 and the values at 52.
    ASSERT_EQ(bytes.size(), 58u);
    EXPECT_EQ(bytes.substr(0, 4), "VER ");
    EXPECT_EQ(bytes.find("Quadrix"), std::string::npos) << "the product text is not stored plainly";
    EXPECT_EQ(bytes.find("V1.02"), std::string::npos);
    EXPECT_EQ(bytes.substr(36, 16), "build note      ");
    EXPECT_EQ(GetAt<uint16_t>(bytes, 52), 7);
    EXPECT_EQ(GetAt<uint16_t>(bytes, 54), 0x1234);
    EXPECT_EQ(GetAt<uint16_t>(bytes, 56), 0xFFFF);

    C_VersionBlock reader;
    ASSERT_EQ(reader.Read(path.c_str()), C_VersionBlock::kOk);
    EXPECT_EQ(reader.GetProduct(), "Quadrix Gang Programmer ") << "cut to 24";
    EXPECT_EQ(reader.GetVersion(), "V1.02.00") << "cut to 8";
    EXPECT_EQ(reader.GetText(), "build note      ");
    EXPECT_EQ(reader.GetValue(1), 0x1234);
    // Values count from 0, so index 3 is past the last one and gives 0.
    EXPECT_EQ(reader.GetValue(3), 0);
}

TEST_F(C_VersionBlockTest, ReaderStopsAtTheFirstNulAndRefusesOtherFiles) {
    const std::string path = dir / "short.ver";
    C_VersionBlock block;
    ASSERT_EQ(block.Write(path.c_str(), "VER ", "P", nullptr, nullptr, 0, 0, 0), C_VersionBlock::kOk);
    std::string bytes = ReadAll(path);
    // Offset 5 is the second product character, right after the 4-byte tag and the "P".
    bytes[5] = '\0'; // a NUL stays a NUL through the substitution
    dir.Write("short.ver", bytes);
    ASSERT_EQ(block.Read(path.c_str()), C_VersionBlock::kOk);
    EXPECT_EQ(block.GetProduct(), "P");
    EXPECT_EQ(block.GetVersion(), "        ");

    EXPECT_EQ(block.Read((dir / "missing.ver").c_str()), C_VersionBlock::kCannotOpen);
    EXPECT_EQ(block.Read(dir.Write("other.ver", "VEX " + std::string(54, 'x')).c_str()),
              C_VersionBlock::kNotVersionFile);
    EXPECT_EQ(block.Read(dir.Write("tiny.ver", "VE").c_str()), C_VersionBlock::kNotVersionFile);
    // The tag is right but one byte is missing, which gives kCannotOpen rather than
    // kNotVersionFile.
    EXPECT_EQ(block.Read(dir.Write("cut.ver", bytes.substr(0, 57)).c_str()), C_VersionBlock::kCannotOpen);
    platform::InjectFileFault(path, platform::FileFault::Rename);
    EXPECT_EQ(block.Write(path.c_str(), "VER ", "P", "1", "", 0, 0, 0), C_VersionBlock::kCannotOpen);
}
