#include "Dialogs/PathCompaction.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace {

constexpr std::string_view kEllipsis = "...";
constexpr std::string_view kSeparators = "/\\";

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

// The first index in [low, high + 1) at which `before` stops holding, given that it holds up to
// some index and not after it.
template <typename Before>
size_t PartitionPoint(size_t low, size_t high, Before before) {
    size_t end = high + 1;
    while (low < end) {
        const size_t mid = low + (end - low) / 2;
        if (before(mid)) {
            low = mid + 1;
        } else {
            end = mid;
        }
    }
    return low;
}

// The last index in [low, high] for which `fits` holds, given that it holds up to some index
// and not after; nothing when it holds for none.
template <typename Fits>
std::optional<size_t> LastFitting(size_t low, size_t high, Fits fits) {
    const size_t point = PartitionPoint(low, high, fits);
    return point == low ? std::nullopt : std::optional<size_t>(point - 1);
}

// The first index in [low, high] for which `fits` holds, given that it holds from some index on.
template <typename Fits>
std::optional<size_t> FirstFitting(size_t low, size_t high, Fits fits) {
    const size_t point = PartitionPoint(low, high, [&](size_t index) { return !fits(index); });
    return point > high ? std::nullopt : std::optional<size_t>(point);
}

// A folder part shortened by one cut out of its middle: folder[0, cuts[head]) "..."
// folder[cuts[tail], end) followed by the file name with its separator, all after `prefix`.
class MiddleCut {
public:
    MiddleCut(std::string_view folder, std::string_view tail, int width, const TextMeasure& measure,
              std::string_view prefix = {})
        : m_prefix(prefix), m_folder(folder), m_tail(tail), m_width(width), m_measure(measure),
          m_cuts(CutPoints(folder)) {}

    size_t Last() const { return m_cuts.size() - 1; }
    // The cut index at or before a byte offset, and the one at or after it.
    size_t IndexBefore(size_t offset) const {
        return static_cast<size_t>(std::upper_bound(m_cuts.begin(), m_cuts.end(), offset) - m_cuts.begin()) - 1;
    }
    size_t IndexAfter(size_t offset) const {
        return static_cast<size_t>(std::lower_bound(m_cuts.begin(), m_cuts.end(), offset) - m_cuts.begin());
    }

    std::string Text(size_t head, size_t tail) const {
        std::string text(m_prefix);
        text += m_folder.substr(0, m_cuts[head]);
        text += kEllipsis;
        text += m_folder.substr(m_cuts[tail]);
        text += m_tail;
        return text;
    }
    bool Fits(size_t head, size_t tail) const { return m_measure(Text(head, tail)) <= m_width; }

    // The shortened text whose kept start ends at or after `headFrom` and whose kept end starts
    // at or before `tailTo`; nothing when no such text fits.
    std::optional<std::string> Solve(size_t headFrom, size_t tailTo) const {
        if (headFrom > tailTo || !Fits(headFrom, tailTo)) {
            return std::nullopt;
        }
        // The start takes up to a third of the width, the folders nearest the file the rest.
        const int headShare = m_width / 3;
        size_t head = LastFitting(headFrom, tailTo, [&](size_t h) {
                          std::string start(m_prefix);
                          start += m_folder.substr(0, m_cuts[h]);
                          start += kEllipsis;
                          return m_measure(start) <= headShare;
                      }).value_or(headFrom);
        if (!Fits(head, tailTo)) {
            head = *LastFitting(headFrom, head, [&](size_t h) { return Fits(h, tailTo); });
        }
        const size_t tail = *FirstFitting(head, tailTo, [&](size_t t) { return Fits(head, t); });
        // What the end left over goes to the start.
        head = *LastFitting(head, tail, [&](size_t h) { return Fits(h, tail); });
        return Text(head, tail);
    }

private:
    std::string_view m_prefix;
    std::string_view m_folder;
    std::string_view m_tail;
    int m_width;
    const TextMeasure& m_measure;
    std::vector<size_t> m_cuts;
};

