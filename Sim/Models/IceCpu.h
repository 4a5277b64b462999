// The emulator box's target CPU: just enough of an instruction set to run, step, stop, break on a
// software break or a PC comparator, enter idle and stop mode, and fill the trace buffer. All of
// its state lives in the box's state folder (values, SFR image, trace image), so every process
// that opens the box sees the same chip.
#pragma once

#include "Sim/SimBox.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace sim {

class IceCpu {
public:
    // The byte at a linear address, or nothing where the chip has no memory.
    using Fetch = std::function<std::optional<uint8_t>(SimBox&, uint32_t)>;

    static constexpr size_t kTraceRecords = 2048;
    static constexpr size_t kTraceRecordSize = 3;
    static constexpr size_t kComparators = 16;

    IceCpu(uint32_t resetAddress, Fetch fetch);

    void ProgramReset(SimBox& box);
    void FreeRun(SimBox& box);
    void StepRun(SimBox& box);
    void StopRun(SimBox& box);
    void BreakRun(SimBox& box);
    void SetComparator(SimBox& box, uint32_t index, uint32_t address);
    void EnableComparators(SimBox& box, uint16_t mask);
    void ClearTrace(SimBox& box);
    // One status read: a running CPU executes its next few instructions first.
    uint8_t ReadStatus(SimBox& box);
    // Stop mode answers the raw status form with a zero word.
    static bool InStopMode(SimBox& box);

private:
    enum class Outcome { Next, Break, Idle, Stop };
    Outcome Execute(SimBox& box, bool checkComparators);
    void Halt(SimBox& box, uint8_t status);
    uint32_t Linear(SimBox& box);
    void PushTrace(SimBox& box, uint32_t linear);

    uint32_t m_resetAddress;
    Fetch m_fetch;
};

} // namespace sim
