// Shortening a path to a display width, as the file rows show their entries: the file name
// stays, the end of the folder part gives way to "...". Widths are whatever unit the measure
// returns (pixels in a window, characters without one).
#pragma once

#include <functional>
#include <string>
#include <string_view>

using TextMeasure = std::function<int(std::string_view text)>;

// Counts characters (UTF-8 code points): the measure used where there is no window.
int CountCharacters(std::string_view text);

// The path itself when it fits the width; else its longest folder head that fits followed by
// "..." and the last separator with the file name; when not even "..." and the file name fit,
// the longest head of the file name (at least one character shorter) followed by "...", or
// just "..." when nothing else fits. Cuts fall between characters, never
// inside a UTF-8 sequence. Any length of path.
std::string CompactPathText(std::string_view path, int width, const TextMeasure& measure);
