/*
 * Checks the K248B392 and K248 pages, each of which keeps its options in a single 32-bit CONFIG
 * word that defaults to all ones. Option picks, a save and load through a project file, and words
 * built from stored indexes are compared with exact values. The clock source gets its own test
 * because its index isn't the raw value of its bits. The words live in global records that outlast
 * a page object.
 */
#include "Dialogs/ChipPages/CDialogK248B392Property.h"
#include "Dialogs/ChipPages/CDialogK248Property.h"

#include "ChipPageTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace chippagetest;

// "Power-on Clock Source" is absent from the first table: its index 1 is written as 111 in three
// bits, which the generic index-shifted-by-mask check can't express.
TEST(ChipPagesK248Test, EveryOptionMapsToItsBitsAndBack) {
    CDialogK248B392Property b392;
    b392.InitializeDialog();
    CheckEveryOption(b392, [] { return g_K248B392Config.CONFIG; },
                     {
                         {"Security Lock", "LOCK", 1u << 1},
                         {"Voltage Detector Threshold", "CVDTV", 1u << 21},
                         {"Voltage Detector Enable", "CVDEN", 1u << 23},
                         {"Clock Filter", "CKF", 1u << 28},
                         {"Watchdog Enable", "CWDTEN", 1u << 31},
                     });
    CDialogK248Property k248;
    k248.InitializeDialog();
    CheckEveryOption(k248, [] { return g_K248Config.CONFIG; },
                     {
                         {"Security Lock", "LOCK", 1u << 1},
                         {"Protection On 8K Bytes Flash", "PRTB", 1u << 2},
                         {"Fine Timing Control", "CSPI0FT", 3u << 4},
                         {"Coarse Timing Control", "CSPI0CT", 3u << 6},
                         {"Voltage Detector Threshold", "CVDTV", 1u << 21},
                         {"Voltage Detector Enable", "CVDEN", 1u << 23},
                         {"Watchdog Enable", "CWDTEN", 1u << 31},
                     });
}

TEST(ChipPagesK248Test, ClockSourceWritesThreeBits) {
    CDialogK248B392Property page;
    page.InitializeDialog();
    Pick(page, "Power-on Clock Source", "External 12MHz/6MHz crystal clock");
    EXPECT_EQ(g_K248B392Config.CONFIG, 0xF9FFFFFFu); // 26:24 = 001
    EXPECT_EQ(g_K248B392Config.CFOSC, 0);
    EXPECT_EQ(GroupShown(page, 0), "0xF9FFFFFF");
    // Going back must set bits 26 and 25 again; writing index 1 into the field as a plain number
    // would leave 001.
    Pick(page, "Power-on Clock Source", "Internal RC 24MHz oscillator clock");
    EXPECT_EQ(g_K248B392Config.CONFIG, 0xFFFFFFFFu); // 26:24 = 111
    Pick(page, "Power-on Clock Source", "External 12MHz/6MHz crystal clock");

    ProjectFile project;
    page.SaveConfig(project.Ini());
    // The project keeps the option index, 0, and not the bit pattern 001 that it stands for in the
    // word.
    EXPECT_EQ(project.Get("CFOSC"), "0");
    EXPECT_EQ(project.Keys(), (std::vector<std::string>{"LOCK", "CVDTV", "CVDEN", "CFOSC", "CKF", "CWDTEN"}));
    page.InitializeDialog();
    page.LoadConfig(project.Ini());
    EXPECT_EQ(g_K248B392Config.CONFIG, 0xF9FFFFFFu);
    EXPECT_EQ(Shown(page, "Power-on Clock Source"), "External 12MHz/6MHz crystal clock");
}

TEST(ChipPagesK248Test, WordRebuiltFromStoredIndexes) {
    CDialogK248B392Property b392;
    b392.InitializeDialog();
    // A CFOSC of 2 and a LOCK of 3 are past their option lists, so both fall back to the default
    // instead of being cut down to fit.
    const struct {
        Keys keys;
        uint32_t word;
    } b392Cases[] = {
        {{{"LOCK", "1"}, {"CVDTV", "1"}, {"CVDEN", "1"}, {"CFOSC", "1"}, {"CKF", "1"}, {"CWDTEN", "1"}},
         0xFFFFFFFF},
        {{{"CFOSC", "0"}}, 0xF9FFFFFF},
        {{{"LOCK", "0"}}, 0xFFFFFFFD},
        // Without the keys the word is the default, not 0x695FFFFD (every index 0: locked, and
        // the watchdog off).
        {{}, 0xFFFFFFFF},
        {{{"CFOSC", "2"}, {"LOCK", "3"}}, 0xFFFFFFFF},
    };
    // One page object takes the cases in turn, so the case without keys also shows that the LOCK 0
    // loaded just before it doesn't linger.
    for (const auto& c : b392Cases) {
        LoadKeys(b392, c.keys);
        EXPECT_EQ(g_K248B392Config.CONFIG, c.word) << c.keys.size();
    }

    CDialogK248Property k248;
    k248.InitializeDialog();
    // Timing indexes of 0 clear bits 7:4, hence 0xFFFFFF0F. CSPI0FT 4 is rejected: shifted by 4 it
    // would be 0x40, a bit of the coarse timing field. That case comes after the cleared nibble
    // and still expects all ones.
    const struct {
        Keys keys;
        uint32_t word;
    } k248Cases[] = {
        {{}, 0xFFFFFFFF},
        {{{"PRTB", "0"}}, 0xFFFFFFFB},
        {{{"LOCK", "1"},
          {"PRTB", "1"},
          {"CSPI0FT", "0"},
          {"CSPI0CT", "0"},
          {"CVDTV", "1"},
          {"CVDEN", "1"},
          {"CWDTEN", "1"}},
         0xFFFFFF0F},
        {{{"CSPI0FT", "4"}}, 0xFFFFFFFF},
    };
    for (const auto& c : k248Cases) {
        LoadKeys(k248, c.keys);
        EXPECT_EQ(g_K248Config.CONFIG, c.word) << c.keys.size();
    }
}
