/*
 * Finds SCSI generic nodes by walking sysfs and opens a chosen one for commands. Enumerate
 * collects the node names, sorts them and has Describe build one entry each; a failure inside an
 * entry is stored there and does not end the scan. Open takes such an entry, checks that the node
 * really speaks the sg interface, takes the owner lock and hands the descriptor to an
 * SgScsiDevice. Both reach the node through OpenNode, so an injected opener sees the same flags in
 * either case.
 */
#include "Platform/Scsi/SgScsiBus.h"

#include "Platform/FileFault.h"
#include "Platform/Scsi/DeviceAccess.h"
#include "Platform/Scsi/SgScsiDevice.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform {

const int SgScsiBus::kOpenFlags = O_RDWR | O_NONBLOCK | O_CLOEXEC;

namespace {

namespace fs = std::filesystem;

constexpr int kTypeCdRom = 5; // SCSI peripheral device type of a CD-ROM drive

// One sysfs attribute, or its errno: ENOENT for a missing file. Honours the Read fault seam, since
// a root test cannot make a file unreadable.
int ReadAttribute(const fs::path& path, std::string& value) {
    // Callers reuse one string for several attributes, so an open that fails must not leave the
    // previous value in it.
    value.clear();
    if (TakeFileFault(path.string(), FileFault::Read)) {
        return EIO;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    char buffer[256];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            // Saved before close, which may change errno. A count of 0 is the end of the file and
            // means success.
            const int error = count < 0 ? errno : 0;
            ::close(fd);
            return error;
        }
        value.append(buffer, static_cast<size_t>(count));
    }
}

// Attribute files end in a newline and inquiry strings are padded with spaces; both would
// otherwise show in names and spoil comparisons such as the one with "1".
std::string TrimRight(std::string text) {
    while (!text.empty() &&
           (text.back() == ' ' || text.back() == '\n' || text.back() == '\t' || text.back() == '\0')) {
        text.pop_back();
    }
    return text;
}

// The whole trimmed text must be decimal digits: "5\n" gives 5, while "5x" and an empty text are
// refused. On a refusal `number` may already have been changed ("5x" leaves 5), so use it only
// when this returns true.
bool ParseNumber(const std::string& text, uint64_t& number) {
    const std::string trimmed = TrimRight(text);
    const auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), number);
    return error == std::errc() && end == trimmed.data() + trimmed.size() && !trimmed.empty();
}

// The sg number of "sgN" for sorting; names that are not of that form sort last.
uint64_t SgNumber(const std::string& name) {
    uint64_t number = UINT64_MAX;
    if (name.rfind("sg", 0) != 0 || !ParseNumber(name.substr(2), number)) {
        return UINT64_MAX;
    }
    return number;
}

// The first error stays. Later ones are dropped, so openError and errorText always describe the
// same failure.
void KeepError(ScsiDeviceInfo& info, int error, const std::string& text) {
    if (info.openError == 0) {
        info.openError = error;
        info.errorText = text;
    }
}

std::string QueryErrorText(const fs::path& path, int error) {
    return "cannot read " + path.string() + ": " + std::strerror(error);
}

// A USB device directory carries its descriptor ids; interfaces and everything below do not.
bool HasUsbParent(const fs::path& device, const fs::path& stop) {
    std::error_code ignored;
    // Climbs from the device towards the sysfs root, which is itself not examined. Both paths must
    // be canonical for the comparison with `stop` to match. A lookup error counts as "not there"
    // and the climb goes on.
    for (fs::path at = device; !at.empty() && at != stop && at != at.root_path(); at = at.parent_path()) {
        if (fs::is_regular_file(at / "idVendor", ignored) && fs::is_regular_file(at / "idProduct", ignored)) {
            return true;
        }
    }
    return false;
}

} // namespace

SgScsiBus::SgScsiBus(std::string sysfsRoot, std::string devRoot, NodeOpener opener)
    : m_sysfsRoot(std::move(sysfsRoot)), m_devRoot(std::move(devRoot)), m_opener(std::move(opener)) {}

int SgScsiBus::OpenNode(const std::string& path) const {
    if (m_opener) {
        return m_opener(path, kOpenFlags);
    }
    return ::open(path.c_str(), kOpenFlags);
}

std::vector<ScsiDeviceInfo> SgScsiBus::Enumerate() {
    std::vector<std::string> names;
    std::error_code error;
    // A missing or unreadable class directory sets `error` at once, so the loop body never runs
    // and the list is empty.
    for (fs::directory_iterator it(fs::path(m_sysfsRoot) / "class" / "scsi_generic", error), end;
         !error && it != end; it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    // Numeric order puts sg2 before sg10, which plain text order would reverse. Names without a
    // number share UINT64_MAX and fall back to text order.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const uint64_t left = SgNumber(a);
        const uint64_t right = SgNumber(b);
        return left != right ? left < right : a < b;
    });
    std::vector<ScsiDeviceInfo> devices;
    devices.reserve(names.size());
    for (const auto& name : names) {
        devices.push_back(Describe(name));
    }
    return devices;
}

