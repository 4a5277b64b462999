/*
 * Checks how an object or package file is matched to an item of the chip list, and how flash sizes
 * come out of codes and board names. The plain tests hand the helpers small lists of their own.
 * The fixture's tests write real files into a temporary folder through the program's own
 * C_CodeFileHeader and C_MCPFile, then read them with GetChipInfoFromObjFile against the global
 * chip list and package tables. Those globals outlive a test, so the fixture fills the chip list
 * before each one and clears the list and both tables afterwards.
 */
#include "Writers/ChipRecords.h"

#include "Common/ObjFile/C_CodeFileHeader.h"
#include "Common/ObjFile/C_MCPFile.h"
#include "Support/TempDir.h"
#include "Writers/ChipDatabase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using testsupport::TempDir;

namespace {

// The default series 0x900001 belongs to the K210 family; a test that needs another series passes
// it.
sChipInfo Chip(const std::string& name, DWORD series = 0x900001, const std::string& package = "") {
    sChipInfo chip;
    chip.ChipName = name;
    chip.SeriesEnum = series;
    chip.Package = package;
    return chip;
}

// Gives each match as "name:length", so that one comparison covers the order, the names and the
// match lengths.
std::vector<std::string> Names(const std::vector<ChipMatch>& matches) {
    std::vector<std::string> names;
    for (const ChipMatch& match : matches) {
        names.push_back(match.ChipName + ":" + std::to_string(match.MatchLength));
    }
    return names;
}

// Type-16 object layout (format 0x1100, variant 0x3000): its 30-byte information block is the
// last 30 bytes of the code written, so byte 18 of the block is code[size - 12].
C_CodeFileHeader ObjectHeader(const std::string& bodyName) {
    C_CodeFileHeader header;
    header.format = 0x1100;
    header.variant = 0x3000;
    header.chipID = 0x05880000;
    // The body name is a fixed-width field filled up with spaces and without a terminator; a
    // longer name is cut to the field.
    std::memset(header.bodyName, ' ', sizeof header.bodyName);
    std::memcpy(header.bodyName, bodyName.data(), std::min(bodyName.size(), sizeof header.bodyName));
    return header;
}

// `size` counts the information block too and must be at least 30. With the default 200 the flag
// lands at byte 188 and the code proper is the first 170 bytes.
std::string WriteObject(const TempDir& dir, const std::string& name, const std::string& bodyName,
                        bool vssFlag = false, size_t size = 200) {
    std::string code(size, '\x11');
    // The "off" value is 0x02 and not 0, so a reader that took any non-zero byte for the flag
    // would fail.
    code[size - 30 + 18] = vssFlag ? '\x01' : '\x02';
    const std::string path = dir / name;
    EXPECT_TRUE(ObjectHeader(bodyName).WriteFile(path.c_str(), code.data(), static_cast<DWORD>(code.size()),
                                                 nullptr, nullptr));
    return path;
}

// Every object is added with its target number and a second number of 0. In the tests below,
// target 0 makes it the internal object that a package yields, and target 1 does not.
std::string WritePackage(const TempDir& dir, const std::string& name,
                         const std::vector<std::pair<std::string, WORD>>& objects) {
    C_MCPFile package;
    for (const auto& [path, target] : objects) {
        // A negative index means that the object was not taken into the package.
        EXPECT_GE(package.AddObjectFile(path.c_str(), target, 0, 0), 0) << path;
    }
    const std::string path = dir / name;
    EXPECT_TRUE(package.Save(path.c_str()));
    return path;
}

class ChipDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The order counts: tests change K210H as item 1 and KVD as item 2, and K210 stands before
        // K210H so that the longer name has to win by its length and not by its place.
        g_ChipInfoList = {Chip("K210"), Chip("K210H", 0x90000D, "SOP8"), Chip("KVD", 0x900005)};
        g_ChipInfoList[1].SpiFlashVssCtrl = 1;
        g_ChipInfoList[1].ApRomSize = 0x10000;
    }
    void TearDown() override {
        g_ChipInfoList.clear();
        g_PackageFormList.clear();
        g_PackageSymbols.clear();
    }

    static sPackageFormItem Row(const std::string& packet, const std::string& symbol, int32_t type) {
        sPackageFormItem row;
        row.ItemName = "PKG_" + packet;
        row.PackageSymbol = symbol;
        row.PacketName = packet;
        // The body name is searched for the packet name with its underscore, as in "KVD_TSSOP20".
        row.PrefixedPacketName = "_" + packet;
        row.PacketType = type;
        return row;
    }

    TempDir m_dir;
};

} // namespace

