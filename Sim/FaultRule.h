// One fault to inject, as a description line gives it ("32#3 unplug", "22#1-2 busy"):
// which command, on which of its occurrences, and what goes wrong. The syntax is in FORMAT.md.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sim {

enum class FaultKind {
    Fail,   // the request fails (no answer from the box at all)
    Zero,   // the request succeeds and nothing moves; the box never sees the command
    Short,  // at most `amount` bytes move
    Long,   // the driver reports `amount` bytes more than asked, with SCSI status `value`
    Byte,   // reply byte `amount` is replaced by `value`
    Busy,   // SCSI status BUSY, nothing moves; the box never sees the command
    Unplug, // the box goes away: the request fails and the box is gone for `amount`
            // enumerations (0: until it is plugged in again)
    Model,  // left to the box model, which sees the rule and its `word`
    Late,   // HID: the input report misses its read's time-out and goes to the next read
    Hold,   // the command is answered, then its reply waits while the box's "held" file stays,
            // at most `amount` ms: a test acts while the host is between commands
};

struct FaultRule {
    static constexpr uint64_t kNoEnd = UINT64_MAX;
    static constexpr uint8_t kDefaultLongStatus = 0x02; // CHECK CONDITION
    static constexpr uint64_t kDefaultHoldMs = 60000;

    std::optional<uint8_t> command; // the command code; none: every command
    uint64_t first = 1;             // occurrences first..last (1-based) of that command
    uint64_t last = kNoEnd;
    FaultKind kind = FaultKind::Fail;
    uint64_t amount = 0;
    uint8_t value = 0;
    std::string word; // Model: the word for the model
    std::string text; // the rule as written, for the log

    // Parses "<command>[#<occurrence>] <kind> [<argument>...]"; nothing, with the reason in
    // `error`, when the text is not a rule.
    static std::optional<FaultRule> Parse(std::string_view text, std::string& error);

    // Whether the rule applies to the `occurrence`-th receipt of `commandCode` (or, for a rule on
    // every command, to the `occurrence`-th command of any code).
    bool Applies(uint64_t occurrence) const { return occurrence >= first && occurrence <= last; }
    bool Names(uint8_t commandCode) const { return !command || *command == commandCode; }

    // "fail", "short" and the like.
    static const char* KindName(FaultKind kind);
};

} // namespace sim
