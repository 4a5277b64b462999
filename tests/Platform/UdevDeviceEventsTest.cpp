// The udev monitor starts (or says why it cannot, e.g. without netlink in a container) and stops
// at once, also while nothing happens on the machine.
#include "Platform/UdevDeviceEvents.h"
#include "Platform/DeviceEvents.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

TEST(UdevDeviceEventsTest, StartsAndStopsPromptlyOrSaysWhy) {
    std::unique_ptr<platform::IDeviceEvents> events = platform::MakeUdevDeviceEvents();
    std::string error;
    const bool started = events->Start([](const platform::DeviceEvent&) {}, &error);
    if (!started) {
        EXPECT_EQ(error.rfind("device events: ", 0), 0u) << error;
    }
    const auto before = std::chrono::steady_clock::now();
    events->Stop();
    events->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
    // Started again after a stop, and ended by its destruction.
    EXPECT_EQ(events->Start([](const platform::DeviceEvent&) {}, nullptr), started);
}

// What the monitor passes on, as udev describes a device: added and removed hidraw nodes and
// whole disks, nothing else (a partition, another subsystem, a change).
TEST(UdevDeviceEventsTest, OnlyHidrawNodesAndWholeDisksComeThrough) {
    using platform::DeviceEvent;
    const struct {
        const char* action;
        const char* subsystem;
        const char* devtype;
        const char* node;
        const char* sysname;
        std::optional<DeviceEvent::Kind> kind;
        DeviceEvent::Action eventAction;
        const char* name;
    } cases[] = {
        {"add", "hidraw", nullptr, "/dev/hidraw3", "hidraw3", DeviceEvent::Kind::Hid,
         DeviceEvent::Action::Arrival, "/dev/hidraw3"},
        {"remove", "hidraw", nullptr, nullptr, "hidraw3", DeviceEvent::Kind::Hid,
         DeviceEvent::Action::Removal, "hidraw3"},
        {"add", "block", "disk", "/dev/sdb", "sdb", DeviceEvent::Kind::Disk, DeviceEvent::Action::Arrival,
         "sdb"},
        {"remove", "block", "disk", "/dev/sdb", "sdb", DeviceEvent::Kind::Disk, DeviceEvent::Action::Removal,
         "sdb"},
        {"add", "block", "partition", "/dev/sdb1", "sdb1", std::nullopt, {}, ""},
        {"change", "hidraw", nullptr, "/dev/hidraw3", "hidraw3", std::nullopt, {}, ""},
        {"add", "usb", "usb_device", "/dev/bus/usb/001/002", "1-1", std::nullopt, {}, ""},
        {nullptr, "hidraw", nullptr, "/dev/hidraw3", "hidraw3", std::nullopt, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.action != nullptr ? c.action : "(none)") + " " + c.subsystem + " " +
                     c.sysname);
        const auto event = platform::UdevEventOf(c.action, c.subsystem, c.devtype, c.node, c.sysname);
        ASSERT_EQ(event.has_value(), c.kind.has_value());
        if (event) {
            EXPECT_EQ(event->kind, *c.kind);
            EXPECT_EQ(event->action, c.eventAction);
            EXPECT_EQ(event->name, c.name);
        }
    }
}
