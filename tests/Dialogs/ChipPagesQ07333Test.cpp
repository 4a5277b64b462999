/*
 * Exercises the Q07333 page, which saves its configuration as one whole CONFIG0 number instead of
 * a key per option. Tests pick options or load a stored word, then compare the global record, the
 * grid texts and the two group rows. Data flash is described by an address, a size and CONFIG1,
 * which must agree once it is enabled. The fixture resets the page and sets a 64 KB APROM with 4
 * KB pages; that order matters because the range is applied to an initialized page.
 */
#include "Dialogs/ChipPages/CDialogQ07333Property.h"

#include "ChipPageTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace chippagetest;

namespace {

constexpr const char* kDataFlash = "Data Flash Enable Bit";
constexpr const char* kWatchdog = "Watchdog Timer Hardware Enable Bit";
constexpr const char* kAddress = "Data Flash Base Address (Hex)";
constexpr const char* kSize = "Data Flash Size";

// m_config is the global record itself, so SetUp has to reset it or one test's picks would reach
// the next. m_project lives as long as the test, and repeated loads share its file.
class Q07333PageTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_page.InitializeDialog();
        m_page.SetDataFlashSizeRange(0x10000, 0x1000);
    }
    // A project file holding only this CONFIG0, loaded.
    void LoadConfig0(const char* text) {
        // Set replaces only this key. Other keys a test has already put into m_project stay in the
        // file and are loaded along with it.
        m_project.Set("CONFIG0", text);
        m_page.LoadConfig(m_project.Ini());
    }

    CDialogQ07333Property m_page;
    ProjectFile m_project;
    sQ07333Config& m_config = g_Q07333Config;
};

} // namespace

// Has its own loop because CheckEveryOption looks for an index under a key per item, which this
// page doesn't save. Example: brown-out voltage option 2 clears 0x00E00000 from all ones and adds
// 2 << 21, 0x00400000, giving 0xFF5FFFFF.
TEST_F(Q07333PageTest, EachOptionSetsItsBitsAndLoadsBackFromTheStoredWord) {
    struct Field {
        const char* item;
        uint32_t mask;
    } const fields[] = {
        {kDataFlash, 1u << 0},
        {"Security Lock Control", 1u << 1},
        {"Security Lock Control 2", 1u << 2},
        {"Chip Booting Selection", 3u << 6},
        {"I/O Initial State Selection", 1u << 10},
        {"Initial State of GPA8 Selection", 1u << 11},
        {"Brown-Out Detector Enable Bit", 1u << 19},
        {"Brown-Out Reset Enable Bit", 1u << 20},
        {"Brown-Out Voltage Selection", 7u << 21},
        {"CPU Clock Source Selection After Reset", 1u << 26},
        {"XTAL Multi-Function Select", 1u << 27},
    };
    for (const Field& field : fields) {
        const size_t count = ItemNamed(m_page, field.item).Options.size();
        // A field of n bits must offer 2^n options, so a wrong mask or a missing option stops the
        // test before any word is compared.
        ASSERT_EQ(count, (field.mask >> __builtin_ctz(field.mask)) + 1) << field.item;
        for (size_t index = 0; index < count; ++index) {
            SCOPED_TRACE(std::string(field.item) + " option " + std::to_string(index));
            m_page.InitializeDialog();
            const std::string text = ItemNamed(m_page, field.item).Options[index];
            Pick(m_page, field.item, text);
            const uint32_t expected = (0xFFFFFFFFu & ~field.mask) | (index << __builtin_ctz(field.mask));
            EXPECT_EQ(m_config.CONFIG0, expected);
            EXPECT_EQ(GroupShown(m_page, 0), chippages::FormatWord(expected));

            ProjectFile project;
            m_page.SaveConfig(project.Ini());
            // Without this reset the picked bits would still be in the global record, and a load
            // that did nothing would pass.
            m_page.InitializeDialog();
            m_page.LoadConfig(project.Ini());
            EXPECT_EQ(m_config.CONFIG0, expected);
            EXPECT_EQ(Shown(m_page, field.item), text);
        }
    }
}

TEST_F(Q07333PageTest, WatchdogItemSpansBits31And4And3) {
    LoadConfig0("0"); // bits 31, 4 and 3 clear
    EXPECT_EQ(Shown(m_page, kWatchdog), "WDT hardware enable function is active");
    // One option drives three separated bits: 0x80000000, 0x10 and 0x08 add up to 0x80000018. The
    // record gathers them into one value, 7 when they are set and 0 when they are clear.
    Pick(m_page, kWatchdog, "WDT hardware enable function is inactive");
    EXPECT_EQ(m_config.CONFIG0, 0x80000018u);
    EXPECT_EQ(m_config.Watchdog, 7);
    Pick(m_page, kWatchdog, "WDT hardware enable function is active");
    EXPECT_EQ(m_config.CONFIG0, 0u);
    EXPECT_EQ(m_config.Watchdog, 0);

    LoadConfig0("24"); // bits 4:3 set, bit 31 clear
    // Two set bits out of three don't make the watchdog inactive, so a mixed pattern shows as
    // active.
    EXPECT_EQ(Shown(m_page, kWatchdog), "WDT hardware enable function is active");
}

