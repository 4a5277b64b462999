// The library's version block: the values of its "040904B0" string-file block, compiled in.
#pragma once

#include <optional>
#include <string_view>

namespace tindle {

class VersionBlock {
public:
    // The value of `key` ("ProductVersion", "CompanyName", ...); nothing when the block lacks it.
    static std::optional<std::string_view> Value(std::string_view key);
};

} // namespace tindle