TEST(ChipRecords, K210FamilyIsTestedByCodeAlone) {
    for (DWORD code : {0x900001u, 0x900002u, 0x900003u, 0x900004u, 0x900007u, 0x900008u, 0x90000Bu, 0x90000Du,
                       0x900010u, 0x900011u}) {
        EXPECT_TRUE(IsK210SeriesChip(code)) << std::hex << code;
    }
    // The gaps between the family's codes are listed as well, so a simple range check from
    // 0x900001 to 0x900011 would fail here.
    for (DWORD code :
         {0x900005u, 0x900006u, 0x900009u, 0x90000Au, 0x90000Cu, 0x90000Eu, 0x90000Fu, 0x900012u, 0u}) {
        EXPECT_FALSE(IsK210SeriesChip(code)) << std::hex << code;
    }
}

TEST(ChipRecords, CommonPrefixIgnoresCaseAndStopsAtTheShorterText) {
    EXPECT_EQ(GetCommonPrefixLength("K210H", "k210"), 4);
    EXPECT_EQ(GetCommonPrefixLength("k210", "K210H"), 4);
    // "K21" agrees and then '0' meets '1', so the length is 3.
    EXPECT_EQ(GetCommonPrefixLength("K210L313", "K211"), 3);
    EXPECT_EQ(GetCommonPrefixLength("", "K210"), 0);
}

TEST(ChipRecords, FlashSizeFromBoardName) {
    // For the same value this board gives 0x100000 more than an ordinary one, and its name is
    // found in either case.
    EXPECT_EQ(GetFlashSizeFromBoardName(0x0F, "MAINBODY_L8Z3"), 0x110000u);
    EXPECT_EQ(GetFlashSizeFromBoardName(0x0F, "mainbody_l8z3"), 0x110000u);
    EXPECT_EQ(GetFlashSizeFromBoardName(0x0F, "MAINBODY_OTHER"), 0x10000u);
    // Bit 7 counts for the four wide boards only.
    EXPECT_EQ(GetFlashSizeFromBoardName(0x8F, "MAINBODY_L093"), 0x90000u);
    // With bit 7 the value counts as 0x8F + 1 = 0x90 units of 0x1000; without it, 0x0F + 1 = 0x10
    // units give the 0x10000 expected below.
    EXPECT_EQ(GetFlashSizeFromBoardName(0x8F, "MAINBODY_KVD8573"), 0x90000u);
    EXPECT_EQ(GetFlashSizeFromBoardName(0x8F, "MAINBODY_L032"), 0x90000u);
    EXPECT_EQ(GetFlashSizeFromBoardName(0x8F, "MAINBODY_X"), 0x10000u);
    EXPECT_EQ(GetFlashSizeFromBoardName(0xFFFFFFFF, "MAINBODY_L8Z3"), 0u);
}

TEST(ChipRecords, FlashGeometryByGroup) {
    // Both outputs start at 1, a value no case expects, so a call that leaves one of them
    // unwritten shows.
    DWORD first = 1;
    DWORD flash = 1;
    // Group A knows no flash code 12.
    EXPECT_EQ(GetChipFlashGeometry(0xC5, 0x100001, first, flash), 0);
    EXPECT_EQ(first, 0x8000u);
    EXPECT_EQ(flash, 0u);
    // The high four bits are the flash code and the low four the first-size code: 0xC5 is flash
    // code 12 with first-size code 5. The result is 1 when both give a size; when one has none,
    // the other is still filled in.
    EXPECT_EQ(GetChipFlashGeometry(0xC5, 0x100002, first, flash), 1);
    EXPECT_EQ(first, 0x8000u);
    EXPECT_EQ(flash, 0x100000u);
    EXPECT_EQ(GetChipFlashGeometry(0xDF, 0x90000F, first, flash), 1);
    EXPECT_EQ(first, 0x5000u);
    EXPECT_EQ(flash, 0x180000u);
    // Flash code 8 is 148480 bytes for three series of group B only.
    EXPECT_EQ(GetChipFlashGeometry(0x80, 0x100003, first, flash), 1);
    // 148480 bytes are 145 KiB, where the other series get 128 KiB for the same code.
    EXPECT_EQ(flash, 148480u);
    EXPECT_EQ(GetChipFlashGeometry(0x80, 0x600001, first, flash), 1);
    EXPECT_EQ(flash, 148480u);
    EXPECT_EQ(GetChipFlashGeometry(0x80, 0x100002, first, flash), 1);
    EXPECT_EQ(flash, 0x20000u);
    EXPECT_EQ(GetChipFlashGeometry(0x80, 0x100001, first, flash), 1);
    EXPECT_EQ(flash, 0x20000u);
    // A first-size code without a size gives 0.
    EXPECT_EQ(GetChipFlashGeometry(0x4B, 0x100002, first, flash), 0);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(flash, 0x8000u);
    // A series that codes nothing leaves both 0.
    EXPECT_EQ(GetChipFlashGeometry(0x45, 0x900001, first, flash), 0);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(flash, 0u);
}