TEST_F(Q07333PageTest, StoredWordIsSignedDecimalAndLoadsBackWhole) {
    LoadConfig0("-1");
    EXPECT_EQ(m_config.CONFIG0, 0xFFFFFFFFu);
    EXPECT_EQ(Shown(m_page, kDataFlash), "Data Flash Disabled");
    EXPECT_EQ(Shown(m_page, kWatchdog), "WDT hardware enable function is inactive");
    EXPECT_EQ(Shown(m_page, "Brown-Out Voltage Selection"), "Brown-out voltage is 3.0V");

    // Bits no item shows (30:28 and 18:12 here) survive a save and a load.
    LoadConfig0("4294967294"); // 0xFFFFFFFE as an unsigned text is read too
    Pick(m_page, "Security Lock Control", "Flash memory content is locked");
    // The lock option clears bit 1, turning 0xFFFFFFFE into 0xFFFFFFFC, which is -4 as a signed
    // 32-bit number and is saved in that form.
    ASSERT_EQ(m_config.CONFIG0, 0xFFFFFFFCu);
    ProjectFile saved;
    m_page.SaveConfig(saved.Ini());
    EXPECT_EQ(saved.Get("CONFIG0"), "-4");
    EXPECT_EQ(saved.Keys(),
              (std::vector<std::string>{"CONFIG0", "CONFIG1", "DataFlashAddress", "DataFlashSize"}));
    m_page.InitializeDialog();
    m_page.LoadConfig(saved.Ini());
    EXPECT_EQ(m_config.CONFIG0, 0xFFFFFFFCu);
    EXPECT_EQ(m_config.DataFlashEnable, 0);
    EXPECT_EQ(m_config.Lock, 0);
}

TEST_F(Q07333PageTest, MissingOrUnreadableKeysKeepTheDefaults) {
    // The null entry stands for a key that isn't written at all. The cast gives the list one
    // element type, since nullptr beside string literals wouldn't deduce. 4294967296 is one past
    // the largest 32-bit value and would become 0 if it were cut down.
    for (const char* config0 : {static_cast<const char*>(nullptr), "", "none", "4294967296"}) {
        SCOPED_TRACE(config0 ? config0 : "(missing)");
        ProjectFile project;
        if (config0 != nullptr) {
            project.Set("CONFIG0", config0);
        }
        project.Set("DataFlashSize", "lots");
        // Makes the record differ from its defaults first, so the checks show that the load
        // restores them and doesn't merely leave them untouched.
        Pick(m_page, "Security Lock Control", "Flash memory content is locked");
        m_page.LoadConfig(project.Ini());
        // Never "every index 0": that would lock the chip and turn ICE off.
        EXPECT_EQ(m_config.CONFIG0, 0xFFFFFFFFu);
        // With data flash off, the default CONFIG1 and the default address are different values;
        // they come together only when data flash is enabled.
        EXPECT_EQ(m_config.CONFIG1, 0xFFF80000u);
        EXPECT_EQ(m_config.DataFlashAddress, 0xFFFFFFFFu);
        EXPECT_EQ(m_config.DataFlashSize, 0.0);
        EXPECT_EQ(m_config.Lock, 1);
        EXPECT_EQ(m_config.IceLock, 1);
        EXPECT_EQ(Shown(m_page, "Security Lock Control"), "Flash memory content is not locked");
    }
}

