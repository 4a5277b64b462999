/*
 * Checks a page that only displays a chip's option word. UpdateConfigProperties stores the word in
 * a global and turns it into five grid texts. Edits, saves and loads leave the word as it was, so
 * data flows from the word to the grid and not back.
 */
#include "Dialogs/ChipPages/CDialogKVDOTPProperty.h"

#include "ChipPageTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

using namespace chippagetest;

namespace {

// Trim clock, WDT, pull-high, LVR, LVR level as the grid shows them.
std::vector<std::string> ShownAll(const CDialogKVDOTPProperty& page) {
    // Follows grid order, so the expected lists below depend on the order in which the page adds
    // its items.
    std::vector<std::string> shown;
    for (const sChipGridItem& item : page.Grid().Items()) {
        shown.push_back(item.Value);
    }
    return shown;
}

using Shown5 = std::vector<std::string>;

} // namespace

TEST(ChipPagesKVDOTPTest, OptionWordDecoding) {
    CDialogKVDOTPProperty page;
    page.InitializeDialog();
    EXPECT_EQ(g_KVDOTPOptionWord, 0xFFFFFFFFu);
    EXPECT_EQ(ShownAll(page), (Shown5{"Unknown", "Enable", "450K ohm", "Enable", "Level 2.0V"}));

    // The order of the cases matters, since the level text carries over while bit 2, the LVR, is
    // clear: 0x0000 shows the 2.0V left by 0x200C, and the cases after 0x0004 show its 2.7V. Bits
    // 7:5 pick the clock: 0, 1 and 3 have a frequency, while 4 shows "Unknown".
    const struct {
        uint32_t word;
        Shown5 shown;
    } cases[] = {
        {0x2004, {"4.096 MHz", "Disable", "150K ohm", "Enable", "Level 2.2V"}},
        {0x200C, {"4.096 MHz", "Disable", "150K ohm", "Enable", "Level 2.0V"}},
        // The LVR off: the level keeps what it showed.
        {0x0000, {"4.096 MHz", "Disable", "150K ohm", "Disable", "Level 2.0V"}},
        {0x0004, {"4.096 MHz", "Disable", "150K ohm", "Enable", "Level 2.7V"}},
        {0x0020, {"6.144 MHz", "Disable", "150K ohm", "Disable", "Level 2.7V"}},
        {0x0060, {"8.192 MHz", "Disable", "150K ohm", "Disable", "Level 2.7V"}},
        {0x0080, {"Unknown", "Disable", "150K ohm", "Disable", "Level 2.7V"}},
        {0x0011, {"4.096 MHz", "Enable", "450K ohm", "Disable", "Level 2.7V"}},
    };
    for (const auto& c : cases) {
        page.UpdateConfigProperties(c.word);
        EXPECT_EQ(ShownAll(page), c.shown) << std::hex << c.word;
        // The word is kept whole even when part of it decodes to "Unknown".
        EXPECT_EQ(g_KVDOTPOptionWord, c.word);
    }
}

TEST(ChipPagesKVDOTPTest, EditsAndProjectsLeaveTheWordAlone) {
    CDialogKVDOTPProperty page;
    page.InitializeDialog();
    page.UpdateConfigProperties(0x2004);
    Pick(page, "Watch Dog Timer(WDT)", "Enable");
    EXPECT_EQ(g_KVDOTPOptionWord, 0x2004u);
    EXPECT_EQ(Shown(page, "Watch Dog Timer(WDT)"), "Enable"); // only the text changes

    page.EnableConfig(false);
    EXPECT_TRUE(ItemNamed(page, "LVR level").Enabled);

    ProjectFile project;
    page.SaveConfig(project.Ini());
    // This check must come before Set, which creates the file. SaveConfig has written nothing, and
    // building a ProjectFile doesn't create it either.
    EXPECT_FALSE(std::filesystem::exists(project.Path()));
    project.Set("WDT", "0");
    page.LoadConfig(project.Ini());
    EXPECT_EQ(g_KVDOTPOptionWord, 0x2004u);
}
