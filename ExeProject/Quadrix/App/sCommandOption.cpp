#include "App/sCommandOption.h"

namespace {

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) {
            return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

// The rows live in sCommandOption.tsv; a row more or less than the header counts fails here.
const std::array<sCommandOption, kCommandOptionCount> g_CommandOptionTable = std::to_array<sCommandOption>({
#include "App/sCommandOptionRows.inc"
});

const sCommandOption* FindCommandOption(std::string_view name) {
    for (const sCommandOption& option : g_CommandOptionTable) {
        if (EqualNoCase(option.Name, name)) {
            return &option;
        }
    }
    return nullptr;
}
