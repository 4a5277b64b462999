// Arrival and removal of the devices the boxes show up as: HID interfaces (hidraw nodes) and USB
// disks. The main window re-checks its box after each one. A source delivers on a thread of its
// own; the receiver hands the event to its user-interface thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace platform {

struct DeviceEvent {
    enum class Kind { Hid, Disk };
    enum class Action { Arrival, Removal };
    Kind kind = Kind::Disk;
    Action action = Action::Arrival;
    // The hidraw node ("/dev/hidraw3") or the disk's kernel name ("sdb").
    std::string name;
};

class IDeviceEvents {
public:
    using Sink = std::function<void(const DeviceEvent&)>;

    virtual ~IDeviceEvents() = default;
    // Starts delivering to `sink` (from the source's thread); false with the reason when the
    // source cannot watch. A started source delivers until Stop or its destruction.
    virtual bool Start(Sink sink, std::string* error) = 0;
    // Returns once no further event is delivered.
    virtual void Stop() = 0;
};

// The kernel's device events through a udev monitor: hidraw nodes and whole block disks.
std::unique_ptr<IDeviceEvents> MakeUdevDeviceEvents();

} // namespace platform
