// A version text such as "1.00.000" read as numbers piece by piece, so versions of any length
// compare as people read them: "2.0" is newer than "1.00.000", "1.0.1" newer than "1.00.000",
// and "1.0" equals "1.00.000" (a missing piece counts 0).
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class VersionNumber {
public:
    // Pieces split on "."; each trimmed and all decimal digits (an empty piece counts 0). Empty
    // when a piece is anything else: the text comes from the network and is not trusted.
    static std::optional<VersionNumber> Parse(std::string_view text);

    std::strong_ordering operator<=>(const VersionNumber& other) const;
    bool operator==(const VersionNumber& other) const { return (*this <=> other) == 0; }

private:
    // Each piece without leading zeros ("" is 0), trailing zero pieces dropped; digits of any
    // length, so no piece overflows.
    std::vector<std::string> m_pieces;
};
