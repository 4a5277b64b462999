/*
 * Works out which pins of one chip each peripheral role takes, and carries the choices to and from
 * a host configuration. Pins are kept as 64-bit masks, eight bits for each of eight ports, so a
 * clash between roles is a bitwise AND. Load must come first: it resets the state and reads the
 * chip's pins and properties; LoadHostConfig then applies saved choices and SaveHostConfig writes
 * them back. RolePins turns the current settings into masks, and the conflict check, the free-pin
 * search and the lists of usable SPI sets and UART pairs are built on it.
 */
#include "Special/HWConfigMgr/CK210PeripheralAlloc.h"

#include "Common/ChipInfo/C_ItemProperty.h"
#include "Common/ChipInfo/ChipInfoFunctions.h"
#include "Common/ChipInfo/I_ChipHwDescription.h"
#include "Common/Msg/MsgOutput.h"
#include "Common/Strings/StringFormat.h"
#include "Common/Strings/StringHelpers.h"
#include "Special/HWConfigMgr/IHostHwConfig.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <strings.h>

namespace {

// Indexed by the bit number of a role, so the order must follow the role bits: FindConflicts names
// the role 1 << i with entry i.
constexpr std::array<const char*, 8> kRoleNames = {"SIM",  "SPI",  "I2C SDA",       "I2C SCL",
                                                   "UART", "ALED", "IOExpander CS", "SPI Flash VSS Control"};
// The position doubles as a bit mask in m_uartSelection: bit 0 takes the Tx pin and bit 1 the Rx
// pin, so entry 3 takes both. Reordering the names would change which pins RolePins reports.
constexpr std::array<const char*, 4> kUartRoles = {"None", "Transmitter", "Receiver",
                                                   "Transmitter & Receiver"};

// Pairs a name with the code that stands for it in the host configuration's flash size.
struct SizeRow {
    const char* name;
    const char* code;
};
// The first row is also the default: Reset and LoadHostConfig start from its name.
constexpr std::array<SizeRow, 7> kFlashSizes = {{
    {"SPI Flash 8M bit", "SPIFM008"},
    {"SPI Flash 16M bit", "SPIFM016"},
    {"SPI Flash 32M bit", "SPIFM032"},
    {"SPI Flash 64M bit", "SPIFM064"},
    {"SPI Flash 128M bit", "SPIFM128"},
    {"SPI Flash 256M bit", "SPIFM256"},
    {"SPI Flash 512M bit", "SPIFM512"},
}};
// A host configuration may hold a model name instead of a size code; LoadHostConfig translates it
// through these rows, so "k22v358" is treated as "SPIFM032".
constexpr std::array<SizeRow, 4> kFlashModels = {{
    {"K22V369", "SPIFM016"},
    {"K22V358", "SPIFM032"},
    {"K22V397", "SPIFM064"},
    {"K22V618", "SPIFM128"},
}};
// SetBaudRate accepts exactly these values, and the first one is the default after Reset.
constexpr std::array<int, 7> kBaudRates = {7200, 9600, 19200, 38400, 57600, 115200, 230400};
// The settings and the host configuration hold the index into this table; GetParityCode gives the
// entry, so index 2 yields 4.
constexpr std::array<int, 5> kParityCodes = {0, 3, 4, 5, 6};

// Title of the message boxes about faulty serial LED properties.
constexpr const char* kParameterCaption = "Parameter Checking";

// Pin number is port * 8 + bit, so port 2 bit 4 is pin 20 and gives 1 << 20. Anything outside 0 to
// 7 gives 0, which the setters use as their range check and which keeps the shift below 64.
uint64_t PinMask(int port, int bit) {
    if (port < 0 || port > 7 || bit < 0 || bit > 7) {
        return 0;
    }
    return uint64_t{1} << (port * 8 + bit);
}

// Both ends of the range are included: port 1 with bits 2 to 5 sets pins 10 to 13, which is
// 0x3C00. The stop at bit 7 keeps a range from running past its port.
uint64_t RangeMask(const sChipPinRange& range) {
    uint64_t mask = 0;
    for (int bit = range.firstBit; bit <= range.lastBit && bit <= 7; ++bit) {
        mask |= PinMask(range.port, bit);
    }
    return mask;
}

// Copies the ranges of a group into a vector, so callers can loop without checking for a null
// pointer or a count of zero; both give an empty list.
std::vector<sChipPinRange> Ranges(I_ChipHwDescription& hardware, int group) {
    const sChipPinRange* ranges = nullptr;
    const int count = hardware.GetPinRanges(group, &ranges);
    if (ranges == nullptr || count <= 0) {
        return {};
    }
    return std::vector<sChipPinRange>(ranges, ranges + count);
}

// The pins of a group in order, as pin numbers.
std::vector<int> Pins(I_ChipHwDescription& hardware, int group) {
    // The order of the description is kept, because callers give it meaning: four SPI pins in a
    // row form a set, Tx and Rx pins pair up by position, and the first I2C pin is SDA. Every
    // number returned lies between 0 and 63.
    std::vector<int> pins;
    for (const sChipPinRange& range : Ranges(hardware, group)) {
        for (int bit = range.firstBit; bit <= range.lastBit && bit <= 7; ++bit) {
            if (PinMask(range.port, bit) != 0) {
                pins.push_back(range.port * 8 + bit);
            }
        }
    }
    return pins;
}

// Without an item, count stays 0 and the list is empty, so callers may pass a null item.
std::vector<std::string> StringList(C_ItemProperty* item, const char* key) {
    std::vector<std::string> list;
    int count = 0;
    const char** texts = item != nullptr ? item->GetStringList(key, &count) : nullptr;
    for (int i = 0; i < count; ++i) {
        list.emplace_back(texts[i]);
    }
    return list;
}

// A missing key and a blank value both come back as an empty string; the numbered property lists
// use that as their end mark.
std::string Text(C_ItemProperty& item, const std::string& key) {
    const char* value = item.GetString(key.c_str());
    return value != nullptr ? std::string(TrimText(value)) : std::string();
}

// Gives the index of the closest value, not the value. The strict comparison keeps the earlier
// entry on a tie: for 100 and 50 with target 75 the result is 0. An empty list also gives 0, and
// the 64-bit subtraction cannot overflow for int inputs.
int Nearest(const std::vector<int>& values, int target) {
    int best = 0;
    for (size_t i = 1; i < values.size(); ++i) {
        if (std::llabs(int64_t{values[i]} - target) <
            std::llabs(int64_t{values[static_cast<size_t>(best)]} - target)) {
            best = static_cast<int>(i);
        }
    }
    return best;
}

} // namespace

