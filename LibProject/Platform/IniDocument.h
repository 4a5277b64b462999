// The text of one INI file, kept line by line so that a rewrite changes only what was asked.
//
// Reading follows the rules of the Windows private-profile functions the system was written
// against: section and key names match without regard to ASCII case; the first matching section
// is the section (later ones of the same name are never looked into) and the first matching key in
// it wins; blanks around names and values are dropped; a value wrapped in a pair of double (or
// single) quotes loses them; a line starting with ";" is a comment. A line in a section without
// "=" is not a key. A CR before the line feed is dropped on parsing; Text() writes every line with
// CRLF, comments and unrelated lines as they were. A UTF-8 byte-order mark at the start is skipped
// on parsing and written back by Text().
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class IniDocument {
public:
    static constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

    static IniDocument Parse(std::string_view text);

    // The value of `key` in `section`, quotes removed; empty when either is absent.
    std::optional<std::string> Value(std::string_view section, std::string_view key) const;
    // Section names in file order, each name once (first spelling).
    std::vector<std::string> SectionNames() const;
    // Key names of the section in file order, each once (first spelling); empty when it is absent.
    std::optional<std::vector<std::string>> KeyNames(std::string_view section) const;

    // Replaces the value of the first matching key (keeping its spelling); a new key goes after the
    // section's last non-blank line; a new section is appended at the end. The caller keeps CR and
    // LF out of the texts (see IsStorableText).
    void Set(std::string_view section, std::string_view key, std::string_view value);
    // Removes every line of the section holding `key`, so no later duplicate shows through.
    // Returns whether anything was removed.
    bool RemoveKey(std::string_view section, std::string_view key);
    // Removes every section of that name with all its lines. Returns whether anything was removed.
    bool RemoveSection(std::string_view section);

    // The whole file, every line ended with CRLF.
    std::string Text() const;

    // False for text that would break the line structure if written (CR or LF in it).
    static bool IsStorableText(std::string_view text);

private:
    enum class Kind { Other, Section, Entry };
    struct Line {
        std::string text; // as read, without the line end
        Kind kind = Kind::Other;
        std::string name;  // section or key name, trimmed
        std::string value; // entry value, trimmed (quotes still on)
    };

    static Line Classify(std::string text);
    // Index of the first section header matching `section`, or npos.
    size_t FindSection(std::string_view section) const;
    // One past the section's last line (the next header or the end).
    size_t SectionEnd(size_t header) const;

    std::vector<Line> m_lines;
    bool m_byteOrderMark = false;
};

// ASCII case-blind equality, as section and key names compare.
bool EqualsNoCase(std::string_view a, std::string_view b);

} // namespace platform
