// The private-profile text parser over arbitrary bytes: lookups, edits and the rewrite must never
// crash, and a rewritten file must read back exactly as the document it was written from.
#include "Platform/IniDocument.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    platform::IniDocument document = platform::IniDocument::Parse(text);

    const auto sections = document.SectionNames();
    for (const auto& section : sections) {
        if (const auto keys = document.KeyNames(section)) {
            for (const auto& key : *keys) {
                (void)document.Value(section, key);
            }
        }
    }
    if (!sections.empty() && platform::IniDocument::IsStorableText(sections.front())) {
        document.Set(sections.front(), "FuzzKey", "fuzz value");
        if (document.Value(sections.front(), "FuzzKey") != "fuzz value") {
            std::abort();
        }
        document.RemoveKey(sections.front(), "FuzzKey");
        if (document.Value(sections.front(), "FuzzKey")) {
            std::abort();
        }
    }
    document.Set("Fuzz Section", "k", "v");
    document.RemoveSection("fuzz section");
    if (document.Value("Fuzz Section", "k")) {
        std::abort();
    }

    const std::string written = document.Text();
    if (platform::IniDocument::Parse(written).Text() != written) {
        std::abort();
    }
    return 0;
}