CK210PeripheralAlloc::CK210PeripheralAlloc() {
    Reset();
}

// Returns every pin list, choice and cached text to its default. The chip name, the property item
// and the port names are left alone; Load sets those itself.
void CK210PeripheralAlloc::Reset() {
    m_simMask = 0;
    m_simAvailable = m_simEnabled = m_simAlternative = 0;
    m_adc = m_phrase = 0;
    m_ir[0] = m_ir[1] = m_ir[2] = 0;
    m_k210s = 0;
    std::fill(std::begin(m_intSettings), std::end(m_intSettings), 0);
    m_spiSets.clear();
    m_spiTexts.clear();
    m_usableSpi.clear();
    m_usableSpiTexts.clear();
    m_spiIndex = m_spiEnabled = 0;
    m_chipPins = 0;
    m_vssPresent = m_vssEnabled = 0;
    m_vssMask = 0;
    m_aledPresent = m_aledEnabled = 0;
    m_aledMasks.clear();
    m_i2cEnabled = 0;
    m_sdaPort = m_sdaBit = m_sclPort = m_sclBit = 0;
    m_dividerRange = 0;
    m_hasDividerPair = false;
    m_dividerMin = m_dividerMax = 0;
    m_i2cDivider = 2;
    m_csMask = 0;
    m_csChosen = m_csEnabled = 0;
    // GetSpiFlashSize may still replace this default from the chip's properties as long as
    // m_spiFlashSizeSet is false.
    m_spiFlashSize = kFlashSizes[0].name;
    m_spiFlashSizeSet = false;
    m_uartPairs.clear();
    m_uartSelection = m_uartPair = m_uartRole = 0;
    m_baudRate = kBaudRates[0];
    m_parityIndex = m_value15 = m_clockSelection = 0;
    m_conflict.clear();
    m_simNames.clear();
    m_spiNames.clear();
    m_uartTexts.clear();
    m_uartTextsBuilt = false;
    m_maxOutputFreq = 100;
    m_oneWire.clear();
    m_twoWire.clear();
    m_oneWireDevices.clear();
    m_twoWireDevices.clear();
}

// Returns 1 when the flag is stored and 0 for an index outside 0 to 2, which changes nothing.
int CK210PeripheralAlloc::SetIrFlag(int index, int flag) {
    if (index < 0 || index >= 3) {
        return 0;
    }
    m_ir[index] = flag;
    return 1;
}

int CK210PeripheralAlloc::SetIntSetting(int index, int value) {
    if (index < 0 || index >= kIntSettings) {
        return 0;
    }
    m_intSettings[index] = value;
    return 1;
}

// An index out of range still writes 0 to the output, so the caller's variable is defined either
// way; the return value tells the two cases apart.
int CK210PeripheralAlloc::GetIntSetting(int index, int* value) const {
    const bool inRange = index >= 0 && index < kIntSettings;
    if (value != nullptr) {
        *value = inRange ? m_intSettings[index] : 0;
    }
    return inRange ? 1 : 0;
}

// Looks up the hardware description and the properties by name, then hands over to the other Load.
// The properties are asked for only when the chip has a hardware description.
int CK210PeripheralAlloc::Load(const char* chipName) {
    const char* name = chipName != nullptr ? chipName : "";
    I_ChipHwDescription* hardware = GetChipHwDescription(name);
    return Load(name, hardware, hardware != nullptr ? GetChipProperty(name) : nullptr);
}

