// Option texts that several chip property pages share, in index order.
#pragma once

#include <array>

namespace chippages {

inline constexpr std::array<const char*, 2> kYesNoOptions{"Yes", "No"};
inline constexpr std::array<const char*, 2> kSwitchOptions{"Disable", "Enable"};
inline constexpr std::array<const char*, 2> kEnableDisableOptions{"Enable", "Disable"};
inline constexpr std::array<const char*, 2> kBootOptions{"LDROM", "APROM"};

// The supply-voltage list of the brown-out detector.
inline constexpr std::array<const char*, 16> kVoltageOptions{"1.8V", "1.9V", "2.0V", "2.1V", "2.2V", "2.4V",
                                                             "2.6V", "2.8V", "3.0V", "3.1V", "3.4V", "3.6V",
                                                             "3.7V", "3.9V", "4.2V", "4.6V"};
// The short voltage list of the voltage detector.
inline constexpr std::array<const char*, 2> kShortVoltageOptions{"2.7V", "3.0V"};

inline constexpr std::array<const char*, 2> kClockSourceOptions{"External 12MHz/6MHz crystal clock",
                                                                "Internal RC 24MHz oscillator clock"};
inline constexpr std::array<const char*, 4> kExtraDelayOptions{"Extra 7.5nS delay", "Extra 5.0nS delay",
                                                               "Extra 2.5nS delay", "No extra Delay"};
inline constexpr std::array<const char*, 4> kSpiSamplingOptions{
    "Same as the SPI0_CLK", "Delayed 2 half SPI0_CLK clock cycle", "Delayed 3 half SPI0_CLK clock cycle",
    "Delayed 1 half SPI0_CLK clock cycle"};

} // namespace chippages
