/*
 * Reads a dotted version into a normal form and compares two such forms. Parse strips whatever
 * does not change the value, and the comparison relies on that: it looks only at piece lengths and
 * digits and converts nothing to an integer.
 */
#include "App/Update/VersionNumber.h"

namespace {

std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

} // namespace

std::optional<VersionNumber> VersionNumber::Parse(std::string_view text) {
    VersionNumber version;
    for (;;) {
        const size_t dot = text.find('.');
        std::string_view piece = Trim(text.substr(0, dot));
        for (char c : piece) {
            if (c < '0' || c > '9') {
                return std::nullopt;
            }
        }
        // "007" becomes "7" and "000" becomes "", the form that stands for 0.
        while (!piece.empty() && piece.front() == '0') {
            piece.remove_prefix(1);
        }
        version.m_pieces.emplace_back(piece);
        if (dot == std::string_view::npos) {
            break;
        }
        text.remove_prefix(dot + 1);
    }
    // "1.00.000" is thus stored as the single piece "1", the same as "1.0".
    while (!version.m_pieces.empty() && version.m_pieces.back().empty()) {
        version.m_pieces.pop_back();
    }
    return version;
}

std::strong_ordering VersionNumber::operator<=>(const VersionNumber& other) const {
    const size_t count = std::max(m_pieces.size(), other.m_pieces.size());
    static const std::string zero;
    for (size_t i = 0; i < count; ++i) {
        const std::string& a = i < m_pieces.size() ? m_pieces[i] : zero;
        const std::string& b = i < other.m_pieces.size() ? other.m_pieces[i] : zero;
        // Without leading zeros the longer piece is the larger number: "10" beats "9", although
        // plain text order says otherwise.
        if (a.size() != b.size()) {
            return a.size() <=> b.size();
        }
        if (const int order = a.compare(b); order != 0) {
            return order <=> 0;
        }
    }
    return std::strong_ordering::equal;
}
