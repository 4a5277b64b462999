#include "Settings/QuadrixConstants.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

TEST(ChipIdTable, LooksUpByIdAndByName) {
    EXPECT_EQ(GetChipIdName(0x100001), "Q07333");
    EXPECT_EQ(GetChipIdName(0x90000D), "K210H");
    // Two codes share "KVM": by name the first row in table order answers.
    EXPECT_EQ(GetChipIdName(0x90000F), "KVM");
    EXPECT_EQ(GetChipIdName(0x800005), "KVM");
    EXPECT_EQ(GetChipIdByName("KVM"), 0x800005);
    EXPECT_EQ(GetChipIdByName("K210HV"), 0x900011);
    EXPECT_EQ(GetChipIdByName("KVD_OTP"), 0x900006);
    // Unknown codes and names; names compare exactly.
    EXPECT_EQ(GetChipIdName(0x900012), "");
    EXPECT_EQ(GetChipIdName(0), "");
    EXPECT_EQ(GetChipIdByName("kvm"), 0);
    EXPECT_EQ(GetChipIdByName("K210"), 0);
    EXPECT_EQ(GetChipIdByName(""), 0);
}

TEST(ChipIdTable, IdsAreUnique) {
    std::set<int32_t> ids;
    for (const sChipIdItem& item : g_ChipIdTable) {
        EXPECT_TRUE(ids.insert(item.Id).second) << std::hex << item.Id;
        EXPECT_FALSE(item.Name.empty());
    }
    EXPECT_EQ(ids.size(), 45u);
}
