// Shortening a path to a display width, as the file rows show their entries: the file name
// stays whole, and the middle of the folder part gives way to "...", so that both the start of
// the folder and the folders nearest the file still show. Widths are whatever unit the measure
// returns (pixels in a window, characters without one).
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

using TextMeasure = std::function<int(std::string_view text)>;

// Bytes [begin, end) of a path's folder part that should stay shown whole when the path is
// shortened: what tells it apart from another entry of the same file name. Empty: none.
struct sPathKeep {
    size_t begin = 0;
    size_t end = 0;
    bool Empty() const { return end <= begin; }
};

// Counts characters (UTF-8 code points): the measure used where there is no window.
int CountCharacters(std::string_view text);

// The path itself when it fits the width. Else the folder part loses a stretch from its middle
// to "..." (about a third of the width for its start, the rest for its end and the file name);
// a `keep` stretch stays whole where it can, the cut then falling before or after it (or, when
// neither fits, before it as well, the text then starting with "..."). When not
// even "..." and the file name fit, the longest head of the file name (at least one character
// shorter) followed by "...", or just "..." when nothing else fits. Cuts fall between
// characters, never inside a UTF-8 sequence. Any length of path.
std::string CompactPathText(std::string_view path, int width, const TextMeasure& measure, sPathKeep keep = {});

// The stretch of `path`'s folder part in which it differs from those of `others` that have the
// same file name, widened to whole folder names; empty when no other has its file name.
sPathKeep DifferingFolderPart(std::string_view path, std::span<const std::string> others);