// Fills the state from the given description and returns 1. A null description returns 0 before
// the reset, with only the chip name changed; a null item is allowed and leaves the property-based
// parts at their defaults.
int CK210PeripheralAlloc::Load(const char* chipName, I_ChipHwDescription* hardware, C_ItemProperty* item) {
    m_chipName = chipName != nullptr ? chipName : "";
    if (hardware == nullptr) {
        return 0;
    }
    // The pointer is kept, not copied from: the flash size functions and LoadHostConfig read it
    // later, so the item must stay alive as long as this object uses it.
    m_item = item;
    Reset();
    // Alias names win over the plain port names. They have to be in place before the SPI pins are
    // read, since PortName builds their texts from this list.
    m_portNames = StringList(item, "AliasPortName");
    if (m_portNames.empty()) {
        m_portNames = StringList(item, "PortName");
    }
    // Has to follow Reset, which clears the flag, and precede the SIM and IR steps, which depend
    // on it.
    m_k210s = item != nullptr && item->IsA("K210S") != 0 ? 1 : 0;

    for (const sChipPinRange& range : Ranges(*hardware, I_ChipHwDescription::kGroupSim)) {
        m_simMask |= RangeMask(range);
        // One range of this kind is enough to mark the whole SIM as alternative, and SetSimEnabled
        // then keeps it on whatever flag it is given.
        if (range.kind == 3) {
            m_simAlternative = 1;
        }
        for (int bit = range.firstBit; bit <= range.lastBit && bit <= 7; ++bit) {
            m_simNames.push_back(
                FormatString("%s.%d", range.description != nullptr ? range.description : "", bit));
        }
    }
    m_simAvailable =
        m_simAlternative != 0 || hardware->GetPartFlag(I_ChipHwDescription::kSimAvailable) != 0 ? 1 : 0;
    // Overrides both sources above, so RolePins gives no SIM pins for such a chip even when an
    // alternative group turns SIM on.
    if (m_k210s != 0) {
        m_simAvailable = 0;
    }

    // The ADC needs both part flags and the feature, and phrase detection counts only on top of a
    // working ADC.
    if (hardware->GetPartFlag(I_ChipHwDescription::kAdcPresent) != 0 &&
        hardware->GetPartFlag(I_ChipHwDescription::kAdcEnabled) != 0) {
        m_adc = hardware->HasFeature("ADC Function") != 0 ? 1 : 0;
        m_phrase = m_adc != 0 && hardware->HasFeature("Phrase Detection") != 0 ? 1 : 0;
    }
    if (hardware->HasFeature("IR") != 0) {
        // This chip type sets the first IR flag from the feature alone, without looking at the
        // part flags.
        if (m_k210s != 0) {
            m_ir[0] = 1;
        } else {
            // A part the chip carries but cannot use as IR does not count.
            for (int i = 0; i < 3; ++i) {
                m_ir[i] = hardware->GetPartFlag(I_ChipHwDescription::kIrPart1 + i) != 0 &&
                                  hardware->QueryIrCapability(i) != 0
                              ? 1
                              : 0;
            }
        }
    }

    // These are the pins the chip really has. LoadI2c, called further down, needs the full mask to
    // choose default pins.
    for (const sChipPinRange& range : Ranges(*hardware, I_ChipHwDescription::kGroupGpio)) {
        m_chipPins |= RangeMask(range);
    }

    // Every fourth SPI pin closes a set; pins left over form none.
    uint64_t set = 0;
    std::string setText;
    int inSet = 0;
    // With ten SPI pins this makes two sets, and the last two pins appear in m_spiNames only. Pins
    // returns numbers below 64, so the shift stays in range.
    for (int pin : Pins(*hardware, I_ChipHwDescription::kGroupSpi)) {
        const std::string pinText = FormatString("%s.%d", PortName(pin / 8).c_str(), pin % 8);
        m_spiNames.push_back(pinText);
        set |= uint64_t{1} << pin;
        setText += (inSet == 0 ? "" : ", ") + pinText;
        if (++inSet == 4) {
            // m_spiSets and m_spiTexts grow together, because UpdateUsableSpi reads both with the
            // same index.
            m_spiSets.push_back(set);
            m_spiTexts.push_back(setText);
            set = 0;
            setText.clear();
            inSet = 0;
        }
    }

    const std::vector<sChipPinRange> vss = Ranges(*hardware, 37);
    m_vssPresent = vss.empty() ? 0 : 1;
    for (const sChipPinRange& range : vss) {
        // A wider range is reported but loading goes on; the control pin is then the first bit of
        // the last range.
        if (range.firstBit != range.lastBit) {
            FormatMessageBox(
                nullptr, nullptr,
                "The SPI Flash VSS Control port pin should be a single pin, but it is not. %s:%d",
                MB_OK | MB_ICONERROR, __FILE__, __LINE__);
        }
    }
    if (!vss.empty()) {
        m_vssMask = PinMask(vss.back().port, vss.back().firstBit);
    }

    const std::vector<int> tx = Pins(*hardware, 31);
    const std::vector<int> rx = Pins(*hardware, 32);
    // Tx and Rx pins are paired by position, and the surplus of the longer list is dropped: three
    // Tx pins and two Rx pins make two pairs.
    for (size_t i = 0; i < std::min(tx.size(), rx.size()); ++i) {
        m_uartPairs.push_back({tx[i] / 8, tx[i] % 8, rx[i] / 8, rx[i] % 8});
    }

    if (item != nullptr) {
        LoadSerialLeds(*item, Pins(*hardware, 33), Pins(*hardware, 34));
    }
    m_aledPresent = m_oneWire.empty() && m_twoWire.empty() ? 0 : 1;
    LoadI2c(*hardware, item);
    // Comes last because it filters m_spiSets, which has to be complete. Reset emptied the usable
    // list, so no earlier choice is carried over and the index becomes 0.
    UpdateUsableSpi();
    return 1;
}

// Reads the divider range, then settles SDA and SCL from the first source that has them: the
// hardware pin group, the property with two pin names, or port 2 bits 4 and 5 with free pins as
// replacements.
void CK210PeripheralAlloc::LoadI2c(I_ChipHwDescription& hardware, C_ItemProperty* item) {
    int count = 0;
    const int* dividers = item != nullptr ? item->GetIntList("I2CClockDividen", &count) : nullptr;
    // Says only that the property holds some value; m_hasDividerPair tells whether it is a usable
    // pair.
    m_dividerRange = count >= 1 ? 1 : 0;
    // A divider of -1 would divide by zero, and a range upside down lists nothing.
    const bool pair = count >= 2 && dividers[0] >= 0 && dividers[0] <= 65535 && dividers[1] >= 0 &&
                      dividers[1] <= 65535 && dividers[0] <= dividers[1];
    if (count >= 1 && !pair) {
        FormatMessageBox(nullptr, nullptr,
                         "I2C clock divider range should be a pair of integer, but it is not.%s:%d",
                         MB_OK | MB_ICONERROR, __FILE__, __LINE__);
    } else if (pair) {
        m_hasDividerPair = true;
        m_dividerMin = dividers[0];
        m_dividerMax = dividers[1];
    }

    const std::vector<int> pins = Pins(hardware, 5);
    // The first pin is SDA and the second SCL; further pins in the group are ignored.
    if (pins.size() >= 2) {
        m_sdaPort = pins[0] / 8;
        m_sdaBit = pins[0] % 8;
        m_sclPort = pins[1] / 8;
        m_sclBit = pins[1] % 8;
        return;
    }
    const std::vector<std::string> named = StringList(item, "HwI2C_SDA_SCL");
    if (named.size() == 2 && ParsePinName(named[0].c_str(), &m_sdaPort, &m_sdaBit) != 0 &&
        ParsePinName(named[1].c_str(), &m_sclPort, &m_sclBit) != 0) {
        return;
    }
    // Sets all four fields again, because the first name may have been parsed into the SDA fields
    // before the second one failed.
    m_sdaPort = 2;
    m_sdaBit = 4;
    m_sclPort = 2;
    m_sclBit = 5;
    uint64_t pin = 0;
    // The search leaves out port 2 bit 5, the default SCL pin, so that SDA cannot take it. When no
    // pin is free, the default stays.
    if ((m_chipPins & PinMask(2, 4)) == 0 && FindFreePin(PinMask(2, 5), &pin) != 0) {
        m_sdaPort = std::countr_zero(pin) / 8;
        m_sdaBit = std::countr_zero(pin) % 8;
    }
    // Leaves out the SDA pin just settled. If the chip lacks both defaults and its lowest pins are
    // 0.0 and 0.1, SDA becomes 0.0 and SCL 0.1.
    if ((m_chipPins & PinMask(2, 5)) == 0 && FindFreePin(PinMask(m_sdaPort, m_sdaBit), &pin) != 0) {
        m_sclPort = std::countr_zero(pin) / 8;
        m_sclBit = std::countr_zero(pin) % 8;
    }
}

