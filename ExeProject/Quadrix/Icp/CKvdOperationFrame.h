// The frame every voice-chip operation of the ICP page runs in, as one scope: the page's lock
// (2000 ms, "Already other process access" when another process holds it) and the open box on
// construction; the reset pulse, the LDROM-to-APROM wait, the quiet busy wait and enter ISP as
// steps; and on every exit past the open: leave ISP (when it was entered), the reset line 1 then
// 0 with 50 ms pauses, the box closed and the lock let go. The chip is thus never left in ISP
// mode or held in reset, whatever step failed; and when one of those steps fails (the chip may be
// left so), the operation fails with it.
//
// The raw commands use the scope for the lock and the open box only: they leave the reset line
// alone.
#pragma once

#include "Icp/CKvdChipBus.h"
#include "Platform/ChangeGate.h"
#include "Platform/NamedMutex.h"
#include "Platform/WinTypes.h"

#include <optional>
#include <string>

class CDialogWriterForK210Tessaron;

class CKvdOperationFrame {
public:
    static constexpr DWORD kResetPauseMs = 50;
    static constexpr DWORD kBusyPauseMs = 100;
    // Waits after the first that did not find the chip ready.
    static constexpr int kBusyRetries = 50;

    struct sShape {
        // The error when the box does not open; null: the operation fails without a text.
        const char* OpenFailText = "Open Device Fail.";
        // False for the partial-update run, whose checker holds the lock already.
        bool TakeLock = true;
        // False for the raw commands: no reset at the end.
        bool Framed = true;
    };

    // Takes the lock and opens the box; failures are reported as errors (see Ready).
    CKvdOperationFrame(CDialogWriterForK210Tessaron& page, CKvdChipBus& bus, const sShape& shape);
    ~CKvdOperationFrame();
    CKvdOperationFrame(const CKvdOperationFrame&) = delete;
    CKvdOperationFrame& operator=(const CKvdOperationFrame&) = delete;

    // The lock is held and the box is open.
    bool Ready() const { return m_open; }
    // Why it is not ready (the text reported).
    const std::string& FailText() const { return m_failText; }

    // The steps (the whole-resource update repeats them per segment). Each is false, with its
    // error in the status, when the box failed it or a stop was asked for: the operation fails.
    bool PulseReset(BYTE first, BYTE second);
    // With /WaitTimeForLDROMToAPROM: its console line, then the wait.
    bool WaitForLdrom();
    // Up to 51 status waits with the box's busy lines quiet. A chip still busy after them decides
    // nothing; a status read the box failed fails the step.
    bool WaitNotBusy();
    bool EnterIsp();
    bool LeaveIsp();
    // Steps 3 to 6 of an operation: pulse, wait, busy wait (when asked), enter ISP.
    bool Start(BYTE first, BYTE second, bool busyWait);
    // False, with "Exist external interrupt" in the status, once a stop was asked for: the
    // operation ends with the command in hand.
    bool Proceed();
    // Ends the frame now (leave ISP, reset 1 then 0, the box closed): the operation's result, 1
    // only when `result` is 1 and every step of the frame went well, the closing ones included.
    int Close(int result);

private:
    // Marks the frame failed and reports the step's error with what the box said.
    void Failed(const std::string& step, const std::string& boxText);

    CDialogWriterForK210Tessaron& m_page;
    CKvdChipBus& m_bus;
    sShape m_shape;
    // The operation is one run of the change gate: sealed when ISP is entered (every input is in
    // hand by then) or, for a raw command, once the box is open (its bytes are the whole plan).
    platform::ChangeGate::Run m_gateRun;
    std::optional<platform::NamedMutex::ScopedLock> m_lock;
    bool m_open = false;
    bool m_inIsp = false;
    // A step of the frame failed (its error was reported).
    bool m_stepFailed = false;
    // A step sent the chip a command: the closing steps put it back.
    bool m_touched = false;
    std::string m_failText;
};