TEST(ChipRecords, SelectionFindsNamesInTheTextAndSortsStably) {
    const std::vector<sChipInfo> chips = {Chip("K21"),   Chip("K210"), Chip(""),  Chip("KVD"),
                                          Chip("K210H"), Chip("k210"), Chip("K2")};
    // "K21", "K210", "K210H" and "K2" all occur in the text. Unlike GetCommonPrefixLength, the
    // selection tells upper from lower case, so "k210" drops out.
    std::vector<ChipMatch> matches = SelectChipMatches("K210H_SOP8", chips);
    // List order; the empty name and the name of another case fit nothing.
    EXPECT_EQ(Names(matches), (std::vector<std::string>{"K21:3", "K210:4", "K210H:5", "K2:2"}));
    SortChipMatches(matches);
    EXPECT_EQ(Names(matches), (std::vector<std::string>{"K210H:5", "K210:4", "K21:3", "K2:2"}));

    // Equal lengths keep the list order.
    const std::vector<sChipInfo> twins = {Chip("AB", 1), Chip("X"), Chip("AB", 2), Chip("AB", 3)};
    // "X" fits too, with length 1, and stands between the twins in the list; the series numbers
    // tell the three "AB" items apart after the sort.
    matches = SelectChipMatches("ABX", twins);
    SortChipMatches(matches);
    ASSERT_EQ(matches.size(), 4u);
    EXPECT_EQ(matches[0].SeriesEnum, 1u);
    EXPECT_EQ(matches[1].SeriesEnum, 2u);
    EXPECT_EQ(matches[2].SeriesEnum, 3u);

    sChipInfo best = Chip("unchanged");
    // A search that finds nothing, or gets an empty text, returns false and leaves the caller's
    // item as it was.
    EXPECT_FALSE(FindBestChipItem("Z80", chips, best));
    EXPECT_EQ(best.ChipName, "unchanged");
    EXPECT_FALSE(FindBestChipItem("", chips, best));
    // "K210H" is not in this text, so "K210" with 4 characters wins over "K21" with 3.
    EXPECT_TRUE(FindBestChipItem("K210L313", chips, best));
    EXPECT_EQ(best.ChipName, "K210");
}

TEST_F(ChipDatabaseTest, ObjectFileSelectsTheLongestFittingItem) {
    // The name need not start the body name: leading spaces and the package suffix are passed
    // over, and K210H with 5 characters beats K210 with 4.
    const std::string path = WriteObject(m_dir, "a.obj", "  K210H_SOP8 ", true);
    sObjChipInfo info;
    ASSERT_EQ(GetChipInfoFromObjFile(path, info), 1);
    EXPECT_EQ(info.ChipName, "K210H");
    EXPECT_EQ(info.ApRomSize, 0x10000u);
    EXPECT_EQ(info.ObjPath, path);
    EXPECT_EQ(info.ObjFileKind, 16);
    // The size is that of the code without its information block, 170 bytes.
    EXPECT_EQ(info.ObjSize, 200u - 30u);
    EXPECT_EQ(info.ObjHeaderLength, 256u);
    EXPECT_EQ(info.ObjMergeCount, 0u);
    // Item with VSS control, K210 family, object flag set.
    EXPECT_EQ(info.VssCtrlOn, 1);
    // No package table: packet type 0.
    EXPECT_EQ(info.PackageType, 0);

    // The object's flag alone does not turn VSS control on.
    g_ChipInfoList[1].SpiFlashVssCtrl = 0;
    ASSERT_EQ(GetChipInfoFromObjFile(path, info), 1);
    EXPECT_EQ(info.VssCtrlOn, 0);
    g_ChipInfoList[1].SpiFlashVssCtrl = 1;
    ASSERT_EQ(GetChipInfoFromObjFile(WriteObject(m_dir, "b.obj", "K210H", false), info), 1);
    EXPECT_EQ(info.VssCtrlOn, 0);
}

