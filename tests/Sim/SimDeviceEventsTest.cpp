// A simulated run's device events: a box pulled out, plugged in or reset (by another process's
// handle as much as by this one) shows as the removal and arrival of its disk, without the
// watcher ever enumerating.
#include "Sim/SimDeviceEvents.h"
#include "Platform/ScopedEnvironment.h"
#include "Sim/DeviceBus.h"
#include "SimTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace simtest;

namespace {

class EventLog {
public:
    void Add(const platform::DeviceEvent& event) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_lines.push_back(std::string(event.action == platform::DeviceEvent::Action::Arrival ? "+" : "-") +
                          event.name);
        m_changed.notify_all();
    }
    // Waits until `count` events came (or the time-out passed) and returns them.
    std::vector<std::string> WaitFor(size_t count) {
        std::unique_lock<std::mutex> guard(m_lock);
        m_changed.wait_for(guard, std::chrono::seconds(20), [&] { return m_lines.size() >= count; });
        return m_lines;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
};

TEST(SimDeviceEventsTest, PullOutAndPlugInBecomeRemovalAndArrival) {
    SimFolder folder("[One]\nKind=testdisk\n[Two]\nKind=testdisk\n");
    testsupport::ScopedEnvironment env;
    env.Set(sim::kSimulationVariable, folder.Path());
    auto host = sim::DeviceBus::Instance().CurrentHost();
    ASSERT_TRUE(host);
    auto box = host->Find("Two");
    ASSERT_TRUE(box);

    EventLog log;
    sim::SimDeviceEvents events;
    ASSERT_TRUE(events.Start([&](const platform::DeviceEvent& event) { log.Add(event); }, nullptr));
    const uint64_t received = box->Status()->received;

    ASSERT_TRUE(box->PullOut(0));
    EXPECT_EQ(log.WaitFor(1), (std::vector<std::string>{"-sim:Two"}));
    ASSERT_TRUE(box->PlugIn());
    EXPECT_EQ(log.WaitFor(2), (std::vector<std::string>{"-sim:Two", "+sim:Two"}));
    // Away for good until plugged in: watching never counts as an enumeration.
    ASSERT_TRUE(box->PullOut(1));
    std::this_thread::sleep_for(sim::SimDeviceEvents::kPollInterval * 4);
    EXPECT_FALSE(box->Status()->present);
    ASSERT_TRUE(box->PlugIn());
    EXPECT_EQ(log.WaitFor(4).size(), 4u);
    EXPECT_EQ(box->Status()->received, received) << "the watcher sends the box nothing";
    events.Stop();

    const std::vector<std::string> seen = log.WaitFor(4);
    EXPECT_EQ(seen.size(), 4u) << "nothing after Stop";
    ::unsetenv(sim::kSimulationVariable);
    sim::ScsiBus().Enumerate();
}

TEST(SimDeviceEventsTest, WithoutASimulationFolderItDoesNotStart) {
    testsupport::ScopedEnvironment env;
    env.Unset(sim::kSimulationVariable);
    sim::SimDeviceEvents events;
    std::string error;
    EXPECT_FALSE(events.Start([](const platform::DeviceEvent&) {}, &error));
    EXPECT_NE(error.find("FLASHPRESS_SIM"), std::string::npos) << error;
}

} // namespace
