/*
 * Pins the reset values, the copying and the checksums of the records that carry a chip item, an
 * object and its prepared data, together with the byte sum those checksums rest on. Filled() gives
 * the chip tests an item whose set fields differ from what Reset must leave, so a forgotten one
 * shows. The checksum cases are small enough to work out by hand: the 16-bit byte sum, then its
 * two's complement.
 */
#include "Settings/ProgramHelpers.h"
#include "Settings/sChipInfo.h"
#include "Writers/sObjChipInfo.h"
#include "Writers/sPrepareData.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace {

sChipInfo Filled() {
    sChipInfo chip;
    chip.ChipName = "K210H";
    chip.Package = "SOP8";
    chip.ChipPID = 0x12;
    chip.UCID = {1, 2, 3, 4};
    chip.DefaultCfg = {5, 6};
    chip.BYPASS = 3;
    chip.CfgType = 7;
    chip.ReservedWord = 9;
    // The nested item has a list of its own, so a copy has to be independent at two levels.
    sChipInfo compatible;
    compatible.ChipName = "K210";
    compatible.PacketSupportSPIM = {4};
    chip.CompatibleChips.push_back(compatible);
    chip.PacketSupportSPIM = {1, 2};
    return chip;
}

} // namespace

TEST(ChipInfoRecords, ResetValues) {
    sChipInfo chip = Filled();
    chip.Reset();
    EXPECT_EQ(chip.ChipName, "");
    EXPECT_EQ(chip.Package, "");
    EXPECT_EQ(chip.ChipPID, 0u);
    // Reset is no plain zero fill: the mask and the IDs go to all ones, the two counters to 1 and
    // BYPASS to 255.
    EXPECT_EQ(chip.ChipIDMask, 0xFFFFFFFFu);
    EXPECT_EQ(chip.UCID, (std::array<DWORD, 4>{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}));
    EXPECT_EQ(chip.DefaultCfg, (std::array<DWORD, 2>{0, 0}));
    EXPECT_EQ(chip.ProgramTimes, 1);
    EXPECT_EQ(chip.ChipEraseTimes, 1);
    EXPECT_EQ(chip.SeriesEnum, 0xFFFFFFu);
    EXPECT_EQ(chip.ReservedWord, 0);
    EXPECT_EQ(chip.BYPASS, 255);
    EXPECT_EQ(chip.CfgType, 0);
    EXPECT_TRUE(chip.CompatibleChips.empty());
    EXPECT_TRUE(chip.PacketSupportSPIM.empty());
}

TEST(ChipInfoRecords, CopiesAreIndependentValues) {
    const sChipInfo original = Filled();
    sChipInfo copy;
    copy = original;
    EXPECT_EQ(copy.UCID, original.UCID);
    EXPECT_EQ(copy.ReservedWord, 9);
    ASSERT_EQ(copy.CompatibleChips.size(), 1u);
    copy.CompatibleChips[0].ChipName = "changed";
    copy.CompatibleChips[0].PacketSupportSPIM.push_back(8);
    copy.PacketSupportSPIM.clear();
    EXPECT_EQ(original.CompatibleChips[0].ChipName, "K210");
    EXPECT_EQ(original.CompatibleChips[0].PacketSupportSPIM, std::vector<DWORD>{4});
    EXPECT_EQ(original.PacketSupportSPIM, (std::vector<DWORD>{1, 2}));

    // A list of items holds copies too.
    std::vector<sChipInfo> list(3, original);
    list[1].Reset();
    EXPECT_EQ(list[0].ChipName, "K210H");
    EXPECT_EQ(list[2].CompatibleChips.size(), 1u);
}