// Folder and file name with its separator; no folder when the path has no separator.
struct SplitPath {
    std::string_view folder;
    std::string_view tail;
    bool hasFolder = false;
};

SplitPath Split(std::string_view path) {
    const size_t separator = path.find_last_of(kSeparators);
    if (separator == std::string_view::npos) {
        return {{}, path, false};
    }
    return {path.substr(0, separator), path.substr(separator), true};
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

std::string CompactPathText(std::string_view path, int width, const TextMeasure& measure, sPathKeep keep) {
    if (measure(path) <= width) {
        return std::string(path);
    }
    const SplitPath split = Split(path);
    if (split.hasFolder) {
        const MiddleCut cut(split.folder, split.tail, width, measure);
        if (!keep.Empty() && keep.begin < split.folder.size()) {
            // What tells the entry apart stays: the cut before it, or else after it.
            const size_t keepEnd = std::min(keep.end, split.folder.size());
            if (auto text = cut.Solve(0, cut.IndexBefore(keep.begin))) {
                return *text;
            }
            if (auto text = cut.Solve(cut.IndexAfter(keepEnd), cut.Last())) {
                return *text;
            }
            // Deep in the middle of a long folder: the start gives way too.
            const MiddleCut fromKept(split.folder.substr(keep.begin), split.tail, width, measure, kEllipsis);
            if (auto text = fromKept.Solve(fromKept.IndexAfter(keepEnd - keep.begin), fromKept.Last())) {
                return *text;
            }
        }
        if (auto text = cut.Solve(0, cut.Last())) {
            return *text;
        }
    }

    // Not even "..." and the file name fit: keep what fits of the file name.
    const std::string_view name = split.hasFolder ? split.tail.substr(1) : path;
    const auto withNameHead = [](std::string_view head) {
        std::string text(head);
        text += kEllipsis;
        return text;
    };
    // At least one character of the name gives way, or "..." would only be noise.
    const std::vector<size_t> cuts = CutPoints(name);
    const size_t shorter = cuts.size() >= 2 ? cuts.size() - 2 : 0;
    const auto head =
        LastFitting(0, shorter, [&](size_t h) { return measure(withNameHead(name.substr(0, cuts[h]))) <= width; });
    return head ? withNameHead(name.substr(0, cuts[*head])) : std::string(kEllipsis);
}

sPathKeep DifferingFolderPart(std::string_view path, std::span<const std::string> others) {
    const SplitPath own = Split(path);
    const std::string_view folder = own.folder;
    bool any = false;
    size_t begin = folder.size();
    size_t end = 0;
    for (const std::string& other : others) {
        const SplitPath theirs = Split(other);
        if (other == path || theirs.tail != own.tail) {
            continue;
        }
        any = true;
        const size_t shorter = std::min(folder.size(), theirs.folder.size());
        size_t prefix = 0;
        while (prefix < shorter && folder[prefix] == theirs.folder[prefix]) {
            ++prefix;
        }
        size_t suffix = 0;
        while (suffix < shorter - prefix &&
               folder[folder.size() - 1 - suffix] == theirs.folder[theirs.folder.size() - 1 - suffix]) {
            ++suffix;
        }
        begin = std::min(begin, prefix);
        end = std::max(end, folder.size() - suffix);
    }
    if (!any) {
        return {};
    }
    // Whole folder names: from just after the separator before the difference to the separator
    // after it. A folder that is all of another's start differs in its last name.
    if (begin > 0) {
        const size_t separator = folder.find_last_of(kSeparators, begin - 1);
        begin = separator == std::string_view::npos ? 0 : separator + 1;
    }
    const size_t after = folder.find_first_of(kSeparators, std::max(end, begin + 1));
    end = after == std::string_view::npos ? folder.size() : after;
    return {begin, end};
}
