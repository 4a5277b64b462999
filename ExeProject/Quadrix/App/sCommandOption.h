// The options of a console run: one row per option name, with the help text and an example.
// Names compare without regard to case; "Help" and "h" share id 0, the other ids run to 55.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

struct sCommandOption {
    int32_t Id;
    std::string_view Name;
    std::string_view Description; // empty: the help does not list the option
    std::string_view Example;
};

inline constexpr size_t kCommandOptionCount = 57;

// In the order the help lists them.
extern const std::array<sCommandOption, kCommandOptionCount> g_CommandOptionTable;

// The row named `name` (ASCII case ignored), null for an unknown name.
const sCommandOption* FindCommandOption(std::string_view name);
