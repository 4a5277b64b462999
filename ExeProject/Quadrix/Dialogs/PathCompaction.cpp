#include "Dialogs/PathCompaction.h"

#include <vector>

namespace {

constexpr std::string_view kEllipsis = "...";

bool IsContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Byte offsets at which `text` may be cut: 0, every character start, and the end.
std::vector<size_t> CutPoints(std::string_view text) {
    std::vector<size_t> cuts;
    for (size_t i = 0; i < text.size(); ++i) {
        if (!IsContinuationByte(text[i])) {
            cuts.push_back(i);
        }
    }
    cuts.push_back(text.size());
    return cuts;
}

// The longest head of `text` (cut between characters) for which build(head) fits; widths
// grow with the head, so a binary search finds it. npos when not even the empty head fits.
template <typename Build>
size_t LongestFittingHead(std::string_view text, int width, const TextMeasure& measure, Build build) {
    const std::vector<size_t> cuts = CutPoints(text);
    size_t low = 0;
    size_t high = cuts.size(); // search [low, high) for the last fitting cut
    size_t found = std::string_view::npos;
    while (low < high) {
        const size_t mid = low + (high - low) / 2;
        if (measure(build(text.substr(0, cuts[mid]))) <= width) {
            found = cuts[mid];
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return found;
}

} // namespace

int CountCharacters(std::string_view text) {
    int count = 0;
    for (char c : text) {
        if (!IsContinuationByte(c)) {
            ++count;
        }
    }
    return count;
}

std::string CompactPathText(std::string_view path, int width, const TextMeasure& measure) {
    if (measure(path) <= width) {
        return std::string(path);
    }
    const size_t separator = path.find_last_of("/\\");
    const std::string_view folder =
        separator == std::string_view::npos ? std::string_view{} : path.substr(0, separator);
    const std::string_view tail = separator == std::string_view::npos ? path : path.substr(separator);

    if (separator != std::string_view::npos) {
        const auto withFolderHead = [&](std::string_view head) {
            std::string text(head);
            text += kEllipsis;
            text += tail;
            return text;
        };
        const size_t head = LongestFittingHead(folder, width, measure, withFolderHead);
        if (head != std::string_view::npos) {
            return withFolderHead(folder.substr(0, head));
        }
    }

    // Not even "..." and the file name fit: keep what fits of the file name.
    const std::string_view name = separator == std::string_view::npos ? path : path.substr(separator + 1);
    const auto withNameHead = [](std::string_view head) {
        std::string text(head);
        text += kEllipsis;
        return text;
    };
    // At least one character of the name gives way, or "..." would only be noise.
    const std::vector<size_t> cuts = CutPoints(name);
    const std::string_view shorter = cuts.size() >= 2 ? name.substr(0, cuts[cuts.size() - 2]) : name;
    const size_t head = LongestFittingHead(shorter, width, measure, withNameHead);
    return head == std::string_view::npos ? std::string(kEllipsis) : withNameHead(name.substr(0, head));
}
