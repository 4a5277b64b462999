// The real disk road: SCSI generic nodes (/dev/sgN) found through sysfs.
//
// Every SCSI device the sg driver knows is listed with what sysfs says of it: the inquiry vendor
// and model, whether a USB device is among its parents, removable and CD-ROM type, and the largest
// transfer its queue takes (max_hw_sectors_kb; 0 when the file is missing). A device on USB is
// also opened once read-write, as the box scan will open it, so a refused permission shows at
// enumeration with its errno and the udev hint. Devices elsewhere (the machine's own disks) are
// listed with onUsb false and never opened: they are not boxes. A sysfs file that cannot be read
// is kept in the entry's error with its errno, and the scan goes on.
#pragma once

#include "Platform/Scsi/ScsiDevice.h"

#include <functional>
#include <string>

namespace platform {

class SgScsiBus : public IScsiBus {
public:
    // Opens a device node: a descriptor, or -1 with errno set. Tests put a refusing opener here
    // (they run as root, where permissions never refuse).
    using NodeOpener = std::function<int(const std::string& path, int flags)>;

    // sg nodes are opened read-write; O_NONBLOCK keeps the open from waiting on another program's
    // exclusive hold (SG_IO itself still waits for its answer).
    static const int kOpenFlags;

    // The roots let tests scan a fake sysfs tree and fake device nodes in a temporary folder.
    explicit SgScsiBus(std::string sysfsRoot = "/sys", std::string devRoot = "/dev", NodeOpener opener = {});

    // In sg number order.
    std::vector<ScsiDeviceInfo> Enumerate() override;
    // Opens the node read-write and checks that it is an sg node. The error names the path, the
    // system text and, for a refused permission, the udev rules file and the fix.
    std::unique_ptr<IScsiDevice> Open(const ScsiDeviceInfo& device, std::string* error) override;

private:
    ScsiDeviceInfo Describe(const std::string& name) const;
    int OpenNode(const std::string& path) const;

    std::string m_sysfsRoot;
    std::string m_devRoot;
    NodeOpener m_opener;
};

} // namespace platform
