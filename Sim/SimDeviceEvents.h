// Device events of a simulated run: the boxes of the folder FLASHPRESS_SIM names are watched
// through their status (presence and generation), so a box pulled out, plugged in or reset (by a
// test, a tool or a command) reaches the window as the removal and arrival of its disk. It never
// enumerates, so watching uses up none of a box's absence. The disk's name is "sim:<box>".
#pragma once

#include "Platform/DeviceEvents.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace sim {

class SimDeviceEvents final : public platform::IDeviceEvents {
public:
    static constexpr std::chrono::milliseconds kPollInterval{50};

    SimDeviceEvents() = default;
    ~SimDeviceEvents() override;
    SimDeviceEvents(const SimDeviceEvents&) = delete;
    SimDeviceEvents& operator=(const SimDeviceEvents&) = delete;

    // Fails when no simulation folder is named.
    bool Start(Sink sink, std::string* error) override;
    void Stop() override;

private:
    struct Seen {
        bool present = false;
        uint64_t generation = 0;
    };
    void Run();
    void Look(bool report);

    Sink m_sink;
    std::map<std::string, Seen> m_seen;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_thread;
};

// The simulated source under FLASHPRESS_SIM, else the udev monitor.
std::unique_ptr<platform::IDeviceEvents> MakeDeviceEvents();

} // namespace sim
