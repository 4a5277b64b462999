// The process's one gate for commands that change a chip (erase, program, configuration and
// protection writes, SPI-flash and voice-chip writes). Each link names its own chip-changing
// commands and asks Admit where it sends them, so no flow can send one around the gate.
//
// A command passes only while some run of the process has sealed its plan (every input judged
// and turned into the bytes to write before the first change) and no stop has been asked for
// (StopSource). Commands that put a box back (reset level, leave ISP, power) are not asked here:
// they may follow a stop. Each deliverable has its own copy.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

namespace platform {

class ChangeGate {
public:
    static ChangeGate& Process();

    // One run of a road, on the thread that runs it: its plan is unsealed when it begins and
    // again when it ends, whatever way it ends. A run begun inside another on the same thread
    // is part of the outer one.
    class Run {
    public:
        Run();
        ~Run();
        Run(const Run&) = delete;
        Run& operator=(const Run&) = delete;

        // The road has judged and planned every input: its chip-changing commands may go.
        void Seal();
        bool Sealed() const { return m_sealed; }

    private:
        bool m_outer = false;
        bool m_sealed = false;
    };

    // Seals the run this thread is in; false (nothing sealed) when it is in none.
    bool SealCurrentRun();

    // Some run of the process has sealed its plan.
    bool Sealed() const { return m_sealedRuns.load() > 0; }

    // Empty when the chip-changing command `command` may be sent; else why not, naming it.
    std::string Admit(std::string_view command) const;

    ChangeGate(const ChangeGate&) = delete;
    ChangeGate& operator=(const ChangeGate&) = delete;

private:
    ChangeGate() = default;
    ~ChangeGate() = default;

    std::atomic<int> m_sealedRuns{0};
};

} // namespace platform
