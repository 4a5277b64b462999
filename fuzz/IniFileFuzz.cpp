// The INI file reader over arbitrary bytes: every lookup, path read and edit must hold up, and what
// the object writes must read back into an object that writes the very same text.
#include "Common/FileIO/C_CUIniFile.h"
#include "Common/Lists/C_CUStringList.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // The path only gives the object a name to hold; the text it parses comes from LoadFromMemory.
    C_CUIniFile ini("/nonexistent-fuzz-folder/fuzz.ini");
    ini.LoadFromMemory(text);

    for (int s = 0; s < ini.GetSectionCount(); ++s) {
        const std::string section = ini.GetSectionName(s);
        // Looking a name up must lead back to its own position, so no two listed sections may
        // answer to the same name: a repeat at position 3 of one at position 1 would be found as 1
        // and abort.
        if (ini.FindSection(section.c_str()) != s) {
            std::abort();
        }
        const int count = ini.GetLabelCount(section.c_str());
        for (int l = 0; l < count; ++l) {
            const char* name = ini.GetLabelName(section.c_str(), l);
            if (name == nullptr) {
                std::abort();
            }
            // Copied so that the lookups below don't depend on how long the returned pointer stays
            // valid.
            const std::string label = name;
            if (ini.GetString(section.c_str(), label.c_str(), 0, 0) == nullptr) {
                std::abort();
            }
            (void)ini.GetString(section.c_str(), label.c_str(), 5, 0);
            (void)ini.GetInt(section.c_str(), label.c_str(), 0);
            (void)ini.GetDouble(section.c_str(), label.c_str(), 0.0);
            (void)ini.GetErrorText();
        }
        (void)ini.GetStringList(section.c_str(), "", 0, 0);
    }

    // Saved before the edits further down, so the round trip covers the document exactly as it was
    // parsed.
    const std::string written = ini.SaveToMemory();
    C_CUIniFile again;
    again.LoadFromMemory(written);
    if (again.SaveToMemory() != written || again.GetSectionCount() != ini.GetSectionCount()) {
        std::abort();
    }

    if (ini.GetSectionCount() > 0) {
        const std::string first = ini.GetSectionName(0);
        // The value is stored under "FuzzLabel" and fetched as "fuzzlabel", so this also requires
        // label lookup to ignore case. The || makes sure the write has succeeded before the read
        // is tried.
        if (ini.SetString(first.c_str(), "FuzzLabel", "fuzz value", 1, 0, 0) != 1 ||
            std::string(ini.GetString(first.c_str(), "fuzzlabel", 0, 0)) != "fuzz value") {
            std::abort();
        }
        ini.RemoveLabel(first.c_str(), "FUZZLABEL");
        ini.RemoveSection(first.c_str());
        // Getting -1 also means that no second section of that name was left behind.
        if (ini.FindSection(first.c_str()) != -1) {
            std::abort();
        }
    }
    return 0;
}
