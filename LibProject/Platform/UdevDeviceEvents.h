// The udev monitor behind MakeUdevDeviceEvents: hidraw nodes and whole block disks as udev
// announces them (after its rules ran, so the node is ready to open).
#pragma once

#include "Platform/DeviceEvents.h"

#include <atomic>
#include <optional>
#include <thread>

struct udev;
struct udev_monitor;

namespace platform {

// The devices the monitor asks udev for: a subsystem, a device type or null for any, and the kind
// of event they give.
struct UdevMatch {
    const char* subsystem;
    const char* devtype;
    DeviceEvent::Kind kind;
};
inline constexpr UdevMatch kUdevMatches[] = {{"hidraw", nullptr, DeviceEvent::Kind::Hid},
                                             {"block", "disk", DeviceEvent::Kind::Disk}};

// What the monitor makes of one udev event: the event for an added or removed device of
// kUdevMatches, nothing for anything else. Apart from the monitor, so that the matching is seen
// without a netlink socket.
std::optional<DeviceEvent> UdevEventOf(const char* action, const char* subsystem, const char* devtype,
                                       const char* node, const char* sysname);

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
