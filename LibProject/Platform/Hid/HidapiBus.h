// The real HID road: hidapi over hidraw. hidapi 0.13 cannot give a report descriptor, so the report
// lengths come from the hidraw node's descriptor in sysfs (one byte for the report id counted in);
// the USB bus and device number come from the USB device above the node. A device whose
// descriptor cannot be read or parsed is listed with the reason and cannot be opened.
//
// hid_open_path does not keep errno, so a node that refuses to open is probed with open(2) to name
// the reason, with the udev rules file for a refused permission.
#pragma once

#include "Platform/Hid/HidDevice.h"
#include "Platform/Hid/HidapiCalls.h"

#include <functional>
#include <memory>
#include <string>

namespace platform {

class HidapiBus : public IHidBus {
public:
    // Opens a device node for the probe: a descriptor, or -1 with errno set (tests put a refusing
    // opener here, as they run as root).
    using NodeOpener = std::function<int(const std::string& path, int flags)>;

    explicit HidapiBus(HidapiCalls calls = HidapiCalls::Library(), std::string sysfsRoot = "/sys",
                       NodeOpener opener = {});
    ~HidapiBus() override;

    std::vector<HidDeviceInfo> Enumerate() override;
    std::unique_ptr<IHidDevice> Open(const HidDeviceInfo& device, std::string* error) override;

private:
    HidDeviceInfo Describe(const hid_device_info& device) const;
    std::string ProbeText(const std::string& path) const;

    std::shared_ptr<HidapiCalls> m_calls;
    std::string m_sysfsRoot;
    NodeOpener m_opener;
    bool m_initialised = false;
};

} // namespace platform
