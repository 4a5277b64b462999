/*
 * Tests the K243 page and the K247 page, which shares its fields and adds two. Picks and stored
 * indexes are checked against CONFIG0, whose default is all ones, and the data flash items against
 * CONFIG1 in half-kilobyte steps. Unlike a page with an LDROM reserve, the K243 counts its data
 * flash down from the full APROM size. The results are read from global records, which the tests
 * reset through InitializeDialog.
 */
#include "Dialogs/ChipPages/CDialogK243Property.h"
#include "Dialogs/ChipPages/CDialogK247Property.h"

#include "ChipPageTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using namespace chippagetest;

namespace {

// Each row pairs a grid name and a project key with the bits they own. The masks must not overlap,
// because CheckEveryOption expects a pick to leave the bits outside its own mask unchanged.
const std::vector<sField> kK243Fields = {
    {"Data Flash Enable", "DFEN", 1u << 0},
    {"Security Lock", "LOCK", 1u << 1},
    {"Chip Boot Selection", "CBS", 1u << 7},
    {"Brown Out Detection Enable", "CBODEN", 1u << 20},
    {"Brown Out Detection Reset", "CBORST", 1u << 21},
    {"Brown Out Detection Voltage", "CBOV", 15u << 22},
    {"Brown Out Detection Hysteresis", "CBHYS", 1u << 26},
    {"Low Voltage Reset Enable", "CLVR", 1u << 27},
};

// Works on a copy, so the K243 table stays as it is. The insert at position 3 puts bits 9:8
// between CBS and CBODEN; that only keeps bit order, as the check resets the page for every
// option.
std::vector<sField> K247Fields() {
    std::vector<sField> fields = kK243Fields;
    fields.insert(fields.begin() + 3, {"Reset debounce time select", "RST_DEB", 3u << 8});
    fields.push_back({"WDT Enable", "WDTCK", 1u << 31});
    return fields;
}

} // namespace

// The voltage field shows the arithmetic: option 5 clears 0x03C00000 from the all-ones default and
// adds 5 << 22, 0x01400000, giving 0xFD7FFFFF.
TEST(ChipPagesK243Test, EveryOptionOfBothPagesMapsToItsBitsAndBack) {
    CDialogK243Property k243;
    k243.InitializeDialog();
    CheckEveryOption(
        k243, [] { return g_K243Config.CONFIG0; }, kK243Fields);
    CDialogK247Property k247;
    k247.InitializeDialog();
    CheckEveryOption(
        k247, [] { return g_K247Config.CONFIG0; }, K247Fields());
}

TEST(ChipPagesK243Test, WordRebuiltFromStoredIndexes) {
    struct Case {
        Keys keys;
        uint32_t word;
    };
    // The out-of-range cases have visible wrong answers. CBOV 16 shifted by 22 would touch bit 26,
    // the hysteresis bit, and 4294967296 cut to 32 bits would be 0 and give 0xFC3FFFFF.
    const Case k243Cases[] = {
        {{{"DFEN", "0"},
          {"LOCK", "1"},
          {"CBS", "1"},
          {"CBODEN", "1"},
          {"CBORST", "1"},
          {"CBOV", "15"},
          {"CBHYS", "1"},
          {"CLVR", "1"}},
         0xFFFFFFFE},
        {{{"CBOV", "0"}}, 0xFC3FFFFF},
        // Missing, empty, unreadable and out-of-range values keep the defaults; a value never
        // spills into the neighbouring fields.
        {{}, 0xFFFFFFFF},
        {{{"LOCK", ""}, {"CBS", "x"}, {"CBOV", "16"}, {"DFEN", "-1"}, {"CLVR", "2"}}, 0xFFFFFFFF},
        {{{"CBOV", "4294967296"}}, 0xFFFFFFFF},
    };
    CDialogK243Property k243;
    k243.InitializeDialog();
    // The page isn't initialized again between cases, so each load must itself bring absent keys
    // back to their defaults; otherwise CBOV 0 from the second case would show up in the third.
    for (const Case& c : k243Cases) {
        LoadKeys(k243, c.keys);
        EXPECT_EQ(g_K243Config.CONFIG0, c.word) << c.keys.size();
    }
    EXPECT_EQ(g_K243Config.CBOV, 15);
    EXPECT_EQ(Shown(k243, "Brown Out Detection Voltage"), "4.6V");
    EXPECT_EQ(Shown(k243, "Data Flash Enable"), "No");

    CDialogK247Property k247;
    k247.InitializeDialog();
    // Two cleared fields at opposite ends of the word: bits 9:8 take away 0x300 and bit 31 takes
    // away 0x80000000.
    LoadKeys(k247, {{"RST_DEB", "0"}, {"WDTCK", "0"}});
    EXPECT_EQ(g_K247Config.CONFIG0, 0x7FFFFCFFu);
}