// Reads the numbered serial LED entries of the properties into the one-wire and two-wire lists,
// keeping those whose pins and implementation type pass the checks. The pin vectors hold the pins
// the chip offers for each kind.
void CK210PeripheralAlloc::LoadSerialLeds(C_ItemProperty& item, const std::vector<int>& oneWirePins,
                                          const std::vector<int>& twoWirePins) {
    int count = 0;
    const int* frequency = item.GetIntList("MaxOutputFreq", &count);
    // Only a single value from 1 to 100 is accepted; a missing, longer or out-of-range list gives
    // 100.
    m_maxOutputFreq = count == 1 && frequency[0] >= 1 && frequency[0] <= 100 ? frequency[0] : 100;

    // True when the text names a pin and that pin belongs to the given group, compared as port * 8
    // + bit.
    const auto isChipPin = [&](const std::string& text, const std::vector<int>& pins) {
        int port = 0;
        int bit = 0;
        return ParsePinName(text.c_str(), &port, &bit) != 0 &&
               std::find(pins.begin(), pins.end(), port * 8 + bit) != pins.end();
    };
    // Handles one kind, whose name becomes part of each key, as in SLEDOneWirePinSelect1.
    // Numbering starts at 1 and must have no gaps, since the first missing entry ends the loop.
    const auto readKind = [&](const char* kind, const std::vector<int>& pins, std::vector<sSerialLed>& leds,
                              std::vector<sSerialLedDevice>& devices, bool twoWire) {
        sSerialLed previous;
        for (int n = 1;; ++n) {
            const auto key = [&](const char* field) { return FormatString("SLED%s%s%d", kind, field, n); };
            sSerialLed led;
            led.pins = Text(item, key("PinSelect"));
            if (led.pins.empty()) {
                break;
            }
            led.outputIntf = Text(item, key("OutputIntf"));
            led.implementationType = Text(item, key("ImplementationType"));
            const int scheme = item.GetInt(key("DataEncodingScheme").c_str());
            const int maxCount = item.GetInt(key("MaxSLEDCount").c_str());
            // A scheme or count that is not positive is taken over from the entry before. If entry
            // 1 has a count of 512 and entry 2 gives none, entry 2 also gets 512.
            led.dataEncodingScheme = scheme > 0 ? scheme : previous.dataEncodingScheme;
            led.maxSledCount = maxCount > 0 ? maxCount : previous.maxSledCount;
            led.description = Text(item, key("DescriptionText"));
            // A failed check only marks the entry, so the loop goes on and later entries are still
            // read.
            bool valid = true;
            if (led.implementationType.empty()) {
                FormatMessageBox(nullptr, kParameterCaption,
                                 "Can't find chip [%s] key [%s] on [ChipProperty.cfg]", MB_OK | MB_ICONERROR,
                                 m_chipName.c_str(), key("ImplementationType").c_str());
                valid = false;
            } else if (strcasecmp(led.implementationType.c_str(), "HW") != 0 &&
                       strcasecmp(led.implementationType.c_str(), "SW") != 0) {
                FormatMessageBox(nullptr, kParameterCaption,
                                 "Invalid value for chip [%s] key [%s] on [ChipProperty.cfg]",
                                 MB_OK | MB_ICONERROR, m_chipName.c_str(), key("ImplementationType").c_str());
                valid = false;
            }
            if (!twoWire) {
                // A text containing SDOUT names a dedicated output, so it is not looked up among
                // the chip's pins.
                if (led.pins.find("SDOUT") == std::string::npos && !isChipPin(led.pins, pins)) {
                    valid = false;
                }
            } else if (!(led.pins.find("SDO") != std::string::npos &&
                         led.pins.find("CKO") != std::string::npos)) {
                std::string_view rest = led.pins;
                // Each comma-separated part must be a chip pin, and the first that is not ends the
                // check. Texts naming both SDO and CKO skip this loop.
                while (valid && !rest.empty()) {
                    const size_t comma = rest.find(',');
                    if (!isChipPin(std::string(TrimText(rest.substr(0, comma))), pins)) {
                        valid = false;
                    }
                    rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma + 1);
                }
            }
            // Set before the validity test, so the next entry inherits from a rejected one as
            // well.
            previous = led;
            if (valid) {
                leds.push_back(led);
            }
        }
        // The device list has its own numbering and also ends at the first missing name.
        for (int n = 1;; ++n) {
            sSerialLedDevice device;
            device.name = Text(item, FormatString("%sDeviceInfoName%d", kind, n));
            if (device.name.empty()) {
                break;
            }
            device.description = Text(item, FormatString("%sDeviceInfoDesc%d", kind, n));
            int ok = 0;
            const int color = item.GetIntEx(FormatString("%sDeviceInfoColorType%d", kind, n).c_str(), &ok);
            // 255 marks a device whose color type could not be read, which keeps it apart from a
            // real 0.
            device.colorType = ok != 0 ? color : 255;
            device.definedConstant = Text(item, FormatString("%sDeviceInfoDefinedConstant%d", kind, n));
            devices.push_back(device);
        }
    };
    // One-wire entries are read only when the chip has pins for them. Two-wire entries are always
    // read, since those on SDO and CKO need no pin from the list.
    if (!oneWirePins.empty()) {
        readKind("OneWire", oneWirePins, m_oneWire, m_oneWireDevices, false);
    }
    readKind("TwoWire", twoWirePins, m_twoWire, m_twoWireDevices, true);
}

// Ports beyond the chip's name list get a generic name, so port 2 becomes "BP2", a form
// ParsePinName can read back.
std::string CK210PeripheralAlloc::PortName(int port) const {
    if (port >= 0 && static_cast<size_t>(port) < m_portNames.size()) {
        return m_portNames[static_cast<size_t>(port)];
    }
    return FormatString("BP%d", port);
}

