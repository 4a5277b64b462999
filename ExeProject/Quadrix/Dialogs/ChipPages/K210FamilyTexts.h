// Option lists and texts the two K210 family pages share.
#pragma once

#include <array>
#include <string_view>

namespace chippages {

inline constexpr std::array<std::string_view, 2> kK210LockOptions{"Lock", "Not Lock"};
inline constexpr std::array<std::string_view, 2> kK210ProtectionOptions{"Disable", "512 bytes in total"};
inline constexpr const char kK210LockText[] = "Setting of Security Lock (LOCK bit)\n";
inline constexpr const char kK210ProtectionText[] = "Setting of Protection Page";

} // namespace chippages
