// The pin-allocation checker over the stand-in chip-information library's description of a chip
// and its item of "ChipProperty.cfg".
#include "Special/HWConfigMgr/CK210PeripheralAlloc.h"

#include "HWConfig/HwConfigFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using CK210PeripheralAllocTest = HwConfigFixture;

// K210A's values come from both fixture texts: pins and groups from kHardware, the divider range
// and port names from kChips. A pin mask holds one bit per pin, at port times 8 plus bit.
TEST_F(CK210PeripheralAllocTest, LoadTakesTheChipsPinGroupsAndParts) {
    // Neither name has a section in the fixture's hardware text, so Load answers 0. The checks
    // that follow need the successful load of K210A.
    EXPECT_EQ(m_alloc.Load("Ghost"), 0);
    EXPECT_EQ(m_alloc.Load("Unknown"), 0);
    ASSERT_EQ(m_alloc.Load("K210A"), 1);
    // Four ports of eight pins each, 0.0 to 3.7, fill the low 32 bits of the mask.
    EXPECT_EQ(m_alloc.GetChipPins(), 0xFFFFFFFFull);
    EXPECT_EQ(m_alloc.GetSimPins(), Pin(1, 0) | Pin(1, 1));
    EXPECT_EQ(m_alloc.GetSimAvailable(), 1);
    EXPECT_EQ(m_alloc.GetAdcAvailable(), 1);
    EXPECT_EQ(m_alloc.GetPhraseDetection(), 0);
    // The index counts from 0 while the parts are named from 1: the listed part Ir2 and capability
    // 1 together give flag 1, and flag 0 stays off.
    EXPECT_EQ(m_alloc.GetIrFlag(0), 0);
    EXPECT_EQ(m_alloc.GetIrFlag(1), 1);
    // Six SPI pins make one set of four; the two left over make none.
    EXPECT_EQ(m_alloc.GetSpiPinNames().size(), 6u);
    EXPECT_EQ(m_alloc.GetUsableSpiTexts(), (std::vector<std::string>{"BP0.0, BP0.1, BP0.2, BP0.3"}));
    EXPECT_EQ(m_alloc.GetVssControlPinPresent(), 1);
    EXPECT_EQ(m_alloc.GetVssControlPin(), Pin(2, 3));
    int minimum = 0;
    int maximum = 0;
    EXPECT_EQ(m_alloc.GetI2cDividerRange(&minimum, &maximum), 1);
    EXPECT_EQ(minimum, 2);
    EXPECT_EQ(maximum, 4);
    // No pin group 5 nor HwI2C_SDA_SCL: the default pins, which the chip has.
    int pins[4] = {};
    // The result is port and bit of the data line, then port and bit of the clock line, here 2.4
    // and 2.5.
    m_alloc.GetI2cPins(&pins[0], &pins[1], &pins[2], &pins[3]);
    EXPECT_EQ((std::vector<int>(pins, pins + 4)), (std::vector<int>{2, 4, 2, 5}));
}

TEST_F(CK210PeripheralAllocTest, PinTextsAndNames) {
    ASSERT_EQ(m_alloc.Load("K210A"), 1);
    EXPECT_EQ(m_alloc.PinText(0), "<Removed>");
    // Bit 13 is 1 * 8 + 5, so port 1, bit 5. The "BP1" before the dot is the second entry of the
    // chip's AliasPortName list.
    EXPECT_EQ(m_alloc.PinText(uint64_t{1} << 13), "BP1.5");
    // Of two pins in one mask a single name comes out, here that of the lower bit 31 and not of
    // bit 56.
    EXPECT_EQ(m_alloc.PinText(Pin(3, 7) | Pin(7, 0)), "BP3.7");
    struct Case {
        const char* text;
        int parsed, port, bit;
    };
    // Two spellings are read: "BP" with a port digit, and "GP" with a port letter, so "GPC.3" is
    // port 2. The port ends at 7 for the digits and before E for the letters, a bit of 9 is
    // refused, and lower case does not match.
    const Case cases[] = {{"GPC.3", 1, 2, 3}, {"BP7.1", 1, 7, 1}, {"BP10.1", 0, 0, 0}, {"BP2.9", 0, 0, 0},
                          {"BP8.1", 0, 0, 0}, {"GPE.1", 0, 0, 0}, {"GPA.0", 1, 0, 0},  {"bp1.1", 0, 0, 0}};
    for (const Case& c : cases) {
        int port = -1;
        int bit = -1;
        EXPECT_EQ(CK210PeripheralAlloc::ParsePinName(c.text, &port, &bit), c.parsed) << c.text;
        // Port and bit are compared only after a successful parse; for a refused text the test
        // asks nothing of the two outputs.
        if (c.parsed != 0) {
            EXPECT_EQ(port, c.port) << c.text;
            EXPECT_EQ(bit, c.bit) << c.text;
        }
    }
}

