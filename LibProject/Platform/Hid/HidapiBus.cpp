/*
 * Lists HID devices through hidapi and opens them, taking the report lengths from sysfs. Enumerate
 * passes each entry that has a path to Describe; if the descriptor cannot be read or parsed, the
 * entry carries an openError, and Open refuses it with the same text. Open takes the owner lock
 * before the node is opened and hands both to a HidapiDevice. Whichever of the two public calls
 * comes first initialises hidapi, and a failed initialisation is tried again at the next call.
 */
#include "Platform/Hid/HidapiBus.h"

#include "Platform/Hid/HidReportDescriptor.h"
#include "Platform/Hid/HidapiDevice.h"
#include "Platform/Scsi/DeviceAccess.h"
#include "Platform/WholeFile.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

namespace fs = std::filesystem;

// from_chars stops at the first character that is not a digit, so "3" with a line end gives 3. A
// file that cannot be read or holds no number gives 0, the value for unknown.
int ReadNumberFile(const fs::path& path) {
    std::string text;
    if (ReadWholeFile(path.string(), text) != ReadStatus::Ok) {
        return 0;
    }
    int number = 0;
    const char* begin = text.data();
    std::from_chars(begin, begin + text.size(), number);
    return number;
}

} // namespace

// The call table sits in a shared_ptr because Open passes the same table on to the devices it
// creates.
HidapiBus::HidapiBus(HidapiCalls calls, std::string sysfsRoot, NodeOpener opener)
    : m_calls(std::make_shared<HidapiCalls>(std::move(calls))), m_sysfsRoot(std::move(sysfsRoot)),
      m_opener(std::move(opener)) {}

HidapiBus::~HidapiBus() = default;

std::vector<HidDeviceInfo> HidapiBus::Enumerate() {
    if (!m_initialised) {
        m_initialised = m_calls->init() == 0;
    }
    std::vector<HidDeviceInfo> devices;
    // Zero for vendor and product matches any device.
    hid_device_info* list = m_calls->enumerate(0, 0);
    for (const hid_device_info* at = list; at != nullptr; at = at->next) {
        if (at->path != nullptr) {
            devices.push_back(Describe(*at));
        }
    }
    // Freed only now, after Describe has copied the strings and numbers out of the entries.
    if (list != nullptr) {
        m_calls->freeEnumeration(list);
    }
    return devices;
}

HidDeviceInfo HidapiBus::Describe(const hid_device_info& device) const {
    HidDeviceInfo info;
    info.path = device.path;
    info.vendorId = device.vendor_id;
    info.productId = device.product_id;
    // For "/dev/hidraw3" and the default root this is "/sys/class/hidraw/hidraw3/device".
    const fs::path node =
        fs::path(m_sysfsRoot) / "class" / "hidraw" / fs::path(info.path).filename() / "device";
    const fs::path descriptorPath = node / "report_descriptor";
    std::string descriptor;
    std::string readError;
    const ReadStatus status = ReadWholeFile(descriptorPath.string(), descriptor, &readError);
    if (status != ReadStatus::Ok) {
        // The early return leaves the report lengths and the bus numbers at 0.
        info.openError = status == ReadStatus::Missing ? ENOENT : EIO;
        info.errorText =
            "cannot read the report descriptor of " + info.path + ": " +
            (status == ReadStatus::Missing ? descriptorPath.string() + " is missing" : readError);
        return info;
    }
    HidReportLengths lengths;
    std::string problem;
    if (!ParseHidReportLengths(
            std::span(reinterpret_cast<const uint8_t*>(descriptor.data()), descriptor.size()), lengths,
            problem)) {
        info.openError = EINVAL;
        info.errorText = descriptorPath.string() + ": " + problem;
        return info;
    }
    // ParseHidReportLengths caps a report at 65535 data bytes; the id byte may take it one past.
    const auto clamp = [](uint32_t length) {
        // A length of 65536 becomes 65535; a plain cast would turn it into 0, which means that the
        // device has no such report.
        return static_cast<uint16_t>(std::min<uint32_t>(length, 0xFFFF));
    };
    info.inputReportLength = clamp(lengths.input);
    info.outputReportLength = clamp(lengths.output);
    info.featureReportLength = clamp(lengths.feature);

    // The error_code overloads keep a sysfs problem from throwing. Without bus numbers the device
    // is still listed as usable.
    std::error_code error;
    for (fs::path at = fs::canonical(node, error); !error && !at.empty() && at != at.root_path();
         at = at.parent_path()) {
        if (fs::is_regular_file(at / "busnum", error) && fs::is_regular_file(at / "devnum", error)) {
            info.busNumber = ReadNumberFile(at / "busnum");
            info.deviceAddress = ReadNumberFile(at / "devnum");
            break;
        }
    }
    return info;
}

// Called after openPath has failed, to find a reason. Opening the node directly yields an errno,
// which hidapi does not pass on.
std::string HidapiBus::ProbeText(const std::string& path) const {
    const int flags = O_RDWR | O_CLOEXEC | O_NONBLOCK;
    const int fd = m_opener ? m_opener(path, flags) : ::open(path.c_str(), flags);
    if (fd < 0) {
        return DeviceOpenErrorText(path, errno);
    }
    ::close(fd);
    // The node does open, so errno has nothing to tell; a null handle asks hidapi for its last
    // error that belongs to no device.
    const std::string reason = m_calls->error(nullptr);
    return "hid_open_path(" + path + ") failed" + (reason.empty() ? std::string() : ": " + reason);
}

std::unique_ptr<IHidDevice> HidapiBus::Open(const HidDeviceInfo& device, std::string* error) {
    if (device.openError != 0) {
        if (error != nullptr) {
            *error = device.errorText;
        }
        return nullptr;
    }
    if (!m_initialised) {
        m_initialised = m_calls->init() == 0;
    }
    // The lengths decide whether the id byte goes in front of a read; read them again for this node.
    std::string descriptor;
    HidReportLengths lengths;
    std::string problem;
    const fs::path descriptorPath = fs::path(m_sysfsRoot) / "class" / "hidraw" /
                                    fs::path(device.path).filename() / "device" / "report_descriptor";
    // Only the numbered flag is used from this parse, and it stays false when the descriptor
    // cannot be read.
    if (ReadWholeFile(descriptorPath.string(), descriptor) == ReadStatus::Ok) {
        ParseHidReportLengths(
            std::span(reinterpret_cast<const uint8_t*>(descriptor.data()), descriptor.size()), lengths,
            problem);
    }
    bool busy = false;
    std::string held;
    // Taken before openPath, so a node that is already held is turned away before hidapi touches
    // it. Only busy stops the open here. If openPath then fails, this reference to the lock ends
    // with the return.
    std::shared_ptr<DeviceOwnerLock> owner = DeviceOwnerLock::AcquireNode(device.path, busy, held);
    if (busy) {
        if (error != nullptr) {
            *error = held;
        }
        return nullptr;
    }
    hid_device* handle = m_calls->openPath(device.path.c_str());
    if (handle == nullptr) {
        if (error != nullptr) {
            *error = ProbeText(device.path);
        }
        return nullptr;
    }
    auto opened = std::make_unique<HidapiDevice>(m_calls, handle, device, lengths.numbered);
    // Moved into the device, because the local reference would otherwise end when this function
    // returns.
    opened->HoldOwner(std::move(owner));
    return opened;
}

} // namespace platform