// Gives the pins one role takes under the current settings, or 0 when it is switched off, absent
// from the chip or has no valid choice. It takes a single role bit; GetUsedPins combines several.
uint64_t CK210PeripheralAlloc::RolePins(int role) const {
    switch (role) {
    case kRoleSim:
        // An alternative group enables SIM, but pins go only to a SIM the chip has (never a K210S's).
        return m_simEnabled != 0 && m_simAvailable != 0 ? m_simMask : 0;
    case kRoleSpi:
        if (m_spiEnabled != 0 && m_spiIndex >= 0 && static_cast<size_t>(m_spiIndex) < m_usableSpi.size()) {
            // Two lookups are needed: m_spiIndex counts within the usable sets, and the entry
            // found there is the index into all sets.
            return m_spiSets[static_cast<size_t>(m_usableSpi[static_cast<size_t>(m_spiIndex)])];
        }
        return 0;
    case kRoleI2cSda:
        return m_i2cEnabled != 0 ? PinMask(m_sdaPort, m_sdaBit) : 0;
    case kRoleI2cScl:
        return m_i2cEnabled != 0 ? PinMask(m_sclPort, m_sclBit) : 0;
    case kRoleUart: {
        if (m_uartSelection == 0 || m_uartPair < 0 || static_cast<size_t>(m_uartPair) >= m_uartPairs.size()) {
            return 0;
        }
        const UartPair& pair = m_uartPairs[static_cast<size_t>(m_uartPair)];
        // Only the pins of the chosen direction count, so a transmitter leaves the Rx pin of its
        // pair free for other roles.
        return ((m_uartSelection & 1) != 0 ? PinMask(pair.txPort, pair.txBit) : 0) |
               ((m_uartSelection & 2) != 0 ? PinMask(pair.rxPort, pair.rxBit) : 0);
    }
    case kRoleAled: {
        uint64_t pins = 0;
        if (m_aledPresent != 0 && m_aledEnabled != 0) {
            for (uint64_t mask : m_aledMasks) {
                pins |= mask;
            }
        }
        return pins;
    }
    case kRoleIoExpanderCs:
        // Needs both a chosen pin and the enabled flag; a chosen but disabled chip select takes no
        // pin.
        return m_csChosen != 0 && m_csEnabled != 0 ? m_csMask : 0;
    case kRoleVssControl:
        return m_vssPresent != 0 && m_vssEnabled != 0 ? m_vssMask : 0;
    default:
        return 0;
    }
}

// Joins the masks of all roles whose bits are set. Pins shared by two roles appear once, so
// clashes have to be looked for with FindConflicts.
uint64_t CK210PeripheralAlloc::GetUsedPins(int roles) const {
    uint64_t pins = 0;
    for (int bit = 0; bit < 8; ++bit) {
        if ((roles & (1 << bit)) != 0) {
            pins |= RolePins(1 << bit);
        }
    }
    return pins;
}

// Compares each pair of roles once and stops at the first pair that shares pins: it returns 0 and
// leaves one line per shared pin in m_conflict. A return of 1 means no two roles overlap.
int CK210PeripheralAlloc::FindConflicts() {
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < i; ++j) {
            const uint64_t shared = RolePins(1 << i) & RolePins(1 << j);
            if (shared == 0) {
                continue;
            }
            m_conflict.clear();
            for (int pin = 0; pin < 64; ++pin) {
                if ((shared >> pin & 1) == 0) {
                    continue;
                }
                if (!m_conflict.empty()) {
                    m_conflict += "\n";
                }
                // The role with the higher bit comes first. SIM and SPI sharing pin 8 on a chip
                // without port names gives "SPI pin conflict with SIM pin(BP1.0)".
                m_conflict +=
                    FormatString("%s pin conflict with %s pin(%s)", kRoleNames[static_cast<size_t>(i)],
                                 kRoleNames[static_cast<size_t>(j)], PinText(uint64_t{1} << pin).c_str());
            }
            return 0;
        }
    }
    return 1;
}

// Gives the lowest chip pin that no role uses and the caller did not exclude, as a mask with one
// bit. The expression free & (~free + 1) keeps the lowest set bit: 1100 in binary becomes 0100.
// When nothing is free it returns 0 and leaves the output untouched.
int CK210PeripheralAlloc::FindFreePin(uint64_t excluded, uint64_t* pin) const {
    const uint64_t free = m_chipPins & ~excluded & ~GetUsedPins(kAllRoles);
    if (free == 0) {
        return 0;
    }
    if (pin != nullptr) {
        *pin = free & (~free + 1);
    }
    return 1;
}

// Builds the texts on first use and keeps them until a change clears m_uartTextsBuilt. Code that
// moves another role's pins must clear that flag, or the list goes on showing the old state.
const std::vector<std::string>& CK210PeripheralAlloc::GetUartPairTexts() {
    if (!m_uartTextsBuilt) {
        m_uartTextsBuilt = true;
        m_uartTexts.clear();
        // The UART's own pins are left out; otherwise the pair in use would count as taken and
        // vanish from the list.
        const uint64_t others = GetUsedPins(kAllRoles & ~kRoleUart);
        for (const UartPair& pair : m_uartPairs) {
            const uint64_t pins = PinMask(pair.txPort, pair.txBit) | PinMask(pair.rxPort, pair.rxBit);
            // A pair is offered only when the chip has both pins and no other role uses either,
            // whichever direction is selected.
            if ((pins & m_chipPins) != pins || (pins & others) != 0) {
                continue;
            }
            m_uartTexts.push_back(FormatString("Tx:%s.%d Rx:%s.%d", PortName(pair.txPort).c_str(), pair.txBit,
                                               PortName(pair.rxPort).c_str(), pair.rxBit));
        }
    }
    return m_uartTexts;
}

// Names only the lowest pin of the mask, so callers with several pins must pass them one at a
// time, as FindConflicts does.
std::string CK210PeripheralAlloc::PinText(uint64_t mask) const {
    if (mask == 0) {
        return "<Removed>";
    }
    const int pin = std::countr_zero(mask);
    return FormatString("%s.%d", PortName(pin / 8).c_str(), pin % 8);
}