TEST_F(CK210PeripheralAllocTest, ConflictsNameEachSharedPinInOrder) {
    ASSERT_EQ(m_alloc.Load("K210A"), 1);
    m_alloc.SetSimEnabled(1);
    // The answer 1 means that no pin is shared; 0 means that GetConflictText has something to
    // tell.
    EXPECT_EQ(m_alloc.FindConflicts(), 1);
    EXPECT_EQ(m_alloc.GetUsedPins(CK210PeripheralAlloc::kRoleSim), Pin(1, 0) | Pin(1, 1));
    // SIM on switches the VSS control with it.
    EXPECT_EQ(m_alloc.GetUsedPins(CK210PeripheralAlloc::kRoleVssControl), Pin(2, 3));

    FakeHost host;
    host.config.simEnabled = 1;
    // The pins are given as 1.1 then 1.0, but the conflict text names 1.0 first: the order follows
    // the pin mask, not the configuration.
    host.config.ioExpanderCs = {{1, 1}, {1, 0}};
    host.config.ioExpanderCsEnabled = 1;
    host.config.vssControlEnabled = 1;
    // This replaces the state set by hand above, so the conflicts found next come from the host's
    // values.
    m_alloc.LoadHostConfig(host);
    EXPECT_EQ(m_alloc.FindConflicts(), 0);
    EXPECT_EQ(m_alloc.GetConflictText(), "IOExpander CS pin conflict with SIM pin(BP1.0)\n"
                                         "IOExpander CS pin conflict with SIM pin(BP1.1)");

    uint64_t free = 0;
    // The pin handed in is passed over even though no role holds it, so the search ends at the
    // next free one, 0.1.
    EXPECT_EQ(m_alloc.FindFreePin(Pin(0, 0), &free), 1);
    EXPECT_EQ(free, Pin(0, 1));
}

TEST_F(CK210PeripheralAllocTest, UartPairsOfferOnlyPinsTheChipHasAndNobodyUses) {
    ASSERT_EQ(m_alloc.Load("K210A"), 1);
    // Tx pins of group 31 and Rx pins of group 32 are paired by position. The third pair, 5.0 with
    // 5.1, is left out because K210A has only ports 0 to 3.
    EXPECT_EQ(m_alloc.GetUartPairTexts(),
              (std::vector<std::string>{"Tx:BP3.0 Rx:BP3.1", "Tx:BP3.2 Rx:BP3.3"}));
    // Taken by I2C, the first pair goes once the list is built again.
    m_alloc.SetI2cEnabled(1);
    // Pin 3.1 is the Rx half of the first pair; losing one half is enough to take the whole pair
    // off the list.
    ASSERT_EQ(m_alloc.SetI2cSda(3, 1), 1);
    EXPECT_EQ(m_alloc.GetUartPairTexts(), (std::vector<std::string>{"Tx:BP3.2 Rx:BP3.3"}));
    // Ports run from 0 to 7, so port 8 is refused.
    EXPECT_EQ(m_alloc.SetI2cSda(8, 0), 0);
    // A receiver uses only the Rx half of its pair: of 3.2 and 3.3, just 3.3 counts as used, and
    // 3.2 stays free for other roles.
    ASSERT_EQ(m_alloc.SetUartRole("Receiver"), 1);
    ASSERT_EQ(m_alloc.SetUartPair(1), 1);
    EXPECT_EQ(m_alloc.GetUsedPins(CK210PeripheralAlloc::kRoleUart), Pin(3, 3));
    EXPECT_EQ(m_alloc.SetUartRole("Sender"), 0);
    EXPECT_STREQ(CK210PeripheralAlloc::GetUartRoleName(4), "Error");
}

