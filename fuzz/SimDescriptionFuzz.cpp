// The simulation description over arbitrary bytes (it is read from a folder anyone can write):
// the whole description, each line as a fault rule and as the value forms must never crash, and
// what is accepted must keep the promises the simulator relies on.
#include "Sim/FaultRule.h"
#include "Sim/SimDescription.h"
#include "Sim/SimValueText.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void CheckRule(const sim::FaultRule& rule) {
    Require(rule.first >= 1 && rule.first <= rule.last);
    Require(rule.kind != sim::FaultKind::Long || rule.amount != 0);
    Require(rule.kind != sim::FaultKind::Model || !rule.word.empty());
}

void CheckLine(std::string_view line) {
    std::string error;
    if (const auto rule = sim::FaultRule::Parse(line, error)) {
        CheckRule(*rule);
    } else {
        Require(!error.empty());
    }
    std::vector<uint8_t> bytes;
    if (sim::ParseHexBytes(line, bytes)) {
        // Written back as the log writes bytes, they read the same.
        std::vector<uint8_t> again;
        Require(sim::ParseHexBytes(sim::HexBytes(bytes), again) && again == bytes);
    }
    uint64_t size = 0;
    uint64_t number = 0;
    if (sim::ParseNumber(line, number)) {
        Require(sim::ParseSize(line, size) && size == number);
    }
    bool flag = false;
    (void)sim::ParseFlag(line, flag);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    sim::SimDescription description;
    std::string error;
    if (sim::SimDescription::Parse(text, description, error)) {
        for (const auto& box : description.boxes) {
            Require(sim::IsValidBoxId(box.id) && !box.kind.empty() && !box.faces.empty());
            for (const auto& flash : box.flashes) {
                Require(flash.size != 0 && flash.size <= sim::SimDescription::kMaxFlashSize);
                Require(box.Flash(flash.index) == &flash);
            }
            for (const auto& rule : box.faults) {
                CheckRule(rule);
            }
        }
    } else {
        Require(!error.empty() && description.boxes.empty());
    }

    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        CheckLine(text.substr(start, end - start));
        start = end + 1;
    }
    return 0;
}
