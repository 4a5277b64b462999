/*
 * Parse cuts the text into lines and Classify labels them as section, entry or other, keeping the
 * raw text beside the trimmed name and value. Lookups and edits then work on that one list of
 * lines: FindSection gives the header's index, SectionEnd the end of its range, and the callers
 * scan between the two. Entries above the first header belong to no section, so lookups do not
 * reach them, yet Text() still writes them. Edits shift indexes, so a position found earlier does
 * not hold after an insert or erase.
 */
#include "Platform/IniDocument.h"

#include <algorithm>

namespace platform {
namespace {

// No line feed here, since Parse has already split the text at those.
constexpr std::string_view kBlanks = " \t\r\v\f";

// The result is a view into the argument, so the caller's text must outlive it.
std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Takes off one matching outer pair only. A lone quote character is too short to be a pair and
// stays, as do quotes that differ at the two ends; a value of just two equal quotes becomes empty.
std::string Unquote(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return std::string(value);
}

// Appends `name` unless a case-blind equal one is already there.
void AddOnce(std::vector<std::string>& names, const std::string& name) {
    const bool seen =
        std::any_of(names.begin(), names.end(), [&](const std::string& n) { return EqualsNoCase(n, name); });
    if (!seen) {
        names.push_back(name);
    }
}

} // namespace

bool EqualsNoCase(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal reads as many characters from b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

bool IniDocument::IsStorableText(std::string_view text) {
    return text.find_first_of("\r\n") == std::string_view::npos;
}

IniDocument::Line IniDocument::Classify(std::string text) {
    Line line;
    // Moved in before trimming, because the trimmed view points into line.text.
    line.text = std::move(text);
    const std::string_view trimmed = Trim(line.text);
    if (trimmed.empty() || trimmed.front() == ';') {
        return line;
    }
    if (trimmed.front() == '[') {
        // The last bracket closes the name, so "[a]b] x" names the section "a]b" and the rest is
        // ignored. A header with no closing bracket falls through to the entry test: "[a=1"
        // becomes an entry named "[a".
        const auto close = trimmed.rfind(']');
        if (close != std::string_view::npos && close > 0) {
            line.kind = Kind::Section;
            line.name = std::string(Trim(trimmed.substr(1, close - 1)));
            return line;
        }
    }
    // Splits at the first equals sign, so "a=b=c" has the name "a" and the value "b=c".
    const auto equals = trimmed.find('=');
    if (equals != std::string_view::npos) {
        line.kind = Kind::Entry;
        line.name = std::string(Trim(trimmed.substr(0, equals)));
        line.value = std::string(Trim(trimmed.substr(equals + 1)));
    }
    return line;
}

IniDocument IniDocument::Parse(std::string_view text) {
    IniDocument document;
    // A UTF-8 byte-order mark (editors on other systems write one) is no part of the first line:
    // left on, it would hide the first section's header. Kept for the rewrite.
    if (text.starts_with(kByteOrderMark)) {
        text.remove_prefix(kByteOrderMark.size());
        document.m_byteOrderMark = true;
    }
    // A final line feed adds no empty line: "a\n" gives one line, "a\n\nb" gives three.
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Drops one CR at most; a second one stays in the line's text.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        document.m_lines.push_back(Classify(std::string(line)));
    }
    return document;
}

size_t IniDocument::FindSection(std::string_view section) const {
    for (size_t i = 0; i < m_lines.size(); ++i) {
        if (m_lines[i].kind == Kind::Section && EqualsNoCase(m_lines[i].name, section)) {
            return i;
        }
    }
    return std::string::npos;
}

// `header` must be the index of a section header. A section without lines gives header + 1, an
// empty range for the callers' loops.
size_t IniDocument::SectionEnd(size_t header) const {
    size_t i = header + 1;
    while (i < m_lines.size() && m_lines[i].kind != Kind::Section) {
        ++i;
    }
    return i;
}

std::optional<std::string> IniDocument::Value(std::string_view section, std::string_view key) const {
    const size_t header = FindSection(section);
    if (header == std::string::npos) {
        return std::nullopt;
    }
    const size_t end = SectionEnd(header);
    for (size_t i = header + 1; i < end; ++i) {
        if (m_lines[i].kind == Kind::Entry && EqualsNoCase(m_lines[i].name, key)) {
            // An entry with nothing after "=" gives an empty string, which differs from the
            // nullopt of an absent key. Quotes come off only in this returned copy, so the stored
            // line keeps them.
            return Unquote(m_lines[i].value);
        }
    }
    return std::nullopt;
}

std::vector<std::string> IniDocument::SectionNames() const {
    std::vector<std::string> names;
    for (const auto& line : m_lines) {
        if (line.kind == Kind::Section) {
            AddOnce(names, line.name);
        }
    }
    return names;
}

std::optional<std::vector<std::string>> IniDocument::KeyNames(std::string_view section) const {
    const size_t header = FindSection(section);
    if (header == std::string::npos) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    const size_t end = SectionEnd(header);
    for (size_t i = header + 1; i < end; ++i) {
        if (m_lines[i].kind == Kind::Entry) {
            AddOnce(names, m_lines[i].name);
        }
    }
    return names;
}

void IniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
    const size_t header = FindSection(section);
    if (header == std::string::npos) {
        // New lines go through Classify as parsed ones do, so later lookups find them.
        m_lines.push_back(Classify("[" + std::string(section) + "]"));
        m_lines.push_back(Classify(std::string(key) + "=" + std::string(value)));
        return;
    }
    const size_t end = SectionEnd(header);
    // Starts at the header, so a section with no filled lines gets its new key directly below it.
    size_t lastFilled = header;
    for (size_t i = header + 1; i < end; ++i) {
        Line& line = m_lines[i];
        if (line.kind == Kind::Entry && EqualsNoCase(line.name, key)) {
            // The new line is built from the old name before it replaces the old line. Spacing
            // around "=" and any quotes of the old value go with it.
            line = Classify(line.name + "=" + std::string(value));
            return;
        }
        // Comments count as filled. With the header at 0, "a=1" at 1, a blank at 2 and the next
        // header at 3, the new key goes in at index 2 and the blank still separates the sections.
        if (!Trim(line.text).empty()) {
            lastFilled = i;
        }
    }
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(lastFilled + 1),
                   Classify(std::string(key) + "=" + std::string(value)));
}

