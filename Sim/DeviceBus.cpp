/*
 * Routes disk, HID and bulk calls to simulated or real buses according to an environment variable
 * read again on each call. The one DeviceBus holds the choice: Select compares the variable with
 * the folder last used and rebuilds the host and its three simulated buses together when it
 * changed. Callers run Select under m_mutex, take a shared pointer to the chosen bus and make the
 * actual bus call after the lock is dropped. The USB and HID views hold no state and forward to
 * that object.
 */
#include "Sim/DeviceBus.h"

#include "Platform/Hid/HidapiBus.h"
#include "Platform/Scsi/SgScsiBus.h"
#include "Platform/Sleep.h"
#include "Platform/Usb/LibusbBus.h"
#include "Sim/SimHidBus.h"
#include "Sim/SimScsiBus.h"
#include "Sim/SimUsbBus.h"

#include <cstdlib>

namespace sim {

DeviceBus& DeviceBus::Instance() {
    static DeviceBus bus;
    return bus;
}

platform::IScsiBus& ScsiBus() {
    return DeviceBus::Instance();
}

namespace {

// Each call goes to the bus the variable names at that moment.
class SelectedUsbBus final : public platform::IUsbBus {
public:
    // The temporary shared pointer lives until the call returns, so a folder change in another
    // thread cannot destroy a simulated bus in the middle of it.
    std::vector<platform::UsbDeviceInfo> Enumerate(std::string* failedCall) override {
        return DeviceBus::Instance().CurrentUsbBus()->Enumerate(failedCall);
    }
    std::unique_ptr<platform::IUsbDevice> Open(const platform::UsbDeviceInfo& device, std::string* error) override {
        return DeviceBus::Instance().CurrentUsbBus()->Open(device, error);
    }
};

// The HID face of the one DeviceBus.
class HidBusView : public platform::IHidBus {
public:
    std::vector<platform::HidDeviceInfo> Enumerate() override { return DeviceBus::Instance().EnumerateHid(); }
    std::unique_ptr<platform::IHidDevice> Open(const platform::HidDeviceInfo& device, std::string* error) override {
        return DeviceBus::Instance().OpenHid(device, error);
    }
};

} // namespace

platform::IUsbBus& UsbBus() {
    static SelectedUsbBus bus;
    return bus;
}

// Select is called for its effect on the members; the disk bus it returns is not needed here.
std::shared_ptr<platform::IUsbBus> DeviceBus::CurrentUsbBus() {
    std::lock_guard guard(m_mutex);
    Select();
    if (m_simulatedUsb) {
        return m_simulatedUsb;
    }
    // The real bus lives for the process; the shared pointer does not own it.
    return std::shared_ptr<platform::IUsbBus>(&platform::RealUsbBus(), [](platform::IUsbBus*) {});
}

platform::IHidBus& HidBus() {
    static HidBusView view;
    return view;
}

std::optional<std::string> SimulationFolder() {
    const char* folder = std::getenv(kSimulationVariable);
    if (folder == nullptr || *folder == '\0') {
        return std::nullopt;
    }
    return std::string(folder);
}

std::string SimulationWarning() {
    const auto host = DeviceBus::Instance().CurrentHost();
    if (!host) {
        return {};
    }
    std::string text = std::string("simulated boxes from ") + kSimulationVariable + "=" + host->Folder() +
                       ", no real device is used";
    // A host with an error still counts as simulated: the text gives the reason, and the real
    // buses are not used instead.
    if (!host->Error().empty()) {
        text += "; the simulation has no boxes: " + host->Error();
    }
    return text;
}

// Only a refusal is reported here; other host errors appear in SimulationWarning alone.
std::string SimulationRefusal() {
    const auto host = DeviceBus::Instance().CurrentHost();
    return host && host->Refused() ? host->Error() : std::string();
}

std::shared_ptr<SimHost> DeviceBus::CurrentHost() {
    std::lock_guard guard(m_mutex);
    Select();
    return m_host;
}

// Must be called with m_mutex held. The same folder keeps the same host across calls, and with it
// the host's state. Going from folder A to B, or to none, drops the bus's references to A's
// objects; they live on while others share them.
platform::IScsiBus& DeviceBus::Select() {
    const auto folder = SimulationFolder();
    if (folder != m_folder) {
        m_folder = folder;
        m_host.reset();
        m_simulated.reset();
        m_simulatedUsb.reset();
        m_simulatedHid.reset();
        if (folder) {
            m_host = std::make_shared<SimHost>(*folder);
            m_simulated = std::make_shared<SimScsiBus>(m_host);
            m_simulatedUsb = std::make_shared<SimUsbBus>(m_host);
            m_simulatedHid = std::make_shared<SimHidBus>(m_host);
            // An empty hook restores real waiting, the lambda returns at once. This runs on each
            // change to another folder and replaces any hook installed before.
            platform::SetProtocolPauseHook(m_host->KeepPauses() ? platform::SleepHook{} : [](DWORD) {});
            m_pausesSkipped = !m_host->KeepPauses();
        } else if (m_pausesSkipped) {
            // Reached only when the variable was cleared. The hook is reset only if this class had
            // turned waiting off, so a hook set by others is otherwise left in place.
            platform::SetProtocolPauseHook({});
            m_pausesSkipped = false;
        }
    }
    if (m_simulated) {
        return *m_simulated;
    }
    // Made on first need and then kept, also while a simulation is selected later.
    if (!m_real) {
        m_real = std::make_shared<platform::SgScsiBus>();
    }
    return *m_real;
}

std::vector<platform::ScsiDeviceInfo> DeviceBus::Enumerate() {
    std::shared_ptr<platform::IScsiBus> keep;
    platform::IScsiBus* bus;
    {
        std::lock_guard guard(m_mutex);
        bus = &Select();
        // Without a simulation m_simulated is null while bus never is, so the comparison picks
        // m_real. The copy keeps the bus alive once the lock is gone.
        keep = bus == m_simulated.get() ? m_simulated : m_real;
    }
    return keep->Enumerate();
}

std::unique_ptr<platform::IScsiDevice> DeviceBus::Open(const platform::ScsiDeviceInfo& device,
                                                       std::string* error) {
    std::shared_ptr<platform::IScsiBus> keep;
    {
        std::lock_guard guard(m_mutex);
        platform::IScsiBus* bus = &Select();
        keep = bus == m_simulated.get() ? m_simulated : m_real;
    }
    // Outside the lock, so a slow open does not hold up other threads' calls.
    return keep->Open(device, error);
}

} // namespace sim

namespace sim {

std::vector<platform::HidDeviceInfo> DeviceBus::EnumerateHid() {
    std::shared_ptr<platform::IHidBus> keep;
    {
        std::lock_guard guard(m_mutex);
        Select();
        // Select has just brought m_simulatedHid in line with the variable, so a null pointer here
        // means no simulation is chosen.
        if (m_simulatedHid) {
            keep = m_simulatedHid;
        } else {
            if (!m_realHid) {
                m_realHid = std::make_shared<platform::HidapiBus>();
            }
            keep = m_realHid;
        }
    }
    return keep->Enumerate();
}

std::unique_ptr<platform::IHidDevice> DeviceBus::OpenHid(const platform::HidDeviceInfo& device, std::string* error) {
    std::shared_ptr<platform::IHidBus> keep;
    {
        std::lock_guard guard(m_mutex);
        Select();
        if (m_simulatedHid) {
            keep = m_simulatedHid;
        } else {
            // The same lazily made object as in EnumerateHid; whichever call comes first creates
            // it, under the lock.
            if (!m_realHid) {
                m_realHid = std::make_shared<platform::HidapiBus>();
            }
            keep = m_realHid;
        }
    }
    return keep->Open(device, error);
}

} // namespace sim