// Accepts digits or letters for the port: "BP2.4" and "GPC.4" both give port 2, bit 4. Text around
// the name is ignored. The outputs are written only on success and may be null.
int CK210PeripheralAlloc::ParsePinName(const char* text, int* port, int* bit) {
    if (text == nullptr) {
        return 0;
    }
    // The first place in the text that reads "BP<digit>.<digit>", else "GP<A-D>.<digit>".
    const auto find = [text](char second, char low, char high, int* parsedPort, int* parsedBit) {
        for (const char* at = text; at[0] != '\0'; ++at) {
            // The tests run from left to right and stop at the first mismatch, so the terminating
            // zero ends them before anything behind the text is read.
            if (at[0] == (second == 'B' ? 'B' : 'G') && at[1] == 'P' && at[2] >= low && at[2] <= high &&
                at[3] == '.' && at[4] >= '0' && at[4] <= '9') {
                *parsedPort = at[2] - low;
                *parsedBit = at[4] - '0';
                return true;
            }
        }
        return false;
    };
    int parsedPort = 0;
    int parsedBit = 0;
    // The digit form is searched through the whole text first, so it wins even when a letter form
    // stands earlier.
    if (!find('B', '0', '9', &parsedPort, &parsedBit) && !find('G', 'A', 'D', &parsedPort, &parsedBit)) {
        return 0;
    }
    // Bits 8 and 9 would reach into the next port; ports 8 and 9 lie past the last pin.
    if (parsedPort > 7 || parsedBit > 7) {
        return 0;
    }
    if (port != nullptr) {
        *port = parsedPort;
    }
    if (bit != nullptr) {
        *bit = parsedBit;
    }
    return 1;
}

// Rebuilds the list of SPI sets that share no pin with SIM or the serial LEDs, and keeps the
// chosen set if it is still there. It has to run after a change to SIM, as SetSimEnabled does.
void CK210PeripheralAlloc::UpdateUsableSpi() {
    // Remembers the choice as an index into all sets, because positions in the usable list shift.
    // With sets 0, 1 and 2 usable and index 2 chosen, losing set 0 leaves 1 and 2, and the index
    // becomes 1.
    const int previous = m_spiIndex >= 0 && static_cast<size_t>(m_spiIndex) < m_usableSpi.size()
                             ? m_usableSpi[static_cast<size_t>(m_spiIndex)]
                             : -1;
    m_usableSpi.clear();
    m_usableSpiTexts.clear();
    const uint64_t taken = RolePins(kRoleSim) | RolePins(kRoleAled);
    for (size_t i = 0; i < m_spiSets.size(); ++i) {
        if ((m_spiSets[i] & taken) == 0) {
            m_usableSpi.push_back(static_cast<int>(i));
            m_usableSpiTexts.push_back(m_spiTexts[i]);
        }
    }
    const auto kept = std::find(m_usableSpi.begin(), m_usableSpi.end(), previous);
    m_spiIndex = kept != m_usableSpi.end() ? static_cast<int>(kept - m_usableSpi.begin()) : 0;
    // Without a set SPI cannot stay on, and the IO expander chip select is switched off with it.
    // That may free pins, so the UART texts are built anew on next use.
    if (m_usableSpi.empty()) {
        m_spiEnabled = 0;
        m_csEnabled = 0;
        m_uartTexts.clear();
        m_uartTextsBuilt = false;
    }
}

// The index counts within the usable sets, not all sets of the chip. A refused index leaves the
// choice as it was.
int CK210PeripheralAlloc::SetSpiSetIndex(int index) {
    if (index < 0 || static_cast<size_t>(index) >= m_usableSpi.size()) {
        return 0;
    }
    m_spiIndex = index;
    return 1;
}

// The flag is a request: an alternative SIM is on regardless, and a chip without SIM stays off.
// VSS control follows the result, and the SPI sets are filtered again because SIM pins may block
// some.
void CK210PeripheralAlloc::SetSimEnabled(int flag) {
    m_simEnabled = m_simAlternative != 0 || (m_simAvailable != 0 && flag != 0) ? 1 : 0;
    if (m_vssPresent != 0) {
        m_vssEnabled = m_simEnabled;
    }
    UpdateUsableSpi();
}

// Refuses a pin outside 0 to 7 for port or bit, but does not check for clashes; FindConflicts does
// that. The UART texts are dropped because they leave out pairs that touch the I2C pins.
int CK210PeripheralAlloc::SetI2cSda(int port, int bit) {
    if (PinMask(port, bit) == 0) {
        return 0;
    }
    m_sdaPort = port;
    m_sdaBit = bit;
    m_uartTexts.clear();
    m_uartTextsBuilt = false;
    return 1;
}

int CK210PeripheralAlloc::SetI2cScl(int port, int bit) {
    if (PinMask(port, bit) == 0) {
        return 0;
    }
    m_sclPort = port;
    m_sclBit = bit;
    m_uartTexts.clear();
    m_uartTextsBuilt = false;
    return 1;
}

// Replaces all earlier chip select pins with this one. The pin counts as used only once
// m_csEnabled is set too.
int CK210PeripheralAlloc::SetIoExpanderCs(int port, int bit) {
    if (PinMask(port, bit) == 0) {
        return 0;
    }
    m_csMask = PinMask(port, bit);
    m_csChosen = 1;
    return 1;
}

// The name must match an entry of kUartRoles exactly, including case; null or an unknown name
// returns 0 and changes nothing.
int CK210PeripheralAlloc::SetUartRole(const char* name) {
    for (size_t i = 0; i < kUartRoles.size(); ++i) {
        if (name != nullptr && std::strcmp(name, kUartRoles[i]) == 0) {
            return SetUartRoleIndex(static_cast<int>(i));
        }
    }
    return 0;
}

int CK210PeripheralAlloc::SetUartRoleIndex(int index) {
    if (index < 0 || index > 3) {
        return 0;
    }
    m_uartRole = index;
    // Transmitter takes the Tx pin, Receiver the Rx pin, both both.
    m_uartSelection = index;
    return 1;
}

const char* CK210PeripheralAlloc::GetUartRoleName(int index) {
    return index >= 0 && index < 4 ? kUartRoles[static_cast<size_t>(index)] : "Error";
}

