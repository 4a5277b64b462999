/*
 * Describes the chip's configuration as twelve option items and a data-flash section, and replaces
 * the template's saving and loading so that the project file holds whole words. SaveConfig writes
 * both words, the data-flash address and the size. LoadConfig goes the other way: it starts from
 * the table's defaults, decodes a stored CONFIG0 into the option members, lets LoadDataFlash deal
 * with the data-flash part, and passes the finished record to UpdateConfigProperties in one step.
 */
#include "Dialogs/ChipPages/CDialogQ07333Property.h"

#include <array>

using chippages::EFieldCoding;
using chippages::sFieldBits;

namespace {

// Apart from the watchdog list, the index of a text is the number stored in the item's bit field,
// so the order of each list is the encoding. Here a cleared bit 0 means that the data flash is
// enabled.
constexpr std::array<std::string_view, 2> kDataFlashOptions{"Data Flash Enabled", "Data Flash Disabled"};
constexpr std::array<std::string_view, 2> kLockOptions{"Flash memory content is locked",
                                                       "Flash memory content is not locked"};
constexpr std::array<std::string_view, 2> kIceOptions{"ICE interface is disabled",
                                                      "ICE operation not restricted"};
// The index is not the stored number here. Option 0, inactive, stands for the value 7 and sets
// bits 31, 4 and 3; option 1, active, stands for 0 and clears them. A word of all ones therefore
// shows the watchdog function as inactive.
constexpr std::array<std::string_view, 2> kWatchdogOptions{"WDT hardware enable function is inactive",
                                                           "WDT hardware enable function is active"};
// Two bits are combined: the upper one (bit 7) selects APROM when set, and the lower one (bit 6)
// turns IAP mode off when set. Index 2 is binary 10, so it boots from APROM with IAP mode.
constexpr std::array<std::string_view, 4> kBootOptions{
    "Boot from LDROM with IAP mode", "Boot from LDROM without IAP mode", "Boot from APROM with IAP mode",
    "Boot from APROM without IAP mode"};
constexpr std::array<std::string_view, 2> kIoOptions{"All GPIO set as Quasi-bidirectional mode",
                                                     "All GPIO set as input tri-state mode"};
constexpr std::array<std::string_view, 2> kGpa8Options{"GPA8 is low after chip power on or reset",
                                                       "GPA8 follows CIOINI"};
constexpr std::array<std::string_view, 2> kBrownOutDetectOptions{"Brown-out detect Enabled after powered on",
                                                                 "Brown-out detect Disabled after power on"};
constexpr std::array<std::string_view, 2> kBrownOutResetOptions{"Brown-out reset Enabled after power on",
                                                                "Brown-out reset Disabled after power on"};
// Each step adds 0.2V to 1.6V. Index 5 is 2.6V and is stored as 5 << 21, or 0xA00000.
constexpr std::array<std::string_view, 8> kBrownOutVoltageOptions{
    "Brown-out voltage is 1.6V", "Brown-out voltage is 1.8V", "Brown-out voltage is 2.0V",
    "Brown-out voltage is 2.2V", "Brown-out voltage is 2.4V", "Brown-out voltage is 2.6V",
    "Brown-out voltage is 2.8V", "Brown-out voltage is 3.0V"};
constexpr std::array<std::string_view, 2> kClockOptions{"External high speed crystal oscillator",
                                                        "Internal high speed RC oscillator"};
constexpr std::array<std::string_view, 2> kXtalOptions{"XTAL pins are configured as GPIO pins",
                                                       "XTAL pins are configured as external 4~24 MHz"};

// The third entry of each item is null because this page keeps no key per option; the other pages
// give a name such as "LOCK" there. The field bits are shift and width, but the watchdog coding
// works with a fixed three-bit mask that also covers bit 31, so changing its {3, 2} would not move
// the bits it encodes.
const sChipOptionItem<sQ07333Config> kItems[] = {
    {{"Data Flash Enable Bit", "Data Flash Disabled",
      "The Data Flash is shared with APROM, and the base address of Data Flash is decided by DFBA "
      "(CONFIG1[19:0]) when DFEN is 0.\n0 = Data Flash Enabled.\n1 = Data Flash Disabled."},
     kDataFlashOptions,
     nullptr,
     &sQ07333Config::DataFlashEnable,
     sFieldBits{0, 1}},
    {{"Security Lock Control", "Flash memory content is not locked",
      "0 = Flash memory content is locked.\n1 = Flash memory content is not locked.\nWhen flash data is "
      "locked by LOCK, the only operation permissible on flash memory is mass erase ensuring that APROM "
      "cannot be read or configuration changed before APROM erased. LOCK will disable: Read from FLASH, "
      "Program FLASH, Page ERASE flash (APROM or CONFIG), write SRAM, access to DMA registers."},
     kLockOptions,
     nullptr,
     &sQ07333Config::Lock,
     sFieldBits{1, 1}},
    {{"Security Lock Control 2", "ICE operation not restricted",
      "0 = ICE interface is disabled.\n1 = ICE operation not restricted except by LOCK (CONFIG0[1]) bit."},
     kIceOptions,
     nullptr,
     &sQ07333Config::IceLock,
     sFieldBits{2, 1}},
    {{"Watchdog Timer Hardware Enable Bit", "WDT hardware enable function is inactive",
      "When watchdog timer hardware enable function is enabled, the watchdog enable bit WDTEN (WDT_CTL[7]) "
      "and watchdog reset enable bit RSTEN (WDT_CTL[1]) is set to 1 automatically after power"},
     kWatchdogOptions,
     nullptr,
     &sQ07333Config::Watchdog,
     sFieldBits{3, 2, EFieldCoding::Q07333Watchdog}},
    {{"Chip Booting Selection", "Boot from APROM without IAP mode",
      "When CBS[0] = 0, the LDROM base address is mapping to 0x100000 and APROM base address is mapping to "
      "0x0. User could access both APROM and LDROM without boot switching. In other words, if IAP mode is "
      "supported, the code in LDROM and APROM can be called by each other.\nNote:\nBS (FMC_ISPCTL[1]) is "
      "only be used to control boot switching when CBS[0] = 1.\nVECMAP (FMC_ISPSTS[23:9]) is only be used "
      "to remap 0x0~0x1ff when CBS[0] = 0."},
     kBootOptions,
     nullptr,
     &sQ07333Config::BootSelect,
     sFieldBits{6, 2}},
    {{"I/O Initial State Selection", "All GPIO set as input tri-state mode",
      "0 = All GPIO set as Quasi-bidirectional mode after chip power on.\n1 = All GPIO set as input "
      "tri-state mode after power on."},
     kIoOptions,
     nullptr,
     &sQ07333Config::IoInitialState,
     sFieldBits{10, 1}},
    {{"Initial State of GPA8 Selection", "GPA8 follows CIOINI",
      "0 = GPA8 is low after chip power on or reset.\n1 = GPA8 follows CIOINI."},
     kGpa8Options,
     nullptr,
     &sQ07333Config::Gpa8State,
     sFieldBits{11, 1}},
    {{"Brown-Out Detector Enable Bit", "Brown-out detect Disabled after power on",
      "0 = Brown-out detect Enabled after powered on.\n1 = Brown-out detect Disabled after power on."},
     kBrownOutDetectOptions,
     nullptr,
     &sQ07333Config::BrownOutDetect,
     sFieldBits{19, 1}},
    {{"Brown-Out Reset Enable Bit", "Brown-out reset Disabled after power on",
      "0 = Brown-out reset Enabled after power on.\n1 = Brown-out reset Disabled after power on."},
     kBrownOutResetOptions,
     nullptr,
     &sQ07333Config::BrownOutReset,
     sFieldBits{20, 1}},
    {{"Brown-Out Voltage Selection", "Brown-out voltage is 3.0V", "Brown-Out Voltage Selection"},
     kBrownOutVoltageOptions,
     nullptr,
     &sQ07333Config::BrownOutVoltage,
     sFieldBits{21, 3}},
    {{"CPU Clock Source Selection After Reset", "Internal high speed RC oscillator",
      "The value of CFOSC will be loaded to HCLK (CLK_CLKSEL0[2:0]) in system clock controller after any "
      "reset occurs. HCLK[2:0] = 111 if CFOSC = 1, HCLK[2:0] = 000 if CFGSC=0.\n0 = External high speed "
      "crystal oscillator (HXT)\n1 = Internal high speed RC oscillator (HIRC)"},
     kClockOptions,
     nullptr,
     &sQ07333Config::ClockSource,
     sFieldBits{26, 1}},
    {{"XTAL Multi-Function Select", "XTAL pins are configured as external 4~24 MHz",
      "0 = XTAL pins are configured as GPIO pins.\n1 = XTAL pins are configured as external 4~24 MHz "
      "external high speed crystal oscillator (HXT) pins."},
     kXtalOptions,
     nullptr,
     &sQ07333Config::XtalFunction,
     sFieldBits{27, 1}},
};

constexpr std::array<std::string_view, 2> kGroups{"Config 0 Setting", "Config 1 Setting"};

} // namespace