TEST_F(ChipDatabaseTest, ObjectFileFailuresLeaveTheRecordReset) {
    sObjChipInfo info;
    info.ChipName = "stale";
    // The record is reset before the file is looked at or at the latest on the failure, so the
    // stale name must be gone.
    EXPECT_EQ(GetChipInfoFromObjFile(m_dir / "missing.obj", info), 0);
    EXPECT_EQ(info.ChipName, "");
    EXPECT_EQ(info.PackageType, 13);

    // No item fits the body name.
    EXPECT_EQ(GetChipInfoFromObjFile(WriteObject(m_dir, "z.obj", "Z80_DIP40"), info), 0);
    EXPECT_EQ(info.ChipName, "");

    // A damaged file sum: only the computed sum is kept.
    const std::string path = WriteObject(m_dir, "bad.obj", "K210H");
    std::string bytes = testsupport::ReadAll(path);
    // The file's last two bytes hold its checksum, low byte first.
    const WORD stored = static_cast<WORD>(static_cast<BYTE>(bytes[bytes.size() - 2]) |
                                          static_cast<BYTE>(bytes[bytes.size() - 1]) << 8);
    // One bit of the stored sum changes and the code stays the same, so the sum computed on
    // reading still equals the old stored value.
    bytes[bytes.size() - 1] = static_cast<char>(bytes[bytes.size() - 1] ^ 0x40);
    m_dir.Write("bad.obj", bytes);
    EXPECT_EQ(GetChipInfoFromObjFile(path, info), 0);
    EXPECT_EQ(info.ObjChecksum, stored);
    EXPECT_EQ(info.ObjFileKind, -1);
    EXPECT_EQ(info.ChipName, "");
    EXPECT_EQ(info.ObjPath, "");

    // A valid header of no known format is refused.
    C_CodeFileHeader unknown = ObjectHeader("K210H");
    unknown.format = 0x7777;
    const std::string code(64, 'c');
    ASSERT_TRUE(unknown.WriteFile((m_dir / "unknown.obj").c_str(), code.data(), 64, nullptr, nullptr));
    EXPECT_EQ(GetChipInfoFromObjFile(m_dir / "unknown.obj", info), 0);
}

TEST_F(ChipDatabaseTest, MergedObjectTakesItsSizeFromTheFirstPair) {
    // The two lengths differ, so a reported 100 can be neither the second part's 60 nor the total
    // of 160.
    const std::string first = m_dir.Write("first.bin", std::string(100, 'a'));
    const std::string second = m_dir.Write("second.bin", std::string(60, 'b'));
    const char* sources[] = {first.c_str(), second.c_str()};
    C_CodeFileHeader header = ObjectHeader("KVD_X");
    const std::string path = m_dir / "merged.obj";
    const std::string trailer(40, '\0');
    ASSERT_TRUE(header.MergeFiles(sources, 2, path.c_str(), trailer.data(), 40, nullptr, nullptr));
    sObjChipInfo info;
    ASSERT_EQ(GetChipInfoFromObjFile(path, info), 1);
    EXPECT_EQ(info.ChipName, "KVD");
    EXPECT_EQ(info.ObjMergeCount, 2u);
    EXPECT_EQ(info.ObjSize, 100u);
}

TEST_F(ChipDatabaseTest, PackageTypeFromPacketNameItemPackageOrSymbol) {
    g_PackageFormList = {Row("TSSOP20", "T", 10), Row("SOP8", "S", 4), Row("DIE", "D", 0),
                         Row("QFN32", "Q", 12)};
    // The symbols are one character each, the same ones that the rows above carry.
    g_PackageSymbols = "TSDQ";
    sObjChipInfo info;
    // "_" + packet name in the body name; the longer packet name comes first in the table.
    ASSERT_EQ(GetChipInfoFromObjFile(WriteObject(m_dir, "p1.obj", "KVD_TSSOP20"), info), 1);
    EXPECT_EQ(info.PackageType, 10);
    // The item's own Package, case ignored.
    g_ChipInfoList[2].Package = "qfn32";
    ASSERT_EQ(GetChipInfoFromObjFile(WriteObject(m_dir, "p2.obj", "KVD"), info), 1);
    EXPECT_EQ(info.PackageType, 12);
    g_ChipInfoList[2].Package.clear();
    // The chip name followed by a package symbol.
    ASSERT_EQ(GetChipInfoFromObjFile(WriteObject(m_dir, "p3.obj", "xKVDQ1"), info), 1);
    // The 'Q' right after "KVD" is the symbol of the QFN32 row, type 12; what stands before the
    // name and after the symbol does not matter.
    EXPECT_EQ(info.PackageType, 12);
    // 'Z' is no package symbol, so the type falls back to 0.
    ASSERT_EQ(GetChipInfoFromObjFile(WriteObject(m_dir, "p4.obj", "KVDZ"), info), 1);
    EXPECT_EQ(info.PackageType, 0);
}

