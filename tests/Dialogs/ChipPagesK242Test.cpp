/*
 * Checks how the K242 page keeps data flash size, base address and CONFIG1 in step when the LDROM
 * option, the geometry or a project file changes. Data flash sits at the top of the APROM, and
 * with the LDROM on the upper limit drops by 4 KB. A change of size moves the address, and a typed
 * address sets the size. The fixture resets the shared global record and turns data flash on
 * before each test.
 */
#include "Dialogs/ChipPages/CDialogK242Property.h"

#include "ChipPageTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace chippagetest;

namespace {

constexpr const char* kLdrom = "LDROM Control Bit";
constexpr const char* kAddress = "Data Flash Base Address (Hex)";
constexpr const char* kSize = "Data Flash Size";

// The order in SetUp matters: InitializeDialog restores the defaults, with data flash off, so the
// 64 KB range with 1 KB pages and the "Yes" pick have to follow it. m_config refers to the global
// the page writes to, not to a copy.
class K242PageTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_page.InitializeDialog();
        m_page.SetDataFlashSizeRange(0x10000, 0x400);
        Pick(m_page, "Data Flash Enable", "Yes");
    }
    size_t SizeCount() const { return ItemNamed(m_page, kSize).Options.size(); }

    CDialogK242Property m_page;
    sK242Config& m_config = g_K242Config;
};

} // namespace

// CheckEveryOption initializes the page again before each pick, so the enabled data flash from
// SetUp doesn't affect these words.
TEST_F(K242PageTest, EveryOptionMapsToItsBitsAndBack) {
    CheckEveryOption(m_page, [] { return g_K242Config.CONFIG0; },
                     {
                         {"Data Flash Enable", "DFEN", 1u << 0},
                         {"Security Lock", "LOCK", 1u << 1},
                         {kLdrom, "LDROMEN", 1u << 2},
                         {"Configuration Boot Selection", "CBS", 1u << 7},
                         {"Brown Out Detector Enable", "CBODEN", 1u << 23},
                     });
}

TEST_F(K242PageTest, LdromKeepsFourKilobytesOffTheTop) {
    EXPECT_EQ(SizeCount(), 61u); // LDROM on: 0.0 to 60.0 KByte
    Pick(m_page, kSize, "4.0 KByte");
    // The limit is 0x10000 less 0x1000, 0xF000, and 4 KB below that is 0xE000. The list offers
    // "4.0 KByte", but the stored size is a whole number and shows as "4 KByte".
    EXPECT_EQ(m_config.DataFlashAddress, 0xE000u);
    EXPECT_EQ(m_config.CONFIG1, 0xE000u);
    EXPECT_EQ(Shown(m_page, kSize), "4 KByte");

    Pick(m_page, kAddress, "E100");
    // 0xF000 less 0xE100 is 0xF00 bytes. The rounding affects only the size; the typed address is
    // kept as it is.
    EXPECT_EQ(m_config.DataFlashSize, 4); // 3840 bytes, raised to whole kilobytes
    EXPECT_EQ(m_config.CONFIG1, 0xE100u);
    // Picking the option already chosen rebuilds nothing and leaves the address where it is.
    Pick(m_page, kLdrom, "Enable");
    EXPECT_EQ(m_config.CONFIG1, 0xE100u);

    // Changing the LDROM option keeps the size and moves the address: 4 KB below the new limit
    // 0x10000 is 0xF000, and switching back gives 0xE000 again.
    Pick(m_page, kLdrom, "Disable");
    EXPECT_EQ(SizeCount(), 65u);
    EXPECT_EQ(m_config.CONFIG1, 0xF000u);
    EXPECT_EQ(m_config.DataFlashAddress, 0xF000u);
    EXPECT_EQ(GroupShown(m_page, 1), "0x0000F000");
    Pick(m_page, kLdrom, "Enable");
    EXPECT_EQ(SizeCount(), 61u);
    EXPECT_EQ(m_config.CONFIG1, 0xE000u);

    Pick(m_page, kLdrom, "Disable");
    Pick(m_page, kSize, "64.0 KByte");
    EXPECT_EQ(m_config.CONFIG1, 0u);
    // 64 KB no longer fits below 0xF000, so the size is cut to 60 KB, which still starts at
    // address 0.
    Pick(m_page, kLdrom, "Enable");
    EXPECT_EQ(m_config.DataFlashSize, 60);
    EXPECT_EQ(m_config.CONFIG1, 0u);
    EXPECT_EQ(Shown(m_page, kSize), "60 KByte");
}

