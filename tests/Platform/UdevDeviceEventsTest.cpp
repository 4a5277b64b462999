// The udev monitor starts (or says why it cannot, e.g. without netlink in a container) and stops
// at once, also while nothing happens on the machine.
#include "Platform/DeviceEvents.h"

#include <gtest/gtest.h>

#include <chrono>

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