TEST_F(CK210PeripheralAllocTest, SelectionsKeepToTheirTables) {
    ASSERT_EQ(m_alloc.Load("K210A"), 1);
    EXPECT_EQ(m_alloc.GetBaudRate(), 7200);
    EXPECT_EQ(m_alloc.SetBaudRate(115200), 1);
    // A rate outside the table is refused and the earlier choice stays, as the next check shows.
    EXPECT_EQ(m_alloc.SetBaudRate(115201), 0);
    EXPECT_EQ(m_alloc.GetBaudRate(), 115200);
    // Index and code are different numbers: position 2 in the table carries code 4.
    EXPECT_EQ(m_alloc.SetParityIndex(2), 1);
    EXPECT_EQ(m_alloc.GetParityCode(), 4);
    EXPECT_EQ(m_alloc.SetParityIndex(5), 0);
    // Unlike the table selections, a value that is too large is not refused but cut to 15.
    m_alloc.SetValue15(40);
    EXPECT_EQ(m_alloc.GetValue15(), 15);
    // Each entry is half the one before. Building the list also makes the selection, so
    // GetClockSelection has to be asked afterwards: 12 MHz, at index 2, is 1 MHz from the wanted
    // 13 MHz.
    EXPECT_EQ(m_alloc.GetClockList(48000000, 13000000),
              (std::vector<int>{48000000, 24000000, 12000000, 6000000}));
    EXPECT_EQ(m_alloc.GetClockSelection(), 2);
    // 12 MHz over dividers 2-4: 1 MHz, 750 kHz, 600 kHz.
    EXPECT_EQ(m_alloc.GetI2cClockList(12000000, 700000), (std::vector<int>{1000000, 750000, 600000}));
    // The listed rates are the source over 4 * (divider + 1), so divider 3 gives 12 MHz / 16 = 750
    // kHz. That is 50 kHz from the wanted 700 kHz, while 600 kHz is 100 kHz away. The getter
    // returns the divider itself, not its list position 1.
    EXPECT_EQ(m_alloc.GetI2cDivider(), 3);
    // K210A has one set of four SPI pins, so there is no set at index 1.
    EXPECT_EQ(m_alloc.SetSpiSetIndex(1), 0);
    EXPECT_EQ(m_alloc.GetSpiFlashSize(), "SPI Flash 8M bit");
}

TEST_F(CK210PeripheralAllocTest, ChipSettingErrorsAreShownAndLoadingGoesOn) {
    ASSERT_EQ(m_alloc.Load("K210A"), 1);
    // Two-wire entry 1 has an unknown type, entry 3 none; one-wire entry 2 names a pin that is
    // not a one-wire pin and is left out quietly.
    EXPECT_EQ(BoxTexts(),
              (std::vector<std::string>{
                  "Parameter Checking|Invalid value for chip [K210A] key [SLEDTwoWireImplementationType1] "
                  "on [ChipProperty.cfg]",
                  "Parameter Checking|Can't find chip [K210A] key [SLEDTwoWireImplementationType3] on "
                  "[ChipProperty.cfg]"}));
    // The entry that stays is the one on BP2.6, the only pin in the chip's group 33.
    EXPECT_EQ(m_alloc.GetOneWireLeds().size(), 1u);
    // Only entry 2 of the three remains. Its type is written "sw" in lower case and is accepted,
    // while "Soft" of entry 1 is not.
    EXPECT_EQ(m_alloc.GetTwoWireLeds().size(), 1u);
    EXPECT_EQ(m_alloc.GetTwoWireLeds()[0].maxSledCount, 65025);
    EXPECT_EQ(m_alloc.GetOneWireDevices().size(), 1u);
    EXPECT_EQ(m_alloc.GetOneWireDevices()[0].colorType, 255);
    EXPECT_EQ(m_alloc.GetAledPresent(), 1);

    // A second object loads another chip in the same test. The boxes of the first load stay in the
    // list, so the new ones begin at index 2.
    CK210PeripheralAlloc second;
    ASSERT_EQ(second.Load("K210B"), 1);
    const std::vector<std::string> boxes = BoxTexts();
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(
        boxes[2].rfind("|The SPI Flash VSS Control port pin should be a single pin, but it is not. ", 0), 0u);
    EXPECT_EQ(boxes[3].find("|I2C clock divider range should be a pair of integer, but it is not."), 0u);
    // The last range's first pin is kept; the alternative SIM group makes SIM always on.
    EXPECT_EQ(second.GetVssControlPin(), Pin(2, 5));
    // Switching SIM off has no effect on this chip, and the getter goes on answering 1.
    second.SetSimEnabled(0);
    EXPECT_EQ(second.GetSimEnabled(), 1);
    // Null outputs are allowed when only the presence of a range matters. "{3}" is a single
    // number, so there is no range; the clock list is then empty and the divider reads 2.
    EXPECT_EQ(second.GetI2cDividerRange(nullptr, nullptr), 0);
    EXPECT_TRUE(second.GetI2cClockList(12000000, 1).empty());
    EXPECT_EQ(second.GetI2cDivider(), 2);
    // This chip gives PortName and no AliasPortName, so port 2 is called by the third name there,
    // "PC".
    EXPECT_EQ(second.PinText(Pin(2, 1)), "PC.1");
    // The default I2C pins 2.4 and 2.5 are missing: the lowest free pins stand in.
    int pins[4] = {};
    second.GetI2cPins(&pins[0], &pins[1], &pins[2], &pins[3]);
    EXPECT_EQ((std::vector<int>(pins, pins + 4)), (std::vector<int>{0, 0, 0, 1}));

    CK210PeripheralAlloc third;
    ASSERT_EQ(third.Load("K210C"), 1);
    EXPECT_EQ(BoxTexts().size(), 5u); // a divider of -1 is no pair
    EXPECT_EQ(third.GetI2cDividerRange(nullptr, nullptr), 0);
    // HwI2C_SDA_SCL names GPC.6 and GPC.7, that is port 2, bits 6 and 7. The setting wins over the
    // default pins 2.4 and 2.5, although this chip has those too.
    third.GetI2cPins(&pins[0], &pins[1], &pins[2], &pins[3]);
    EXPECT_EQ((std::vector<int>(pins, pins + 4)), (std::vector<int>{2, 6, 2, 7}));
}