TEST_F(ChipDatabaseTest, PatternCharactersInNamesAndSymbolsMatchThemselves) {
    g_ChipInfoList = {Chip("K2.0+"), Chip("K2")};
    g_PackageFormList = {Row("LQFP48", "]", 1), Row("SOP8", "^", 4)};
    // ']' and '^' have a meaning of their own inside a pattern's character set, as '.' and '+'
    // have outside one; here they must count as plain characters.
    g_PackageSymbols = "]^";
    sObjChipInfo info;
    ASSERT_EQ(GetChipInfoFromObjFile(WriteObject(m_dir, "s1.obj", "K2.0+^"), info), 1);
    EXPECT_EQ(info.ChipName, "K2.0+");
    EXPECT_EQ(info.PackageType, 4);
    // "." is no wildcard: "K2x0+" holds only "K2", which no symbol follows.
    ASSERT_EQ(GetChipInfoFromObjFile(WriteObject(m_dir, "s2.obj", "K2x0+]"), info), 1);
    EXPECT_EQ(info.ChipName, "K2");
    EXPECT_EQ(info.PackageType, 0);
    ASSERT_EQ(GetChipInfoFromObjFile(WriteObject(m_dir, "s3.obj", "K2]"), info), 1);
    EXPECT_EQ(info.PackageType, 1);
}

TEST_F(ChipDatabaseTest, PackageGivesItsFirstInternalObjectAndKeepsItWhileReferred) {
    // The external object goes in first, so a reader that simply took the first entry would report
    // KVD.
    const std::string external = WriteObject(m_dir, "ext.obj", "KVD");
    const std::string internal = WriteObject(m_dir, "int.obj", "K210H_X", true);
    const std::string package = WritePackage(m_dir, "pack.mcp", {{external, 1}, {internal, 0}});

    std::string extracted;
    sObjChipInfo copy;
    {
        sObjChipInfo info;
        ASSERT_EQ(GetChipInfoFromObjFile(package, info), 1);
        EXPECT_EQ(info.ChipName, "K210H");
        EXPECT_EQ(info.VssCtrlOn, 1);
        extracted = info.ObjPath;
        // The record names an extracted copy of the object, equal byte for byte but at a path of
        // its own.
        EXPECT_NE(extracted, internal);
        EXPECT_EQ(testsupport::ReadAll(extracted), testsupport::ReadAll(internal));
        // Copying the record shares the ownership of the extracted file, which is removed when the
        // last owner lets go.
        copy = info;
    }
    // The record that was read is gone; its copy still names a file that exists.
    EXPECT_TRUE(std::filesystem::exists(extracted));
    copy.Reset();
    EXPECT_FALSE(std::filesystem::exists(extracted));
}

TEST_F(ChipDatabaseTest, PackageWithoutInternalObjectOrInsideAPackageGivesNothing) {
    const std::string external = WriteObject(m_dir, "ext.obj", "KVD");
    sObjChipInfo info;
    EXPECT_EQ(GetChipInfoFromObjFile(WritePackage(m_dir, "only-ext.mcp", {{external, 1}}), info), 0);

    const std::string inner = WritePackage(m_dir, "inner.mcp", {{WriteObject(m_dir, "k.obj", "K210H"), 0}});
    // Read on its own the inner package gives its object, so the refusal that follows comes from
    // the nesting alone.
    ASSERT_EQ(GetChipInfoFromObjFile(inner, info), 1);
    EXPECT_EQ(GetChipInfoFromObjFile(WritePackage(m_dir, "outer.mcp", {{inner, 0}}), info), 0);
    EXPECT_EQ(info.ChipName, "");
}
