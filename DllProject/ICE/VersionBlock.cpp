#include "VersionBlock.h"

#include <algorithm>
#include <array>

namespace tindle {

namespace {

struct VersionValue {
    std::string_view key;
    std::string_view value;
};

// Company, product, copyright and trademark values were never given to this library: their
// readers see them absent.
constexpr auto kStringFileBlock = std::to_array<VersionValue>({
    {"FileDescription", "ICE Messages DLL"},
    {"FileVersion", "1, 01, 016"},
    {"ProductVersion", "1, 01, 016"},
});

} // namespace

std::optional<std::string_view> VersionBlock::Value(std::string_view key) {
    const auto* found = std::ranges::find(kStringFileBlock, key, &VersionValue::key);
    if (found == kStringFileBlock.end()) {
        return std::nullopt;
    }
    return found->value;
}

} // namespace tindle
