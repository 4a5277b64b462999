/*
 * Answers lookups in a box's parsed description by linear search, so the first match wins.
 */
#include "Sim/BoxDescription.h"

#include "Platform/IniDocument.h"

#include <algorithm>

namespace sim {

bool BoxDescription::HasFace(Face face) const {
    return std::find(faces.begin(), faces.end(), face) != faces.end();
}

// Matches the stored flash number, not the position in the vector: a lone Flash2 is found by 2,
// not 0.
const FlashDescription* BoxDescription::Flash(int index) const {
    for (const auto& flash : flashes) {
        if (flash.index == index) {
            return &flash;
        }
    }
    return nullptr;
}

std::optional<std::string> BoxDescription::Key(std::string_view name) const {
    for (const auto& [key, value] : keys) {
        if (platform::EqualsNoCase(key, name)) {
            return value;
        }
    }
    return std::nullopt;
}

} // namespace sim