const char* const* CK210PeripheralAlloc::GetUartRoleTexts(int* count) {
    if (count != nullptr) {
        *count = static_cast<int>(kUartRoles.size());
    }
    return kUartRoles.data();
}

// The index counts all pairs of the chip, in the order Load built them.
int CK210PeripheralAlloc::SetUartPair(int index) {
    if (index < 0 || static_cast<size_t>(index) >= m_uartPairs.size()) {
        return 0;
    }
    m_uartPair = index;
    return 1;
}

int CK210PeripheralAlloc::SetBaudRate(int baud) {
    if (std::find(kBaudRates.begin(), kBaudRates.end(), baud) == kBaudRates.end()) {
        return 0;
    }
    m_baudRate = baud;
    return 1;
}

const int* CK210PeripheralAlloc::GetBaudRates(int* count) {
    if (count != nullptr) {
        *count = static_cast<int>(kBaudRates.size());
    }
    return kBaudRates.data();
}

int CK210PeripheralAlloc::SetParityIndex(int index) {
    if (index < 0 || static_cast<size_t>(index) >= kParityCodes.size()) {
        return 0;
    }
    m_parityIndex = index;
    return 1;
}

// Needs no range check, since SetParityIndex accepts only valid indexes and Reset starts at 0.
int CK210PeripheralAlloc::GetParityCode() const {
    return kParityCodes[static_cast<size_t>(m_parityIndex)];
}

// Out-of-range values are pulled to the nearest limit instead of refused, so 20 is stored as 15
// and the result is always 1.
int CK210PeripheralAlloc::SetValue15(int value) {
    m_value15 = std::clamp(value, 0, 15);
    return 1;
}

// Besides returning the list it selects the entry closest to the request. For clock 96 and request
// 30 the list is 96, 48, 24, 12 and the selection becomes 2.
std::vector<int> CK210PeripheralAlloc::GetClockList(int clock, int requested) {
    std::vector<int> clocks = {clock, clock / 2, clock / 4, clock / 8};
    m_clockSelection = Nearest(clocks, requested);
    return clocks;
}

// Lists the I2C clock for each divider in the chip's range and selects the divider that comes
// closest to the target. With clock 4000 and dividers 1 to 3 the list is 500, 333, 250; target 300
// picks the second entry, so the divider is 2.
std::vector<int> CK210PeripheralAlloc::GetI2cClockList(int clock, int target) {
    std::vector<int> clocks;
    if (m_hasDividerPair) {
        for (int64_t d = m_dividerMin; d <= m_dividerMax; ++d) {
            // LoadI2c accepts no negative divider, so d + 1 is at least 1 and the division is
            // defined.
            clocks.push_back(static_cast<int>(clock / ((d + 1) * 4)));
        }
    }
    // The list starts at the smallest divider, so adding that to the index gives the divider
    // itself. Without a range it returns to the default of 2.
    m_i2cDivider = clocks.empty() ? 2 : m_dividerMin + Nearest(clocks, target);
    return clocks;
}

// Returns 0 when the chip has no valid pair; both outputs are then 0. Either pointer may be null.
int CK210PeripheralAlloc::GetI2cDividerRange(int* minimum, int* maximum) const {
    if (minimum != nullptr) {
        *minimum = m_dividerMin;
    }
    if (maximum != nullptr) {
        *maximum = m_dividerMax;
    }
    return m_hasDividerPair ? 1 : 0;
}

// All four pointers are written without a check, so none may be null.
void CK210PeripheralAlloc::GetI2cPins(int* sdaPort, int* sdaBit, int* sclPort, int* sclBit) const {
    *sdaPort = m_sdaPort;
    *sdaBit = m_sdaBit;
    *sclPort = m_sclPort;
    *sclBit = m_sclBit;
}

// The property can be a list of exactly two texts: field 0 is the size's name and field 1 the code
// saved in the host configuration. Any other count gives null, and callers fall back to their
// other sources.
const char* CK210PeripheralAlloc::SpiFlashSizeKey(int field) const {
    int count = 0;
    const char** fields = m_item != nullptr ? m_item->GetStringList("MCPSPIFlashSize", &count) : nullptr;
    return count == 2 && field < 2 ? fields[field] : nullptr;
}

// Until a size has been set, it is taken from the properties: the name of a two-part list, else
// the plain text, else the default from Reset. After SetSpiFlashSize the stored name is returned
// as it is.
const std::string& CK210PeripheralAlloc::GetSpiFlashSize() {
    if (!m_spiFlashSizeSet) {
        const char* value = m_item != nullptr ? m_item->GetString("MCPSPIFlashSize") : nullptr;
        if (const char* first = SpiFlashSizeKey(0)) {
            m_spiFlashSize = first;
        } else if (value != nullptr && *value != '\0') {
            m_spiFlashSize = value;
        }
    }
    return m_spiFlashSize;
}

int CK210PeripheralAlloc::SetSpiFlashSize(const char* name) {
    if (name == nullptr) {
        return 0;
    }
    m_spiFlashSize = name;
    m_spiFlashSizeSet = true;
    return 1;
}