const CDialogQ07333Property::Description& CDialogQ07333Property::Table() {
    // The first twelve defaults are what a CONFIG0 of 0xFFFFFFFF decodes to: 7 for the watchdog
    // and the brown-out voltage, 3 for the boot selection and 1 for each single-bit item. A
    // changed default word needs matching option values.
    static const Description description{
        sChipGridLayout{150, "Config Property", "Config Value", 5},
        kGroups,
        kItems,
        {},
        sQ07333Config{1, 1, 1, 7, 3, 1, 1, 1, 1, 7, 1, 1, 0xFFFFFFFFu, 0.0, 0xFFFFFFFFu, 0xFFF80000u},
        &sQ07333Config::CONFIG0,
        0xFFFFFFFFu,
        sDataFlashItems{
            {"Data Flash Base Address (Hex)", "0x400",
             "This register works only when DFEN (CONFIG0[0])set to 0. If DFEN (CONFIG0[0]) is set to 0, the "
             "Data Flash base address is defined by user. Since on-chip flash erase unit is 4 Kbytes, it is "
             "mandatory to keep bit 11-0 as 0"},
            {"Data Flash Size", "0.0 KByte",
             "This value sets the evaluation about data flash size. (0KB~64KB, 0.5KB per step)"},
            false,
            0xFFFFFFFFu,
            0,
            -1},
    };
    return description;
}

