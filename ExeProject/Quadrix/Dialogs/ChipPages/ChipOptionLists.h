// Option texts that several chip property pages share, in index order, beside the program-wide
// lists of the header constants.
#pragma once

#include "Settings/QuadrixConstants.h"

#include <array>
#include <string_view>

namespace chippages {

inline constexpr std::array<std::string_view, 2> kEnableDisableOptions{"Enable", "Disable"};
inline constexpr std::array<std::string_view, 2> kBootOptions{"LDROM", "APROM"};

} // namespace chippages
