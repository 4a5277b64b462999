// What the pin-allocation suites share: a module folder with the stand-in chip-information
// library, its hardware descriptions of three chips and their items of "ChipProperty.cfg".
#pragma once

#include "Common/ChipInfo/ChipInfoFixture.h"
#include "Special/HWConfigMgr/CK210PeripheralAlloc.h"
#include "Special/HWConfigMgr/IHostHwConfig.h"

#include <string>
#include <vector>

// One section describes one chip. Pins are written as port.bit, a range as port.bit-bit, and
// ranges are joined by "|", so "0.0-3|0.4-5" is six pins. The number after the SIM pins is 0 for
// K210A and 3 for the chips whose SIM group is the alternative one. Groups 31 and 32 are matched
// by position, so both need the same order. The suites compare exact masks, texts and counts, so a
// changed pin here changes their expected values.
constexpr const char* kHardware = "[K210A]\n"
                                  "Gpio=0.0-7|1.0-7|2.0-7|3.0-7\n"
                                  "Sim=1.0-1/0/SIM\n"
                                  "Spi=0.0-3|0.4-5\n"
                                  "Group31=3.0|3.2|5.0\n"
                                  "Group32=3.1|3.3|5.1\n"
                                  "Group33=2.6\n"
                                  "Group34=2.7|3.4\n"
                                  "Group37=2.3\n"
                                  "Flags=SimAvailable,AdcPresent,AdcEnabled,Ir2\n"
                                  "Features=ADC Function,IR\n"
                                  "IrCapabilities=1\n"
                                  "[K210B]\n"
                                  "Gpio=0.0-7|2.0-3\n"
                                  "Sim=1.0-1/3/SIM\n"
                                  "Group37=2.2-3|2.5\n"
                                  "[K210C]\n"
                                  "Gpio=2.0-7\n"
                                  "Spi=2.0-7\n"
                                  "[K210D]\n"
                                  "Gpio=2.0-7\n"
                                  "Group37=2.1\n"
                                  "[K210E]\n"
                                  "Gpio=2.0-7\n"
                                  "Group37=2.1\n"
                                  "[IrAll]\n"
                                  "Flags=Ir1,Ir2,Ir3\n"
                                  "Features=IR\n"
                                  "IrCapabilities=0,2\n"
                                  "[IrUnlisted]\n"
                                  "Flags=Ir1,Ir2,Ir3\n"
                                  "IrCapabilities=0,1,2\n"
                                  "[IrPartless]\n"
                                  "Flags=Ir3\n"
                                  "Features=IR\n"
                                  "IrCapabilities=0,1,2\n"
                                  "[K210S1]\n"
                                  "Features=IR\n"
                                  "[K210S2]\n"
                                  "Gpio=0.0-7|1.0-7\n"
                                  "Sim=1.0-1/3/SIM\n"
                                  "Spi=1.0-3|0.4-5\n"
                                  "[K210T2]\n"
                                  "Gpio=0.0-7|1.0-7\n"
                                  "Sim=1.0-1/3/SIM\n"
                                  "Spi=1.0-3|0.4-5\n";

// The faulty entries are part of the tests: the two-wire types of K210A and the dividers of K210B
// and K210C each lead to a message box whose text and position are checked. K210D, K210T2 and the
// three Ir chips have no section here, so what they show comes from the hardware text alone. A
// chip whose ISA entry points to K210S is taken as a variant chip.
constexpr const char* kChips = "[K210A]\n"
                               "AliasPortName={BP0, BP1, BP2, BP3, BP4, BP5, BP6, BP7}\n"
                               "GeneralMainBodyName=Body\n"
                               "I2CClockDividen={2, 4}\n"
                               "SLEDOneWirePinSelect1=BP2.6\n"
                               "SLEDOneWireImplementationType1=HW\n"
                               "SLEDOneWirePinSelect2=BP2.5\n"
                               "SLEDOneWireImplementationType2=SW\n"
                               "SLEDTwoWirePinSelect1=BP2.7, BP3.4\n"
                               "SLEDTwoWireImplementationType1=Soft\n"
                               "SLEDTwoWirePinSelect2=BP2.7, BP3.4\n"
                               "SLEDTwoWireImplementationType2=sw\n"
                               "SLEDTwoWirePinSelect3=BP2.7, BP3.4\n"
                               "OneWireDeviceInfoName1=WS2812\n"
                               "[K210B]\n"
                               "PortName={PA, PB, PC}\n"
                               "I2CClockDividen={3}\n"
                               "[K210C]\n"
                               "I2CClockDividen={0xFFFFFFFF, 4}\n"
                               "HwI2C_SDA_SCL={GPC.6, GPC.7}\n"
                               "[K210E]\n"
                               "GeneralMainBodyName=Half\n"
                               "[K210S1]\n"
                               "ISA=[K210S]\n"
                               "[K210S2]\n"
                               "ISA=[K210S]\n"
                               "[K210S]\n";

// The configuration lives in a public member: a test fills it before LoadHostConfig or reads it
// after SaveHostConfig. Both directions copy the whole structure, so a later change to the member
// reaches the allocator only through another load.
class FakeHost final : public IHostHwConfig {
public:
    sHostHwConfig Get() override { return config; }
    void Set(const sHostHwConfig& value) override { config = value; }
    sHostHwConfig config;
};

class HwConfigFixture : public ChipInfoFixture {
protected:
    // The module folder is chosen first, since the three files are then written into it. They must
    // be there before a test calls Load.
    void SetUp() override {
        UseModuleFolder(Vantry::StandIn);
        WriteInModule("ChipHw.ini", kHardware);
        WriteInModule("ChipProperty.cfg", kChips);
        // The register addresses appear in both notations, F88h and 0xF88. "Half" lacks BP2D, so a
        // chip with that body, K210E, fails on the second register before the first is written.
        WriteInModule("ChipSFR.cfg", "[Body]\nBP2R=F88h\nBP2D=0xF89\n[Half]\nBP2R=0xF88\n");
    }

    // Caption and text are joined by "|", so a box without a caption gives a string that starts
    // with it. The list covers every box shown so far in the test, across all allocator objects.
    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> texts;
        for (const auto& box : Boxes()) {
            texts.push_back(box.caption + "|" + box.text);
        }
        return texts;
    }

    // The object is built with the fixture, before SetUp has written the files, so it holds no
    // chip until a test calls Load. Each test gets a new one.
    CK210PeripheralAlloc m_alloc;
};

// Port and bit both run from 0 to 7, which fills 64 bits: Pin(2, 3) is bit 19, or 0x80000, and
// Pin(7, 7) is bit 63. The 1 has to be 64 bits wide, because shifting an int would fail from port
// 4 on.
constexpr uint64_t Pin(int port, int bit) {
    return uint64_t{1} << (port * 8 + bit);
}
