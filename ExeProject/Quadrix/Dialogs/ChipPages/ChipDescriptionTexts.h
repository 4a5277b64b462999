// Description texts that more than one chip property page shows.
#pragma once

namespace chippages {

inline constexpr const char kBootSelectionText[] =
    "Provides In-application-programming (IAP) function for user to switch the code executing between "
    "APROM and LDROM without reset.";
// The range amounts to 128 steps of 512 bytes. The text sets no limit itself: pages pass theirs to
// SetDataFlashSizeRange, such as 0x10000 and 0x200, so the two have to be changed together.
inline constexpr const char kDataFlashSizeText[] =
    "This value sets the evaluation about data flash size. (0KB~64KB, 0.5KB per step)";
inline constexpr const char kDataFlashEnableText[] =
    "When data flash is enabled, flash memory is partitioned between APROM and DATAF memory depending on "
    "the setting of data flash base address in Config1 register. \nIf set to \"Yes\" then no DATAF "
    "partition exists.";
// Speaks of Config0 and Config1, so it suits chips with two configuration words; the pages with a
// single word use kFlashLockText.
inline constexpr const char kSecurityLockText[] =
    "When flash data is locked, only device ID, Config0 and Config1 can be read by ICP through serial "
    "debug interface. Other data is locked as 0xFFFFFFFF. \nOnce locked no SWD debugging is possible. ISP "
    "can read data anywhere regardless of LOCK bit value.";
// The 2.1V is part of the text, so it fits only chips whose lowest brown-out level is that; the
// Q07333 list starts at 1.6V.
inline constexpr const char kBrownOutEnableText[] =
    "If set to \"Enable\" the Brown Out Detector (BOD) will be enabled after power up. It will be "
    "configured at lowest voltage (2.1V) and if brown out condition detected will trigger the NMI "
    "interrupt to processor.";

// The voltage-detector pages.
inline constexpr const char kFlashLockText[] =
    "Yes = Flash data are locked.\nNo = Flash data are not locked.\nWhen flash data is locked,\n(1) only "
    "device ID, CONFIG can be read by Writer and ICP thru serial debug interface. Other data are locked "
    "as 0xFFFFFFFF.\n(2) ISP can read data in legal address regardless of LOCK bit value.\n(3) SWD "
    "interface cannot access internal RAM and Flash";
inline constexpr const char kVoltageThresholdText[] = "Voltage Detector Threshold Voltage Selection";
// The lines follow the order of kEnableDisableOptions, where Enable is index 0: a cleared bit 23
// turns the detector on.
inline constexpr const char kVoltageDetectorText[] =
    "Enable = Enable Voltage Detector after power on.\nDisable = Disable Voltage Detector after power on.";
// Describes bit 31 on both pages that use it.
inline constexpr const char kWatchdogEnableText[] =
    "Disabled = Watchdog is disabled after power on.\nEnable = Watchdog is enabled after power on.";

} // namespace chippages