TEST_F(CK210PeripheralAllocTest, HostConfigurationGoesInAndComesOutAgain) {
    ASSERT_EQ(m_alloc.Load("K210A"), 1);
    FakeHost host;
    host.config.simEnabled = 1;
    // The size goes in under one name and comes out under another: both stand for 64M bit, and
    // saving writes its own name and not the text it was given.
    host.config.spiFlashSize = "k22v397";
    host.config.spiPins = Pin(0, 0) | Pin(0, 1) | Pin(0, 2) | Pin(0, 3);
    // Tx 3.2 with Rx 3.3 is the chip's second pair. The host keeps port and bit of each pin in
    // separate fields.
    host.config.uartTxPort = 3;
    host.config.uartTxBit = 2;
    host.config.uartRxPort = 3;
    host.config.uartRxBit = 3;
    host.config.baudRate = 57600;
    host.config.parity = 4;
    host.config.value15 = 9;
    host.config.sdaPort = 3;
    host.config.sdaBit = 6;
    host.config.sclPort = 3;
    host.config.sclBit = 7;
    host.config.i2cDivider = 3;
    host.config.ioExpanderCs = {{0, 7}};
    host.config.ioExpanderCsEnabled = 1;
    host.config.vssControlEnabled = 1;
    // Type 1 selects from the two-wire list, where index 0 is the one entry that loading kept. Its
    // pins are 2.7 and 3.4; the one-wire entry would have used 2.6.
    host.config.serialLedOn = 1;
    host.config.serialLedIndex = 0;
    host.config.serialLedType = 1;
    m_alloc.LoadHostConfig(host);
    m_alloc.SetAledEnabled(1);
    EXPECT_EQ(m_alloc.GetSpiFlashSize(), "SPI Flash 64M bit");
    EXPECT_EQ(m_alloc.GetUsedPins(CK210PeripheralAlloc::kRoleAled), Pin(2, 7) | Pin(3, 4));
    EXPECT_EQ(m_alloc.GetUsedPins(CK210PeripheralAlloc::kRoleIoExpanderCs), Pin(0, 7));

    // Saving into a fresh host makes sure the values compared come from the allocator and not from
    // the configuration handed in.
    FakeHost out;
    m_alloc.SaveHostConfig(out);
    EXPECT_EQ(out.config.simEnabled, 1);
    EXPECT_EQ(out.config.spiFlashSize, "SPIFM064");
    EXPECT_EQ(out.config.spiPins, host.config.spiPins);
    EXPECT_EQ(out.config.uartTxBit, 2);
    EXPECT_EQ(out.config.uartRxBit, 3);
    EXPECT_EQ(out.config.baudRate, 57600);
    EXPECT_EQ(out.config.parity, 4);
    EXPECT_EQ(out.config.value15, 9);
    EXPECT_EQ(out.config.sdaBit, 6);
    EXPECT_EQ(out.config.sclBit, 7);
    EXPECT_EQ(out.config.i2cDivider, 3);
    EXPECT_EQ(out.config.ioExpanderCs, host.config.ioExpanderCs);
    EXPECT_EQ(out.config.vssControlEnabled, 1);

    // With SIM off the size stays the smallest and goes out empty; unknown pins fall back.
    host.config.simEnabled = 0;
    // Pin 3.6 is in no Tx group, so the first pair, 3.0 with 3.1, is used and bit 0 comes out.
    host.config.uartTxBit = 6;
    // The rate 1234 is not in the table. What is saved is 57600, not the 7200 that holds right
    // after Load.
    host.config.baudRate = 1234;
    m_alloc.LoadHostConfig(host);
    // The same output host is used again, so the empty flash size also shows that saving
    // overwrites the earlier "SPIFM064".
    m_alloc.SaveHostConfig(out);
    EXPECT_EQ(m_alloc.GetSpiFlashSize(), "SPI Flash 8M bit");
    EXPECT_EQ(out.config.spiFlashSize, "");
    EXPECT_EQ(out.config.uartTxBit, 0);
    EXPECT_EQ(out.config.baudRate, 57600);
}

} // namespace

