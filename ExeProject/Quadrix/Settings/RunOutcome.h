// The one record of a run's outcome. Every "Error: " line the run prints and every step that
// fails marks it; a stop request marks it too. The success line, a green status and exit
// status 0 come from this record alone: Succeeded answers true only when nothing marked it and
// each operation the run was asked for reported what it did (program: the bytes written and
// their region; verify: the regions compared; erase: erase and blank check).
//
// A console run has one record (ConsoleRun), which ConsolePrint marks on every "Error: " line;
// a window page keeps a record of its own per run.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class RunOutcome {
public:
    RunOutcome() = default;
    RunOutcome(const RunOutcome&) = delete;
    RunOutcome& operator=(const RunOutcome&) = delete;

    // The console run's record; ConsolePrint marks it.
    static RunOutcome& ConsoleRun();
    // Whether a line is a run's last word of success ("All Process Success..."), which only a
    // record that succeeded may let out.
    static bool IsFinalSuccessLine(std::string_view line) {
        return line.find("All Process Success") != std::string_view::npos;
    }

    // Forgets everything: a new run begins.
    void Begin();

    // The run failed: what failed and with what. The first reason is kept for the summary.
    void Fail(std::string_view reason);
    // An operation the run was asked for ("erase", "program", "verify", ...): until it reports,
    // the run cannot succeed.
    void Ask(std::string_view operation);
    // The same where the run's options decide whether the operation was asked for.
    void Ask(std::string_view operation, bool asked) {
        if (asked) {
            Ask(operation);
        }
    }
    // What an asked operation did ("0x0000-0x3FFF, 16384 bytes written"); an operation that
    // was not asked may report too.
    void Report(std::string_view operation, std::string_view done);

    bool Failed() const;
    // Not failed, not stopped, every asked operation reported.
    bool Succeeded() const;
    // Why the run did not succeed: the first failure, the stop, or the first asked operation
    // that never reported; empty when it succeeded.
    std::string Shortfall() const;
    // The reports in the order they came, "operation: done".
    std::vector<std::string> Reports() const;

    // Once the success line is out the outcome is final: a stop request after it changes
    // nothing. Returns Succeeded() as it was when sealed.
    bool Seal();
    bool Sealed() const;

private:
    struct Operation {
        std::string name;
        std::string done;
        bool reported = false;
    };

    std::string ShortfallLocked() const;

    mutable std::mutex m_lock;
    bool m_failed = false;
    bool m_sealed = false;
    bool m_sealedSuccess = false;
    std::string m_firstFailure;
    std::vector<Operation> m_operations;
};
