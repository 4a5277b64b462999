/*
 * Cuts a list text at one separator character and returns the trimmed parts as strings of their
 * own, independent of the text passed in.
 */
#include "VantryText.h"

namespace vantry {

std::vector<std::string> Split(std::string_view text, char separator, bool keepEmpty) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t end = text.find(separator, start);
        std::string_view part = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        while (!part.empty() && (part.front() == ' ' || part.front() == '\t')) {
            part.remove_prefix(1);
        }
        while (!part.empty() && (part.back() == ' ' || part.back() == '\t')) {
            part.remove_suffix(1);
        }
        if (keepEmpty || !part.empty()) {
            parts.emplace_back(part);
        }
        // The last part has no separator behind it, so the loop ends here: "a,,b" gives "a" and
        // "b", or three parts with keepEmpty.
        if (end == std::string_view::npos) {
            return parts;
        }
        start = end + 1;
    }
}

} // namespace vantry