namespace {

// Flag i is on when the chip has the feature "IR", lists the part numbered i + 1 and has
// capability i. IrAll lists all three parts but only capabilities 0 and 2, so its middle flag
// stays off.
TEST_F(CK210PeripheralAllocTest, IrFlagsNeedTheFeatureThePartAndItsCapability) {
    struct Case {
        const char* chip;
        int flags[3];
    };
    const Case cases[] = {
        {"IrAll", {1, 0, 1}},
        // Parts and capabilities without the feature.
        {"IrUnlisted", {0, 0, 0}},
        // Capabilities of parts the chip lacks.
        {"IrPartless", {0, 0, 1}},
        // The variant chips have the first whatever their parts say.
        {"K210S1", {1, 0, 0}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(m_alloc.Load(c.chip), 1) << c.chip;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(m_alloc.GetIrFlag(i), c.flags[i]) << c.chip << " " << i;
        }
    }
    // The last chip of the table is still loaded here, K210S1, whose ISA entry makes it a variant
    // chip. Reordering the cases would break this check.
    EXPECT_EQ(m_alloc.IsK210S(), 1);
    // A flag can be set by hand even where the load left it 0; only an index past 2 is refused.
    EXPECT_EQ(m_alloc.SetIrFlag(2, 1), 1);
    EXPECT_EQ(m_alloc.GetIrFlag(2), 1);
    EXPECT_EQ(m_alloc.SetIrFlag(3, 1), 0);
    EXPECT_EQ(m_alloc.GetIrFlag(3), 0);
}

// SIM reads as enabled on both chips, so that alone does not decide which pins are taken. K210T2
// counts as having SIM although its description has no SimAvailable flag, and its SIM pins 1.0 and
// 1.1 are also SPI pins, which leaves no usable set.
TEST_F(CK210PeripheralAllocTest, AnAlternativeSimGroupTakesPinsOnlyWhereSimIsAvailable) {
    struct Case {
        const char* chip;
        int available;
        size_t usableSpiSets;
    };
    // The same pins on both; the variant chip has no SIM, so its SIM group blocks no SPI set.
    for (const Case& c : {Case{"K210S2", 0, 1}, Case{"K210T2", 1, 0}}) {
        ASSERT_EQ(m_alloc.Load(c.chip), 1) << c.chip;
        m_alloc.SetSimEnabled(1);
        EXPECT_EQ(m_alloc.GetSimEnabled(), 1) << c.chip;
        EXPECT_EQ(m_alloc.GetSimAvailable(), c.available) << c.chip;
        EXPECT_EQ(m_alloc.GetUsableSpiTexts().size(), c.usableSpiSets) << c.chip;
    }
}

TEST_F(CK210PeripheralAllocTest, IntegerSettingsAreKeptUntilTheNextLoad) {
    ASSERT_EQ(m_alloc.Load("K210A"), 1);
    // Each slot gets a value of its own, so a read from the wrong slot would show: slot 4 must
    // give 104.
    for (int i = 0; i < CK210PeripheralAlloc::kIntSettings; ++i) {
        EXPECT_EQ(m_alloc.SetIntSetting(i, 100 + i), 1);
    }
    int value = -1;
    EXPECT_EQ(m_alloc.SetIntSetting(-1, 7), 0);
    EXPECT_EQ(m_alloc.SetIntSetting(CK210PeripheralAlloc::kIntSettings, 7), 0);
    // A refused read still writes its output: the -1 from above becomes 0.
    EXPECT_EQ(m_alloc.GetIntSetting(CK210PeripheralAlloc::kIntSettings, &value), 0);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(m_alloc.GetIntSetting(4, &value), 1);
    EXPECT_EQ(value, 104);
    // Other state is not touched by them.
    EXPECT_EQ(m_alloc.GetVssControlPin(), Pin(2, 3));
    ASSERT_EQ(m_alloc.Load("K210B"), 1);
    // Slot 0 held 100 before the second Load, so the 0 shows that loading clears the settings.
    EXPECT_EQ(m_alloc.GetIntSetting(0, &value), 1);
    EXPECT_EQ(value, 0);
}

} // namespace