ScsiDeviceInfo SgScsiBus::Describe(const std::string& name) const {
    ScsiDeviceInfo info;
    info.path = (fs::path(m_devRoot) / name).string();
    const fs::path link = fs::path(m_sysfsRoot) / "class" / "scsi_generic" / name / "device";
    std::error_code error;
    // The class entry is a link. Only its resolved path has the real parent directories that the
    // USB search below climbs through.
    const fs::path device = fs::canonical(link, error);
    if (error) {
        KeepError(info, error.value(), "cannot resolve " + link.string() + ": " + error.message());
        return info;
    }

    std::string text;
    if (const int code = ReadAttribute(device / "vendor", text); code != 0) {
        KeepError(info, code, QueryErrorText(device / "vendor", code));
        info.identityUnread = true;
    }
    info.vendor = TrimRight(text);
    if (const int code = ReadAttribute(device / "model", text); code != 0) {
        KeepError(info, code, QueryErrorText(device / "model", code));
        info.identityUnread = true;
    }
    info.product = TrimRight(text);
    uint64_t number = 0;
    if (const int code = ReadAttribute(device / "type", text); code != 0) {
        KeepError(info, code, QueryErrorText(device / "type", code));
    } else if (ParseNumber(text, number)) {
        // An unparsable type leaves the flag at its default without recording an error.
        info.cdrom = number == kTypeCdRom;
    }

    // The block device of a disk or CD-ROM (sdX, srN) holds the removable flag and the queue limit;
    // a device without one (no block driver bound) reports neither.
    for (fs::directory_iterator it(device / "block", error), end; !error && it != end; it.increment(error)) {
        const fs::path block = it->path();
        if (const int code = ReadAttribute(block / "removable", text); code == 0) {
            info.removable = TrimRight(text) == "1";
        } else if (code != ENOENT) {
            KeepError(info, code, QueryErrorText(block / "removable", code));
        }
        const fs::path limit = block / "queue" / "max_hw_sectors_kb";
        if (const int code = ReadAttribute(limit, text); code == 0) {
            if (ParseNumber(text, number)) {
                // Kilobytes become bytes: 512 gives 524,288. The value is capped before
                // multiplying, so the largest result is 4,294,966,272 and still fits 32 bits.
                info.maxTransfer =
                    static_cast<uint32_t>(std::min<uint64_t>(number, UINT32_MAX / 1024) * 1024);
            }
        } else if (code != ENOENT) {
            KeepError(info, code, QueryErrorText(limit, code));
        }
        // Only the first block entry is used.
        break;
    }

    // If the root cannot be resolved, the path as given serves as the stop; the climb then still
    // ends at the filesystem root.
    const fs::path root = fs::weakly_canonical(fs::path(m_sysfsRoot), error);
    info.onUsb = HasUsbParent(device, error ? fs::path(m_sysfsRoot) : root);
    if (info.onUsb) {
        const int fd = OpenNode(info.path);
        if (fd < 0) {
            // Must be taken straight after the failed open, before building the text can change
            // errno. If an attribute failed earlier, KeepError keeps that one.
            const int code = errno;
            KeepError(info, code, DeviceOpenErrorText(info.path, code));
        } else {
            ::close(fd);
        }
    }
    return info;
}

// Every refusal from here on closes the descriptor and returns null; `error` may be null when the
// caller wants no text.
std::unique_ptr<IScsiDevice> SgScsiBus::Open(const ScsiDeviceInfo& device, std::string* error) {
    const int fd = OpenNode(device.path);
    if (fd < 0) {
        const int code = errno;
        if (error != nullptr) {
            *error = DeviceOpenErrorText(device.path, code);
        }
        return nullptr;
    }
    // Anything else answering this path (a plain file, another driver's node) would take SG_IO
    // as an unknown ioctl at the first command; say so now.
    int version = 0;
    const bool answered = ::ioctl(fd, SG_GET_VERSION_NUM, &version) >= 0;
    // Version 30000 is sg 3.0, the first with the SG_IO header used here.
    if (!answered || version < 30000) {
        // errno means something only if the ioctl itself failed. An old version that did answer
        // gets the text without a system reason.
        const int code = answered ? 0 : errno;
        ::close(fd);
        if (error != nullptr) {
            *error = device.path + " is not a SCSI generic device" +
                     (code != 0 ? std::string(": ") + std::strerror(code) : std::string());
        }
        return nullptr;
    }
    bool busy = false;
    std::string held;
    // Taken only once the node has proved to be an sg device. When another holder has it, `held`
    // carries the text for the caller.
    std::shared_ptr<DeviceOwnerLock> owner = DeviceOwnerLock::AcquireNode(device.path, busy, held);
    if (busy) {
        ::close(fd);
        if (error != nullptr) {
            *error = held;
        }
        return nullptr;
    }
    // From here the device object owns the descriptor and closes it; the lock goes with it and is
    // held as long as the object lives.
    auto opened = std::make_unique<SgScsiDevice>(fd, device);
    opened->HoldOwner(std::move(owner));
    return opened;
}

} // namespace platform
