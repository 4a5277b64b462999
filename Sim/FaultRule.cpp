/*
 * Turns one line of fault text into a rule: a command byte or *, an optional occurrence after #, a
 * fault kind and that kind's arguments. Parse splits the text into words, reads the target, looks
 * the kind up in a table and checks the argument count there before it converts the arguments. The
 * first problem ends the parse with a message that quotes the text, and no rule is returned.
 */
#include "Sim/FaultRule.h"

#include "Platform/IniDocument.h"
#include "Sim/SimValueText.h"

#include <array>
#include <utility>
#include <vector>

namespace sim {
namespace {

// The words are views into the caller's text and must not outlive it. Runs of blanks and tabs give
// no empty words.
std::vector<std::string_view> Words(std::string_view text) {
    std::vector<std::string_view> words;
    size_t at = 0;
    while (at < text.size()) {
        if (text[at] == ' ' || text[at] == '\t') {
            ++at;
            continue;
        }
        size_t end = at;
        while (end < text.size() && text[end] != ' ' && text[end] != '\t') {
            ++end;
        }
        words.push_back(text.substr(at, end - at));
        at = end;
    }
    return words;
}

struct KindSpelling {
    const char* name;
    FaultKind kind;
    size_t minArguments;
    size_t maxArguments;
};

// The one list of spellings, used by both Parse and KindName. The two numbers are the least and
// most arguments after the kind; the switch in Parse relies on them when it indexes words.
constexpr std::array<KindSpelling, 10> kKinds = {{
    {"fail", FaultKind::Fail, 0, 0},
    {"zero", FaultKind::Zero, 0, 0},
    {"short", FaultKind::Short, 1, 1},
    {"long", FaultKind::Long, 1, 2},
    {"byte", FaultKind::Byte, 2, 2},
    {"busy", FaultKind::Busy, 0, 0},
    {"unplug", FaultKind::Unplug, 0, 1},
    {"model", FaultKind::Model, 1, 1},
    {"late", FaultKind::Late, 0, 0},
    {"hold", FaultKind::Hold, 0, 1},
}};

// Both ends are included and count from 1: "3" gives 3 to 3, "2-4" gives 2 to 4, "5+" gives 5 to
// kNoEnd. "0" and "4-2" are refused. The rule is changed only on success.
bool ParseOccurrence(std::string_view text, FaultRule& rule) {
    uint64_t first = 0;
    uint64_t last = 0;
    if (!text.empty() && text.back() == '+') {
        if (!ParseNumber(text.substr(0, text.size() - 1), first) || first == 0) {
            return false;
        }
        rule.first = first;
        rule.last = FaultRule::kNoEnd;
        return true;
    }
    if (const auto dash = text.find('-'); dash != std::string_view::npos) {
        if (!ParseNumber(text.substr(0, dash), first) || !ParseNumber(text.substr(dash + 1), last) ||
            first == 0 || last < first) {
            return false;
        }
    } else {
        if (!ParseNumber(text, first) || first == 0) {
            return false;
        }
        last = first;
    }
    rule.first = first;
    rule.last = last;
    return true;
}

// Checked before the narrowing: 256 would otherwise become 0.
bool ParseByteValue(std::string_view text, uint8_t& value) {
    uint64_t number = 0;
    if (!ParseNumber(text, number) || number > 0xFF) {
        return false;
    }
    value = static_cast<uint8_t>(number);
    return true;
}

} // namespace

// A kind that is not in the table gives "?", never null.
const char* FaultRule::KindName(FaultKind kind) {
    for (const auto& spelling : kKinds) {
        if (spelling.kind == kind) {
            return spelling.name;
        }
    }
    return "?";
}

std::optional<FaultRule> FaultRule::Parse(std::string_view text, std::string& error) {
    const auto words = Words(text);
    if (words.size() < 2) {
        error = "a fault needs a command and a kind: \"" + std::string(text) + "\"";
        return std::nullopt;
    }
    FaultRule rule;
    // A copy, as the rule may outlive the caller's text.
    rule.text = std::string(text);
    std::string_view target = words[0];
    if (const auto hash = target.find('#'); hash != std::string_view::npos) {
        if (!ParseOccurrence(target.substr(hash + 1), rule)) {
            error = "bad occurrence in fault \"" + std::string(text) + "\" (N, N-M or N+, counted from 1)";
            return std::nullopt;
        }
        target = target.substr(0, hash);
    }
    // For "*" rule.command keeps its default, and without a # so do first and last.
    if (target != "*") {
        // The command code is hexadecimal as command blocks are written, with or without 0x.
        std::vector<uint8_t> code;
        // "0x1A" and "1A" both give 0x1A. The length test leaves a bare "0x" whole, for the check
        // below to judge.
        if (target.size() > 2 && target[0] == '0' && (target[1] == 'x' || target[1] == 'X')) {
            target.remove_prefix(2);
        }
        if (target.empty() || target.size() > 2 || !ParseHexBytes(target, code) || code.size() != 1) {
            error = "bad command in fault \"" + std::string(text) + "\" (a hex byte or *)";
            return std::nullopt;
        }
        rule.command = code[0];
    }

    const KindSpelling* spelling = nullptr;
    for (const auto& candidate : kKinds) {
        if (platform::EqualsNoCase(words[1], candidate.name)) {
            spelling = &candidate;
        }
    }
    if (spelling == nullptr) {
        error = "unknown fault kind \"" + std::string(words[1]) + "\" in \"" + std::string(text) + "\"";
        return std::nullopt;
    }
    // The command and the kind are not arguments: "28 byte 4 255" has 4 words and so 2 arguments.
    const size_t arguments = words.size() - 2;
    if (arguments < spelling->minArguments || arguments > spelling->maxArguments) {
        error = "wrong number of arguments for fault kind " + std::string(spelling->name) + " in \"" +
                std::string(text) + "\"";
        return std::nullopt;
    }
    rule.kind = spelling->kind;
    bool ok = true;
    // The count check above guarantees words[2] where a kind requires it; optional arguments are
    // tested for before they are read.
    switch (rule.kind) {
    case FaultKind::Short:
        ok = ParseSize(words[2], rule.amount);
        break;
    case FaultKind::Long:
        rule.value = kDefaultLongStatus;
        // The default status set above stands unless a second argument replaces it. An amount of 0
        // is refused.
        ok = ParseSize(words[2], rule.amount) && rule.amount != 0 &&
             (arguments < 2 || ParseByteValue(words[3], rule.value));
        break;
    case FaultKind::Byte:
        ok = ParseNumber(words[2], rule.amount) && ParseByteValue(words[3], rule.value);
        break;
    case FaultKind::Unplug:
        // Without an argument the amount keeps the rule's default.
        ok = arguments == 0 || ParseNumber(words[2], rule.amount);
        break;
    case FaultKind::Model:
        rule.word = std::string(words[2]);
        break;
    case FaultKind::Hold:
        rule.amount = kDefaultHoldMs;
        // An explicit 0 is refused; leaving the argument out gives kDefaultHoldMs.
        ok = arguments == 0 || (ParseNumber(words[2], rule.amount) && rule.amount != 0);
        break;
    case FaultKind::Fail:
    case FaultKind::Zero:
    case FaultKind::Busy:
    case FaultKind::Late:
        break;
    }
    if (!ok) {
        error = "bad argument in fault \"" + std::string(text) + "\"";
        return std::nullopt;
    }
    return rule;
}

} // namespace sim