TEST(ChipInfoRecords, ObjectRecordResetReleasesTheFileOwner) {
    sObjChipInfo info;
    info.ChipName = "K210";
    info.ObjSize = 1;
    info.ObjChecksum = 2;
    info.PackageType = 3;
    info.ObjFileKind = 16;
    info.ObjPath = "/tmp/x.obj";
    auto owner = std::make_shared<int>(1);
    info.ObjFileOwner = owner;
    // One reference is the local pointer, the other the record's; the drop to 1 below shows that
    // Reset gave its share back.
    EXPECT_EQ(owner.use_count(), 2);
    info.Reset();
    EXPECT_EQ(owner.use_count(), 1);
    EXPECT_EQ(info.ChipName, "");
    EXPECT_EQ(info.ObjSize, 0u);
    EXPECT_EQ(info.ObjChecksum, 0);
    // 13 and -1 stand for a reset record, since 0 is a packet type that an object read
    // successfully can have.
    EXPECT_EQ(info.PackageType, 13);
    EXPECT_EQ(info.ObjFileKind, -1);
    EXPECT_EQ(info.ObjPath, "");
}

TEST(ChipInfoRecords, PreparedDataChecksumsAndReset) {
    EXPECT_EQ(sPrepareData::Checksum({}), 0u);
    const std::vector<BYTE> three = {1, 2, 3};
    // The bytes add up to 6, and 0x10000 - 6 = 0xFFFA.
    EXPECT_EQ(sPrepareData::Checksum(three), 0xFFFAu);
    // 256 x 0xFF = 0xFF00.
    EXPECT_EQ(sPrepareData::Checksum(std::vector<BYTE>(256, 0xFF)), 0x100u);
    // A sum of exactly 0x10000 wraps to 0, and so does its checksum.
    std::vector<BYTE> wrap(257, 0xFF);
    // 257 x 0xFF is 0xFFFF, so this one byte more makes 0x10000.
    wrap.push_back(0x01);
    EXPECT_EQ(GetByteSum16(wrap.data(), static_cast<int64_t>(wrap.size())), 0);
    EXPECT_EQ(sPrepareData::Checksum(wrap), 0u);

    sPrepareData data;
    data.ApromData.assign(1000, 1);
    data.ConfigData.assign(8, 2);
    data.ApromChecksum = 5;
    data.SpiFlashSSNumber = 6;
    // Reset has to empty the buffers without giving up their memory, which the unchanged capacity
    // shows.
    const size_t capacity = data.ApromData.capacity();
    data.Reset();
    EXPECT_TRUE(data.ApromData.empty());
    EXPECT_TRUE(data.ConfigData.empty());
    EXPECT_EQ(data.ApromData.capacity(), capacity);
    EXPECT_EQ(data.ApromChecksum, 0u);
    EXPECT_EQ(data.SpiFlashSSNumber, 0u);
}

TEST(WriterHelpers, ByteSumIsTheSameAtAnyAlignment) {
    std::vector<BYTE> bytes(70000);
    std::iota(bytes.begin(), bytes.end(), BYTE{0});
    // Starting at byte 3 leaves an odd address offset and 69997 bytes, no multiple of a word; the
    // total passes 65536 many times.
    const uint64_t total = std::accumulate(bytes.begin() + 3, bytes.end(), uint64_t{0});
    EXPECT_EQ(GetByteSum16(bytes.data() + 3, static_cast<int64_t>(bytes.size() - 3)), total % 65536);
    EXPECT_EQ(GetByteSum16(bytes.data(), 0), 0);
    EXPECT_EQ(GetByteSum16(bytes.data(), -4), 0);
    const BYTE high[] = {0xFF, 0x80};
    // 0xFF + 0x80 = 0x17F holds only when bytes are added unsigned; as signed values they would
    // give -129.
    EXPECT_EQ(GetByteSum16(high, 2), 0x17F);
}

TEST(WriterHelpers, SingleBackslash) {
    EXPECT_TRUE(IsSingleBackslash("\\"));
    EXPECT_FALSE(IsSingleBackslash("\\\\"));
    EXPECT_FALSE(IsSingleBackslash("/"));
    EXPECT_FALSE(IsSingleBackslash(""));
}