// Table() is static, so it can be called here before the base class has been constructed.
CDialogQ07333Property::CDialogQ07333Property() : CChipOptionPageT(Table(), g_Q07333Config) {
    // 0x10000 bytes is 64 KB; 0x1000 is 4 KB, the flash erase unit that the base-address text
    // names.
    SetDataFlashSizeRange(0x10000, 0x1000);
}

void CDialogQ07333Property::SaveConfig(CZoIniFile& ini) {
    const sQ07333Config& config = Config();
    // The cast makes a word with bit 31 set negative: 0xFFFFFFFF is passed on as -1, and
    // 0xFFFFFFFE, with the data flash enabled, as -2. The reader has to turn such a number back
    // into the same 32 bits.
    chippages::WriteChipConfigKey(ini, "CONFIG0",
                                  chippages::FormatDecimal(static_cast<int32_t>(config.CONFIG0)));
    chippages::WriteChipConfigKey(ini, "CONFIG1",
                                  chippages::FormatDecimal(static_cast<int32_t>(config.CONFIG1)));
    chippages::WriteChipConfigKey(ini, "DataFlashAddress",
                                  chippages::FormatStoredAddress(config.DataFlashAddress));
    chippages::WriteChipConfigKey(ini, "DataFlashSize", chippages::FormatKilobytes(config.DataFlashSize));
}

// The option values come from the stored CONFIG0, whose other bits stay as read; "CONFIG1" is
// not read, since CONFIG1 is the data-flash address.
void CDialogQ07333Property::LoadConfig(CZoIniFile& ini) {
    // A missing, empty or unparsable CONFIG0 leaves these default options and the default word in
    // place, and loading still goes on to the data flash.
    sQ07333Config record = Table().Default;
    if (const auto text = chippages::ReadChipConfigKey(ini, "CONFIG0")) {
        if (const auto word = chippages::ParseStoredWord(*text)) {
            const sQ07333Config decoded = RecordOfWord(*word);
            // Only the members that items point to are taken from the decoded record, so its
            // data-flash members do not replace the defaults. A stored 0xFFFFFF7F has 01 in bits 7
            // and 6, which gives BootSelect the value 1, booting from LDROM without IAP mode.
            for (const auto& item : Table().Items) {
                record.*item.Field = decoded.*item.Field;
            }
            // The word is kept exactly as read rather than rebuilt from the options. Bit 5, for
            // example, belongs to no item, and a 0 there would otherwise be lost.
            record.CONFIG0 = *word;
        }
    }
    // Runs once the options are in the record and before the page is updated, so that the page
    // receives options and data flash together.
    LoadDataFlash(ini, record);
    UpdateConfigProperties(record);
}
