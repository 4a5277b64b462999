// Opening a simulated box that other processes open and close in turn: one box, one process, so
// a writer that finds the box held waits for its turn instead of failing.
#pragma once

#include "Platform/DeviceOwnerLock.h"
#include "Platform/Scsi/ScsiDevice.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace simtest {

// The first box the bus lists, once no other process has it open (at most 30 s); null with the
// reason when there is no box, it cannot be opened, or the wait runs out.
inline std::unique_ptr<platform::IScsiDevice> OpenWhenFree(platform::IScsiBus& bus, std::string& error) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        const auto devices = bus.Enumerate();
        error = "no box listed";
        if (!devices.empty()) {
            if (auto device = bus.Open(devices[0], &error)) {
                return device;
            }
        }
        if (!platform::IsDeviceBusyText(error) || std::chrono::steady_clock::now() > deadline) {
            return nullptr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace simtest
