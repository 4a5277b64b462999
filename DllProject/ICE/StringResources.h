// The library's string table: captions, labels and the message formats, compiled in.
#pragma once

#include <cstdint>
#include <span>

namespace tindle {

class StringResources {
public:
    // Captions and labels.
    static constexpr uint32_t kErrorCaption = 1;
    static constexpr uint32_t kUniversalIce = 4;
    static constexpr uint32_t kNoError = 6;
    // Message formats.
    static constexpr uint32_t kNotEnoughMemory = 262;

    // Copies string `id` into `out`, cut to fit and terminated; returns its length. An absent id
    // gives an empty text.
    static size_t Load(uint32_t id, std::span<char> out);
};

} // namespace tindle
