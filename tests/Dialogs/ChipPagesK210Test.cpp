/*
 * Drives the K210 and K210H option pages through their grids and checks the 16-bit configuration
 * word that results. A pick goes from the option text to an index, then into the global record and
 * its word; SaveConfig writes the indexes under keys and LoadConfig rebuilds the word from them.
 * Both pages start from 0x05F0. The records are globals, so a test calls InitializeDialog before
 * it relies on defaults. UpdateConfigProperties is the other way in, taking a record decoded from
 * a raw word.
 */
#include "Dialogs/ChipPages/CDialogK210HProperty.h"
#include "Dialogs/ChipPages/CDialogK210Property.h"

#include "ChipPageTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace chippagetest;

// Covers the items whose option index is the raw bit value. Fcpu option 2 on the K210, for
// instance, has mask 0x300 and shift 8, so 0x05F0 becomes 0x04F0 with 0x200 added, 0x06F0.
// "Protection Page" is left to a test of its own because its second option isn't stored as 1.
TEST(ChipPagesK210Test, EveryOptionMapsToItsBitsAndBack) {
    CDialogK210HProperty k210h;
    k210h.InitializeDialog();
    CheckEveryOption(k210h, [] { return uint32_t{g_K210HConfig.Word}; },
                     {
                         {"WDT Enable", "WDT", 1u << 7},
                         {"LVR Enable", "LVR", 1u << 6},
                         {"Security Lock (LOCK Bit)", "LOCK", 1u << 0},
                         {"Fcpu", "FCPU", 3u << 8},
                         {"Fsys", "FSYS", 3u << 10},
                         {"Battery Number", "BatteryNumber", 1u << 5},
                         {"Booster voltage at operation mode", "BoosterVoltage", 3u << 14},
                     });
    CDialogK210Property k210;
    k210.InitializeDialog();
    CheckEveryOption(k210, [] { return uint32_t{g_K210Config.Word}; },
                     {
                         {"WDT Enable", "WDT", 1u << 7},
                         {"LVR Enable", "LVR", 1u << 6},
                         {"Pull-high Resistor", "PullHighLow", 3u << 4},
                         {"VDD_SPI Power Source", "SPIVDD", 1u << 3},
                         {"Security Lock (LOCK Bit)", "LOCK", 1u << 0},
                         {"Fcpu", "Clock65C02", 3u << 8},
                         {"Fsys", "Clock65C02Peripheral", 3u << 10},
                     });
}

// Choosing 512 bytes stores 3 in bits 13:12, so 0x05F0 gains 0x3000 and becomes 0x35F0. The value
// 3, not the option's position in the list, is also what the project file keeps.
TEST(ChipPagesK210Test, ProtectionPageStoresThreeInBothBits) {
    CDialogK210Property page;
    page.InitializeDialog();
    ASSERT_EQ(g_K210Config.Word, 0x05F0);
    Pick(page, "Protection Page", "512 bytes in total");
    EXPECT_EQ(g_K210Config.ProtectionPage, 3);
    EXPECT_EQ(g_K210Config.Word, 0x35F0);
    // Pull-low is raw 1 in bits 5:4, which turns the low byte from 0xF0 into 0xD0. That is why the
    // word loaded back further down is 0x35D0.
    Pick(page, "Pull-high Resistor", "Pull-Low Resistor 150K");
    EXPECT_EQ(g_K210Config.Word & 0x30, 0x10);

    ProjectFile project;
    page.SaveConfig(project.Ini());
    EXPECT_EQ(project.Get("ProtectionPage"), "3");
    EXPECT_EQ(project.Keys(),
              (std::vector<std::string>{"LOCK", "SPIVDD", "PullHighLow", "LVR", "WDT", "Clock65C02",
                                        "Clock65C02Peripheral", "ProtectionPage"}));
    // Going back to the defaults first shows that the later values come from the project file and
    // not from what the global record still held.
    page.InitializeDialog();
    EXPECT_EQ(Shown(page, "Protection Page"), "Disable");
    page.LoadConfig(project.Ini());
    EXPECT_EQ(g_K210Config.Word, 0x35D0);
    EXPECT_EQ(Shown(page, "Protection Page"), "512 bytes in total");
    Pick(page, "Protection Page", "Disable");
    EXPECT_EQ(g_K210Config.Word, 0x05D0);

    CDialogK210HProperty k210h;
    k210h.InitializeDialog();
    Pick(k210h, "Protection Page", "512 bytes in total");
    EXPECT_EQ(g_K210HConfig.Word, 0x35F0);
}

