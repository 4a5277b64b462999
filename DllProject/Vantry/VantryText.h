// Text helpers of the data files' lists.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vantry {

// The parts of `text` between separators, each trimmed of blanks; empty parts are left out unless
// `keepEmpty` (then a text without separators is one part).
std::vector<std::string> Split(std::string_view text, char separator, bool keepEmpty = false);

} // namespace vantry
