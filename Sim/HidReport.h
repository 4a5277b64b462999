// One HID report as a box model receives it on the hid face, the model's answer, and the state of
// one open HID handle that the reports of a frame share.
#pragma once

#include <any>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <vector>

namespace sim {

enum class HidReportKind {
    FeatureOut, // a feature report the host sets
    FeatureIn,  // a feature report the host gets
    Output,     // an output report the host writes
    Input,      // an input report the host read (already taken from the handle's queue)
    InputReport // an input report the host asks for on the control pipe
};

const char* HidReportKindName(HidReportKind kind);

struct HidReport {
    HidReportKind kind = HidReportKind::FeatureOut;
    // Out kinds: the report as sent, byte 0 the report id. FeatureIn and InputReport: the model
    // fills it (byte 0 already holds the report id the host asked for). Input: the report the
    // host took.
    std::span<uint8_t> data;
};

struct HidAnswer {
    // Bytes of the report moved, the report-id byte included.
    size_t bytes = 0;
    // A report the box does not take or has nothing for (a stalled control request): the
    // transfer fails with this text (EPIPE).
    std::string refused;

    static HidAnswer Moved(size_t bytes) {
        HidAnswer answer;
        answer.bytes = bytes;
        return answer;
    }
    static HidAnswer Refuse(std::string text) {
        HidAnswer answer;
        answer.refused = std::move(text);
        return answer;
    }
};

// What one open HID handle holds between reports: the box's report buffers and the frame in
// progress. It lives with the handle (as a real box's endpoint buffers live with the connection)
// and dies with it when the box is reset or unplugged.
struct HidSession {
    // The command code the reports of the frame in progress are logged, counted and faulted by.
    uint8_t code = 0;
    // The feature report the box holds for the next GetFeature; empty when it holds none.
    std::vector<uint8_t> feature;
    // Input reports the box has sent that the host has not read yet, oldest first.
    std::deque<std::vector<uint8_t>> input;
    // The model's own state of the frame in progress.
    std::any frame;
};

} // namespace sim