TEST(ChipPagesK210Test, WordComposedFromStoredOptions) {
    CDialogK210HProperty k210h;
    k210h.InitializeDialog();
    // Bits 3:1 clear and bit 4 set whatever the word held before.
    k210h.UpdateConfigProperties(k210h.RecordOfWord(0xFFFF));
    // Worked sum: booster 2 gives 0x8000, protection 3 gives 0x3000, FCPU 3 gives 0x300, the fixed
    // bit 4 gives 0x10 and LOCK 1 gives 1, together 0xB311.
    LoadKeys(k210h, {{"WDT", "0"},
                     {"LVR", "0"},
                     {"LOCK", "1"},
                     {"FCPU", "3"},
                     {"FSYS", "0"},
                     {"ProtectionPage", "3"},
                     {"BatteryNumber", "0"},
                     {"BoosterVoltage", "2"}});
    EXPECT_EQ(g_K210HConfig.Word, 0xB311);
    // Missing and out-of-range keys keep the defaults: a low byte of 256 would be "Lock".
    LoadKeys(k210h, {{"LOCK", "257"}, {"FCPU", "4"}, {"ProtectionPage", "5"}});
    // A range check has to come before the shift. FCPU 4 shifted by 8 would land on bit 10, which
    // belongs to Fsys, and protection 5 shifted by 12 would reach bit 14 of the booster field.
    EXPECT_EQ(g_K210HConfig.LOCK, 0);
    EXPECT_EQ(g_K210HConfig.FCPU, 1);
    EXPECT_EQ(g_K210HConfig.Word, 0x05F0);
    EXPECT_EQ(Shown(k210h, "Fcpu"), "10.24Mhz");

    CDialogK210Property k210;
    k210.InitializeDialog();
    // An empty project is a valid one: the word is the default, in which LOCK is 0 and shows as
    // "Lock".
    LoadKeys(k210, {});
    EXPECT_EQ(g_K210Config.Word, 0x05F0);
    EXPECT_EQ(Shown(k210, "Pull-high Resistor"), "Pull-High Resistor 150K");
    EXPECT_EQ(Shown(k210, "Security Lock (LOCK Bit)"), "Lock");
}

TEST(ChipPagesK210Test, WordFromAnObjectFileAndEditsKeepUnownedBits) {
    CDialogK210Property page;
    page.InitializeDialog();
    // 0x1E0F: protection raw 1, bits 2:1 set, SPIVDD 1, LOCK 1, clocks 2 and 3.
    page.UpdateConfigProperties(page.RecordOfWord(0x1E0F));
    EXPECT_EQ(g_K210Config.ProtectionPage, 1);
    EXPECT_EQ(g_K210Config.SPIVDD, 1);
    EXPECT_EQ(g_K210Config.Clock65C02, 2);
    EXPECT_EQ(g_K210Config.Clock65C02Peripheral, 3);
    // Raw protection 1 has no option of its own, so the grid shows "Disable" while the record and
    // the word keep the 1.
    EXPECT_EQ(Shown(page, "Protection Page"), "Disable");
    EXPECT_EQ(Shown(page, "Fcpu"), "6.83MHz");
    // Only bit 7 may change here: 0x1E0F plus 0x80 is 0x1E8F. Rebuilding the word from the options
    // alone would lose bits 2:1.
    Pick(page, "WDT Enable", "Enable");
    EXPECT_EQ(g_K210Config.Word, 0x1E8F);

    CDialogK210HProperty k210h;
    k210h.InitializeDialog();
    k210h.UpdateConfigProperties(k210h.RecordOfWord(0x0020));
    EXPECT_EQ(Shown(k210h, "Battery Number"), "1 battery (LVD 1.0V/1.1V)");
    EXPECT_EQ(Shown(k210h, "Security Lock (LOCK Bit)"), "Lock");
}

// One grid row serves two chip variants: name and option list change with the form, while the
// value stays in bit 3 and in SPIVDD.
TEST(ChipPagesK210Test, SpiVddItemHasTwoFormsOnBit3) {
    CDialogK210Property page;
    page.InitializeDialog();
    page.SetSpiVddForm(CDialogK210Property::kLvrLevelForm);
    // This reference is read again after the form changes, so SetSpiVddForm must alter the row in
    // place and not replace the item list.
    const sChipGridItem& item = page.Grid().Items().at(CDialogK210Property::kSpiVddItem);
    EXPECT_EQ(item.Name, "LVR Level");
    EXPECT_EQ(item.Options, (std::vector<std::string>{"1.8V", "1.9V"}));
    EXPECT_EQ(item.Value, "1.8V");
    Pick(page, "LVR Level", "1.9V");
    EXPECT_EQ(g_K210Config.Word & 0x8, 0x8);
    EXPECT_EQ(g_K210Config.SPIVDD, 1);

    page.SetSpiVddForm(CDialogK210Property::kVddSpiPowerSourceForm);
    EXPECT_EQ(item.Name, "VDD_SPI Power Source");
    EXPECT_EQ(item.Value, "From On-chip LDO33 Output");
    page.ShowSpiVddItem(false);
    EXPECT_FALSE(item.Visible);

    // The loop covers the hidden row too: disabling the page applies to rows whether they are
    // visible or not.
    page.EnableConfig(false);
    for (const sChipGridItem& row : page.Grid().Items()) {
        EXPECT_FALSE(row.Enabled) << row.Name;
    }
}