// Applies saved host settings to the chip that Load has read. SIM comes first, since the flash
// size depends on it and it decides which SPI sets can be chosen.
void CK210PeripheralAlloc::LoadHostConfig(IHostHwConfig& host) {
    const sHostHwConfig config = host.Get();
    SetSimEnabled(config.simEnabled);

    std::string size = kFlashSizes[0].name;
    if (m_simEnabled != 0) {
        std::string code = config.spiFlashSize;
        // Only codes starting with K are tried as model names; one that is not in the table stays
        // as it is.
        if (!code.empty() && (code[0] == 'K' || code[0] == 'k')) {
            for (const SizeRow& model : kFlashModels) {
                if (strcasecmp(model.name, code.c_str()) == 0) {
                    code = model.code;
                }
            }
        }
        const bool keyAbsent = m_item == nullptr || m_item->GetString("MCPSPIFlashSize") == nullptr;
        if (const char* first = SpiFlashSizeKey(0)) {
            // A size fixed by the chip's properties wins over the saved code.
            size = first;
        } else if (keyAbsent) {
            for (const SizeRow& row : kFlashSizes) {
                if (code == row.code) {
                    size = row.name;
                }
            }
        }
    }
    SetSpiFlashSize(size.c_str());

    // The saved choice is a pin mask, so it is looked up among the usable sets; if none matches,
    // the first one is used.
    m_spiIndex = 0;
    for (size_t i = 0; i < m_usableSpi.size(); ++i) {
        if (m_spiSets[static_cast<size_t>(m_usableSpi[i])] == config.spiPins) {
            m_spiIndex = static_cast<int>(i);
        }
    }
    // The four values match the four entries GetClockList returns.
    m_clockSelection = std::clamp(config.clockSelection, 0, 3);
    m_uartPair = 0;
    for (size_t i = 0; i < m_uartPairs.size(); ++i) {
        const UartPair& pair = m_uartPairs[i];
        if (pair.txPort == config.uartTxPort && pair.txBit == config.uartTxBit &&
            pair.rxPort == config.uartRxPort && pair.rxBit == config.uartRxBit) {
            m_uartPair = static_cast<int>(i);
            break;
        }
    }
    // The baud rate and parity setters refuse values outside their tables and keep the setting
    // held before. The I2C setters further down do the same for pins out of range.
    SetBaudRate(config.baudRate);
    SetParityIndex(config.parity);
    SetValue15(config.value15);
    SetI2cSda(config.sdaPort, config.sdaBit);
    SetI2cScl(config.sclPort, config.sclBit);
    m_i2cDivider = config.i2cDivider;

    // The saved list may name several chip select pins, so they are joined into one mask here
    // instead of going through SetIoExpanderCs, which holds just one. Pins out of range add
    // nothing.
    m_csMask = 0;
    for (const auto& [port, bit] : config.ioExpanderCs) {
        m_csMask |= PinMask(port, bit);
    }
    m_csChosen = m_csMask != 0 ? 1 : 0;
    m_csEnabled = config.ioExpanderCsEnabled;
    // SetSimEnabled made this flag follow SIM; the saved value now takes its place.
    if (m_vssPresent != 0) {
        m_vssEnabled = config.vssControlEnabled;
    }

    // RolePins joins every mask in this list, so those of an earlier configuration must go first.
    m_aledMasks.clear();
    m_aledEnabled = m_aledPresent != 0 && config.serialLedOn != 0 ? 1 : 0;
    if (m_aledEnabled != 0 && m_item != nullptr) {
        const int type = config.serialLedType;
        // Even types use the one-wire keys and odd ones the two-wire keys; any type outside 0 to 3
        // leaves the serial LEDs without pins.
        const char* kind = type == 0 || type == 2 ? "OneWire" : type == 1 || type == 3 ? "TwoWire" : nullptr;
        if (kind != nullptr) {
            // The saved index counts from 0 and the property keys from 1, so index 0 reads the key
            // ending in 1.
            const char* value =
                m_item->GetString(FormatString("SLED%sPinSelect%d", kind, config.serialLedIndex + 1).c_str());
            std::string_view rest = value != nullptr ? value : "";
            while (!rest.empty()) {
                const size_t separator = rest.find(", ");
                int port = 0;
                int bit = 0;
                // Parts that are not pin names, such as dedicated outputs, take no pin and are
                // passed over.
                if (ParsePinName(std::string(rest.substr(0, separator)).c_str(), &port, &bit) != 0) {
                    m_aledMasks.push_back(PinMask(port, bit));
                }
                rest.remove_prefix(separator == std::string_view::npos ? rest.size() : separator + 2);
            }
        }
    }
    // Several roles may have moved to other pins, so the list of free UART pairs is no longer
    // valid.
    m_uartTexts.clear();
    m_uartTextsBuilt = false;
}

// Starts from the host's present configuration, so fields not written here, such as the serial LED
// choice, keep their values.
void CK210PeripheralAlloc::SaveHostConfig(IHostHwConfig& host) {
    sHostHwConfig config = host.Get();
    config.simEnabled = m_simEnabled;
    // The code stays empty when SIM is off or the chosen size has no known code.
    config.spiFlashSize.clear();
    if (m_simEnabled != 0) {
        const bool keyAbsent = m_item == nullptr || m_item->GetString("MCPSPIFlashSize") == nullptr;
        // The second part of the property is the code that belongs to the name LoadHostConfig
        // shows.
        if (const char* second = SpiFlashSizeKey(1)) {
            config.spiFlashSize = second;
        } else if (keyAbsent) {
            for (const SizeRow& row : kFlashSizes) {
                if (GetSpiFlashSize() == row.name) {
                    config.spiFlashSize = row.code;
                }
            }
        }
    }
    // Saves the pins rather than the index, because positions in the usable list change with the
    // other roles. With no usable set it saves 0.
    config.spiPins = static_cast<size_t>(m_spiIndex) < m_usableSpi.size()
                         ? m_spiSets[static_cast<size_t>(m_usableSpi[static_cast<size_t>(m_spiIndex)])]
                         : 0;
    config.clockSelection = m_clockSelection;
    // On a chip without UART pairs the host keeps the pins it had.
    if (static_cast<size_t>(m_uartPair) < m_uartPairs.size()) {
        const UartPair& pair = m_uartPairs[static_cast<size_t>(m_uartPair)];
        config.uartTxPort = pair.txPort;
        config.uartTxBit = pair.txBit;
        config.uartRxPort = pair.rxPort;
        config.uartRxBit = pair.rxBit;
    }
    config.baudRate = m_baudRate;
    config.parity = m_parityIndex;
    config.value15 = m_value15;
    config.sdaPort = m_sdaPort;
    config.sdaBit = m_sdaBit;
    config.sclPort = m_sclPort;
    config.sclBit = m_sclBit;
    config.i2cDivider = m_i2cDivider;
    config.ioExpanderCs.clear();
    // Splits the mask back into port and bit, in rising pin order: pin 20 is saved as port 2, bit
    // 4.
    for (int pin = 0; pin < 64; ++pin) {
        if ((m_csMask >> pin & 1) != 0) {
            config.ioExpanderCs.emplace_back(pin / 8, pin % 8);
        }
    }
    config.ioExpanderCsEnabled = m_csEnabled;
    config.vssControlEnabled = m_vssEnabled;
    host.Set(config);
}