TEST(ChipPagesK243Test, DataFlashItemsSaveLoadAndShow) {
    CDialogK243Property page;
    page.InitializeDialog();
    page.SetDataFlashSizeRange(0x10000, 0x200);
    const auto& sizes = ItemNamed(page, "Data Flash Size").Options;
    // 0x10000 divided by 0x200 is 128 steps, and the zero size makes 129 entries.
    ASSERT_EQ(sizes.size(), 129u);
    EXPECT_EQ(sizes[1], "0.5 KByte");
    EXPECT_EQ(sizes.back(), "64.0 KByte");

    // Off: the "Config 1 Setting" row and the address read 0.
    EXPECT_EQ(GroupShown(page, 1), "0x00000000");
    EXPECT_EQ(Shown(page, "Data Flash Base Address (Hex)"), "0x00000");

    Pick(page, "Data Flash Enable", "Yes");
    Pick(page, "Data Flash Size", "1.5 KByte");
    // 1.5 KB is 0x600 bytes, and 0x10000 less 0x600 is 0xFA00. The size is kept and saved with its
    // fraction, so "1.5" comes back from the project unchanged.
    EXPECT_EQ(g_K243Config.CONFIG1, 0xFA00u);
    EXPECT_EQ(g_K243Config.DataFlashAddress, 0xFA00u);
    EXPECT_EQ(GroupShown(page, 1), "0x0000FA00");

    ProjectFile project;
    page.SaveConfig(project.Ini());
    EXPECT_EQ(project.Get("DataFlashAddress"), "0xFA00");
    EXPECT_EQ(project.Get("DataFlashSize"), "1.5");
    EXPECT_EQ(project.Keys(),
              (std::vector<std::string>{"DFEN", "LOCK", "CBS", "CBODEN", "CBORST", "CBOV", "CBHYS", "CLVR",
                                        "DataFlashAddress", "DataFlashSize"}));
    page.InitializeDialog();
    page.LoadConfig(project.Ini());
    EXPECT_EQ(g_K243Config.CONFIG0, 0xFFFFFFFEu);
    EXPECT_EQ(g_K243Config.CONFIG1, 0xFA00u);
    EXPECT_EQ(g_K243Config.DataFlashSize, 1.5);
    EXPECT_EQ(Shown(page, "Data Flash Size"), "1.5 KByte");
    EXPECT_TRUE(ItemNamed(page, "Data Flash Size").Enabled);

    // While a run keeps the page disabled, a refresh does not give the data-flash items back.
    page.EnableConfig(false);
    page.LoadConfig(project.Ini());
    EXPECT_FALSE(ItemNamed(page, "Data Flash Base Address (Hex)").Enabled);
    EXPECT_FALSE(ItemNamed(page, "Data Flash Size").Enabled);
    // The two items return because the loaded project has data flash on; enabling the page isn't
    // enough by itself.
    page.EnableConfig(true);
    EXPECT_TRUE(ItemNamed(page, "Data Flash Base Address (Hex)").Enabled);
}