TEST_F(Q07333PageTest, DataFlashAddressAndSizeFollowEachOther) {
    LoadConfig0("-2"); // data flash enabled
    const auto& sizes = ItemNamed(m_page, kSize).Options;
    // 64 KB in 4 KB pages is 16 steps, plus the zero size.
    ASSERT_EQ(sizes.size(), 17u);
    EXPECT_EQ(sizes[1], "4.0 KByte");
    EXPECT_EQ(sizes.back(), "64.0 KByte");

    Pick(m_page, kSize, "8.0 KByte");
    // 8 KB is 0x2000, and 0x10000 less 0x2000 is 0xE000.
    EXPECT_EQ(m_config.DataFlashAddress, 0xE000u);
    EXPECT_EQ(m_config.CONFIG1, 0xE000u);
    EXPECT_EQ(Shown(m_page, kAddress), "0x0E000");
    EXPECT_EQ(GroupShown(m_page, 1), "0x0000E000");

    // Typed addresses are hexadecimal, with or without 0x, and needn't match a listed size. The
    // size counts down to half kilobytes: 0xFD00 leaves 768 bytes and gives 0.5. 0x20000 is
    // clamped to the end of the APROM, leaving 0, and address 0 gives the full 64 KB.
    struct Typed {
        const char* text;
        uint32_t address;
        double size;
    } const typed[] = {
        {"FE00", 0xFE00, 0.5},   {"0xFE00", 0xFE00, 0.5}, {"FD00", 0xFD00, 0.5},
        {"20000", 0x10000, 0.0}, {"0", 0, 64.0},
    };
    for (const Typed& t : typed) {
        Pick(m_page, kAddress, t.text);
        EXPECT_EQ(m_config.DataFlashAddress, t.address) << t.text;
        EXPECT_EQ(m_config.CONFIG1, t.address) << t.text;
        EXPECT_EQ(m_config.DataFlashSize, t.size) << t.text;
    }
    // A typo is no address: the last one stays (0 would turn the whole APROM into data flash).
    Pick(m_page, kAddress, "FE00");
    Pick(m_page, kAddress, "xyz");
    EXPECT_EQ(m_config.CONFIG1, 0xFE00u);
    EXPECT_EQ(Shown(m_page, kAddress), "0x0FE00");
}

TEST_F(Q07333PageTest, StoredConfig1IsIgnoredAndAClampedAddressAgreesEverywhere) {
    m_project.Set("CONFIG1", "1234");
    m_project.Set("DataFlashAddress", "0x20000");
    m_project.Set("DataFlashSize", "4.0");
    // The load happens here, so the other three keys have to be in the file already. The stored
    // 1234 and the 4.0 KB size both give way to the clamped address.
    LoadConfig0("-2");
    // The address is past the limit: CONFIG1, the address the writers read, and what the page
    // shows are all the limit, and no data flash is left.
    EXPECT_EQ(m_config.CONFIG1, 0x10000u);
    EXPECT_EQ(m_config.DataFlashAddress, 0x10000u);
    EXPECT_EQ(m_config.DataFlashSize, 0.0);
    EXPECT_EQ(Shown(m_page, kAddress), "0x10000");
    EXPECT_EQ(GroupShown(m_page, 1), "0x00010000");
    EXPECT_EQ(Shown(m_page, kSize), "0.0 KByte");
}

TEST_F(Q07333PageTest, DisabledDataFlashShowsAllOnesAndStaysLocked) {
    // While data flash is off, the row shows all ones, although CONFIG1 itself holds 0xFFF80000.
    EXPECT_EQ(GroupShown(m_page, 1), "0xFFFFFFFF");
    EXPECT_EQ(Shown(m_page, kAddress), "0xFFFFFFFF");
    EXPECT_FALSE(ItemNamed(m_page, kAddress).Enabled);
    m_page.EnableConfig(false);
    // Enabling the page again must not unlock the address and size; they also depend on the data
    // flash option, while the watchdog row comes back.
    m_page.EnableConfig(true);
    EXPECT_TRUE(ItemNamed(m_page, kWatchdog).Enabled);
    EXPECT_FALSE(ItemNamed(m_page, kAddress).Enabled);
    EXPECT_FALSE(ItemNamed(m_page, kSize).Enabled);

    Pick(m_page, kDataFlash, "Data Flash Enabled");
    EXPECT_TRUE(ItemNamed(m_page, kAddress).Enabled);
    // The default CONFIG1 is past the limit.
    EXPECT_EQ(m_config.CONFIG1, 0x10000u);
}

TEST_F(Q07333PageTest, InitializeAgainResetsWithoutNewItems) {
    const size_t items = m_page.Grid().Items().size();
    // The 14 rows are the eleven plain options tested above, the watchdog, and the data flash
    // address and size. A second InitializeDialog must reuse them, because appending would shift
    // or duplicate rows.
    ASSERT_EQ(items, 14u);
    ASSERT_EQ(m_page.Grid().Groups().size(), 2u);
    // Moves the enable bit, the size and CONFIG1 off their defaults so that the reset has
    // something to undo.
    Pick(m_page, kDataFlash, "Data Flash Enabled");
    Pick(m_page, kSize, "4.0 KByte");
    m_page.InitializeDialog();
    EXPECT_EQ(m_page.Grid().Items().size(), items);
    EXPECT_EQ(m_config.CONFIG0, 0xFFFFFFFFu);
    EXPECT_EQ(m_config.CONFIG1, 0xFFF80000u);
    EXPECT_EQ(Shown(m_page, kDataFlash), "Data Flash Disabled");
    EXPECT_EQ(Shown(m_page, kSize), "0.0 KByte");
}