bool IniDocument::RemoveKey(std::string_view section, std::string_view key) {
    const size_t header = FindSection(section);
    if (header == std::string::npos) {
        return false;
    }
    const auto first = m_lines.begin() + static_cast<std::ptrdiff_t>(header + 1);
    const auto last = m_lines.begin() + static_cast<std::ptrdiff_t>(SectionEnd(header));
    // remove_if moves the kept lines forward in their order and leaves the surplus between kept
    // and last. Lines of the next section lie outside the range and are untouched until the erase
    // closes the gap.
    const auto kept = std::remove_if(first, last, [&](const Line& line) {
        return line.kind == Kind::Entry && EqualsNoCase(line.name, key);
    });
    if (kept == last) {
        return false;
    }
    m_lines.erase(kept, last);
    return true;
}

bool IniDocument::RemoveSection(std::string_view section) {
    bool removed = false;
    // Searched afresh after each erase, since the indexes have shifted and a later section of the
    // same name may now be the first.
    for (size_t header = FindSection(section); header != std::string::npos; header = FindSection(section)) {
        m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(header),
                      m_lines.begin() + static_cast<std::ptrdiff_t>(SectionEnd(header)));
        removed = true;
    }
    return removed;
}

std::string IniDocument::Text() const {
    // The mark goes out even when there are no lines.
    std::string text = m_byteOrderMark ? std::string(kByteOrderMark) : std::string();
    for (const auto& line : m_lines) {
        text += line.text;
        text += "\r\n";
    }
    return text;
}

} // namespace platform