TEST_F(K242PageTest, SmallAndOddGeometriesNeverUnderflowOrLoop) {
    // An APROM smaller than the LDROM reserve: the limit is 0, not 0xFFFFF800.
    m_page.SetDataFlashSizeRange(0x800, 0x400);
    EXPECT_EQ(SizeCount(), 1u);
    // With a limit of 0, the typed 0x400 is clamped to 0 and no data flash remains.
    Pick(m_page, kAddress, "400");
    EXPECT_EQ(m_config.CONFIG1, 0u);
    EXPECT_EQ(m_config.DataFlashSize, 0);

    // Half-kilobyte erase pages: "0.5 KByte" is half a kilobyte, not 0.
    m_page.SetDataFlashSizeRange(0x10000, 0x200);
    ASSERT_EQ(ItemNamed(m_page, kSize).Options.at(1), "0.5 KByte");
    Pick(m_page, kSize, "0.5 KByte");
    // 0xF000 less 0x200 is 0xEE00. The address keeps the half kilobyte, while the whole-number
    // size field rounds it up to 1.
    EXPECT_EQ(m_config.CONFIG1, 0xEE00u);
    EXPECT_EQ(m_config.DataFlashAddress, 0xEE00u);
    EXPECT_EQ(m_config.DataFlashSize, 1);

    // A page size of 0 gives no step to build the list with, so only the zero size is offered.
    m_page.SetDataFlashSizeRange(0x10000, 0);
    EXPECT_EQ(SizeCount(), 1u);
}

TEST_F(K242PageTest, SaveAndLoadWholeKilobytes) {
    Pick(m_page, kSize, "8.0 KByte");
    ProjectFile project;
    m_page.SaveConfig(project.Ini());
    EXPECT_EQ(project.Get("DataFlashSize"), "8");
    EXPECT_EQ(project.Get("DataFlashAddress"), "0xD000");
    EXPECT_EQ(project.Keys(), (std::vector<std::string>{"DFEN", "LOCK", "LDROMEN", "CBS", "CBODEN",
                                                        "DataFlashAddress", "DataFlashSize"}));
    m_page.InitializeDialog();
    m_page.LoadConfig(project.Ini());
    EXPECT_EQ(m_config.CONFIG0, 0xFFFFFFFEu);
    EXPECT_EQ(m_config.CONFIG1, 0xD000u);
    EXPECT_EQ(m_config.DataFlashSize, 8);
    EXPECT_EQ(Shown(m_page, kSize), "8 KByte");
    EXPECT_EQ(Shown(m_page, kAddress), "0x0D000");

    // A project that turns the LDROM off brings the list of the whole APROM, and keeps its address.
    LoadKeys(m_page,
             {{"DFEN", "0"}, {"LDROMEN", "0"}, {"DataFlashAddress", "0xF000"}, {"DataFlashSize", "4"}});
    // LDROMEN has to take effect before the address is judged: 0xF000 leaves 4 KB under the limit
    // 0x10000 but nothing under the LDROM limit 0xF000.
    EXPECT_EQ(SizeCount(), 65u);
    EXPECT_EQ(m_config.CONFIG1, 0xF000u);

    // Keys missing or out of range keep the defaults: data flash stays off, LDROM on.
    LoadKeys(m_page, {{"DFEN", "7"}, {"LDROMEN", ""}, {"DataFlashSize", "-3"}});
    EXPECT_EQ(m_config.CONFIG0, 0xFFFFFFFFu);
    EXPECT_EQ(m_config.DataFlashSize, 0);
    EXPECT_EQ(GroupShown(m_page, 1), "0x00000000");
    EXPECT_FALSE(ItemNamed(m_page, kSize).Enabled);
}
