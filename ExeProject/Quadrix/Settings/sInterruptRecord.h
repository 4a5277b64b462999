// How another process stops a console run: the pollers of the ICP page copy the shared stop byte
// and the interrupt key of "ZoInterrupt.ini" here, and the flows read them after each piece. Kept
// apart from g_GlobalSetting, which stays a copyable record filled once at start-up; whether the
// two bytes count is the settings' EnableInterrupt.
#pragma once

#include "Platform/WinTypes.h"

#include <atomic>

struct sInterruptRecord {
    // Data byte 0 of the shared-memory block, as last polled.
    std::atomic<BYTE> StopByte{0};
    // 1 while [Interrupt] "IsInterrupt" of "ZoInterrupt.ini" reads 1.
    std::atomic<BYTE> FileInterrupt{0};
};

extern sInterruptRecord g_InterruptRecord;
