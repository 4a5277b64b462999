// The udev monitor behind MakeUdevDeviceEvents: hidraw nodes and whole block disks as udev
// announces them (after its rules ran, so the node is ready to open).
#pragma once

#include "Platform/DeviceEvents.h"

#include <atomic>
#include <thread>

struct udev;
struct udev_monitor;

namespace platform {

class UdevDeviceEvents final : public IDeviceEvents {
public:
    UdevDeviceEvents() = default;
    ~UdevDeviceEvents() override;
    UdevDeviceEvents(const UdevDeviceEvents&) = delete;
    UdevDeviceEvents& operator=(const UdevDeviceEvents&) = delete;

    bool Start(Sink sink, std::string* error) override;
    void Stop() override;

private:
    void Run();
    void Deliver();

    Sink m_sink;
    udev* m_udev = nullptr;
    udev_monitor* m_monitor = nullptr;
    // Written to wake the thread for Stop.
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
    std::thread m_thread;
};

} // namespace platform
