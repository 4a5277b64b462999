// Item-property values over arbitrary INI text: every getter of every label of every section must
// neither crash nor loop (references and "ISA" chains included), and the lists must agree with the
// values they were cut from.
#include "FuzzCheck.h"
#include "Common/ChipInfo/C_ItemProperty.h"
#include "Common/FileIO/C_CUIniFile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Together the two caps limit one input to 64 x 64 = 4096 calls of CheckLabel.
constexpr int kMaxSections = 64;
constexpr int kMaxLabels = 64;

using fuzzsupport::Check;

bool IsWhiteSpace(char ch) {
    return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n' || ch == '\v' || ch == '\f';
}

bool IsList(std::string_view value) {
    return value.size() >= 2 && value.front() == '{' && value.back() == '}';
}

// Puts one label through every getter and holds the answers against each other. The plain string
// is fetched first, because the list, item, bool and integer checks are all judged by it.
void CheckLabel(C_ItemProperty& item, const char* label) {
    const char* found = item.GetString(label);
    Check(found != nullptr); // the item's own section holds the label
    // A copy, so the comparison at the end is against the text as first returned, whatever the
    // getters in between do to the item's storage.
    const std::string value = found;

    int count = -1;
    const char** texts = item.GetStringList(label, &count);
    // A null array and a zero count must come together. The count starts at -1, so a getter that
    // never sets it fails here.
    Check(count >= 0 && (texts == nullptr) == (count == 0));
    if (!IsList(value)) {
        Check(count == 0);
    }
    // For "{ a, b }" the pieces "a" and "b" pass, while " b" fails for its leading blank and "a,
    // b" for its comma. Empty pieces are allowed, and each piece must occur verbatim in the value.
    for (int i = 0; i < count; ++i) {
        const std::string_view text = texts[i];
        Check(text.find(',') == std::string_view::npos);
        Check(text.empty() || (!IsWhiteSpace(text.front()) && !IsWhiteSpace(text.back())));
        Check(value.find(text) != std::string::npos);
    }
    // Kept because the next getters overwrite count.
    const int strings = count;

    int* numbers = item.GetIntList(label, &count);
    // The integer list may come out shorter than the string list, but the flag list below must
    // match it one for one.
    Check(count >= 0 && count <= strings && (numbers == nullptr) == (count == 0));
    int* flags = item.GetBoolList(label, &count);
    Check(count == strings && (flags == nullptr) == (count == 0));
    for (int i = 0; i < count; ++i) {
        Check(flags[i] == 0 || flags[i] == 1);
    }
    C_ItemProperty** items = item.GetItemArray(label, &count);
    Check(count >= 0 && (items == nullptr) == (count == 0));
    // Each item needs its own '[' in the text: a value with two of them can give at most two
    // items, though fewer are accepted.
    Check(static_cast<size_t>(count) <= static_cast<size_t>(std::count(value.begin(), value.end(), '[')));
    for (int i = 0; i < count; ++i) {
        Check(items[i] != nullptr);
        (void)items[i]->GetString(label);
    }
    // The result must be an object even when the label refers to nothing; IsLoaded is the call
    // that tells the cases apart.
    C_ItemProperty* referenced = item.GetItem(label);
    Check(referenced != nullptr);
    (void)referenced->IsLoaded();
    (void)referenced->GetString("ISA");

    const int flag = item.GetBool(label);
    int present = -1;
    Check(item.GetBoolEx(label, &present) == flag && (flag == 0 || flag == 1));
    // This reports whether the value has any text, not whether it is true: a non-empty value that
    // reads as 0 still gives 1.
    Check(present == (value.empty() ? 0 : 1));
    int ok = -1;
    const int number = item.GetIntEx(label, &ok);
    Check(number == item.GetInt(label));
    // An empty value reads as -1, a number a label could also hold, so ok is what marks it as
    // missing.
    if (value.empty()) {
        Check(number == -1 && ok == 0);
    }
    // Answers are kept: the same text again.
    Check(std::strcmp(item.GetString(label), value.c_str()) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    C_CUIniFile ini;
    ini.LoadFromMemory(std::string_view(reinterpret_cast<const char*>(data), size));
    // Include lists name files on disk; they are not this target's business.
    ini.RemoveSection("ItemPropInclude");

    std::vector<std::string> sections;
    for (int s = 0; s < std::min(ini.GetSectionCount(), kMaxSections); ++s) {
        sections.emplace_back(ini.GetSectionName(s));
    }
    for (const std::string& section : sections) {
        std::vector<std::string> labels;
        const int labelCount = std::min(ini.GetLabelCount(section.c_str()), kMaxLabels);
        for (int n = 0; n < labelCount; ++n) {
            labels.emplace_back(ini.GetLabelName(section.c_str(), n));
        }
        C_ItemProperty item(&ini, section.c_str());
        // Capping the count at 64 leaves zero as zero, so the test for an empty section still
        // holds.
        Check(item.IsLoaded() == (labelCount > 0 ? 1 : 0));
        for (const std::string& label : labels) {
            CheckLabel(item, label.c_str());
        }
        // A section counts as its own kind, with or without an "ISA" label.
        Check(item.IsA(section.c_str()) == 1);
        (void)item.IsA("Base");
        (void)item.GetString("Missing label");
    }
    return 0;
}
