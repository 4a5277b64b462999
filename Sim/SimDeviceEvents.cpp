/*
 * Polls the simulated boxes from a worker thread and turns changes in presence or generation into
 * removal and arrival events for the sink. Start takes a silent first look as the baseline and
 * then launches the thread; Stop ends and joins it. The remembered states are touched by Start
 * before the thread exists and by the thread afterwards, so they need no lock.
 */
#include "Sim/SimDeviceEvents.h"

#include "Sim/DeviceBus.h"

namespace sim {

std::unique_ptr<platform::IDeviceEvents> MakeDeviceEvents() {
    if (SimulationFolder()) {
        return std::make_unique<SimDeviceEvents>();
    }
    return platform::MakeUdevDeviceEvents();
}

SimDeviceEvents::~SimDeviceEvents() {
    Stop();
}

bool SimDeviceEvents::Start(Sink sink, std::string* error) {
    Stop();
    if (!SimulationFolder()) {
        if (error != nullptr) {
            *error = std::string("device events: ") + kSimulationVariable + " names no simulation folder";
        }
        return false;
    }
    m_sink = std::move(sink);
    m_seen.clear();
    m_stopping = false;
    // What is there at the start is no event.
    Look(false);
    m_thread = std::thread([this] { Run(); });
    return true;
}

void SimDeviceEvents::Stop() {
    {
        // Setting the flag under the lock keeps the thread from missing the wake between testing
        // the flag and going to sleep.
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
    // The sink runs on this thread, so it must not call Stop: a thread cannot join itself.
    if (m_thread.joinable()) {
        m_thread.join();
    }
    m_sink = {};
}

void SimDeviceEvents::Run() {
    std::unique_lock<std::mutex> guard(m_lock);
    while (!m_wake.wait_for(guard, kPollInterval, [this] { return m_stopping; })) {
        // The sink is called without the lock held. A stop asked for meanwhile is seen by the
        // predicate before the next wait.
        guard.unlock();
        Look(true);
        guard.lock();
    }
}

void SimDeviceEvents::Look(bool report) {
    const std::shared_ptr<SimHost> host = DeviceBus::Instance().CurrentHost();
    if (!host) {
        return;
    }
    for (const std::shared_ptr<SimBox>& box : host->Boxes()) {
        const std::optional<BoxStatus> status = box->Status();
        // A box that gives no status keeps its remembered state and raises no event.
        if (!status) {
            continue;
        }
        Seen& seen = m_seen[box->Id()];
        const Seen now{status->present, status->generation};
        const bool changed = now.generation != seen.generation;
        platform::DeviceEvent event;
        event.kind = platform::DeviceEvent::Kind::Disk;
        event.name = "sim:" + box->Id();
        // A present box going from generation 3 to 4 between two looks gives both events, removal
        // first.
        if (report && seen.present && (!now.present || changed)) {
            event.action = platform::DeviceEvent::Action::Removal;
            m_sink(event);
        }
        if (report && now.present && (!seen.present || changed)) {
            event.action = platform::DeviceEvent::Action::Arrival;
            m_sink(event);
        }
        seen = now;
    }
}

} // namespace sim
