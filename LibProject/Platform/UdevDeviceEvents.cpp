/*
 * Reports arriving and leaving hidraw nodes and whole disks to a sink, on a thread of its own.
 * Start opens a filtered udev monitor and a wake pipe, then starts the thread, which waits in Run
 * on both. A readable monitor leads to Deliver, which takes one device, has UdevEventOf turn it
 * into an event and hands that to the sink. Stop writes to the pipe, joins the thread and only
 * then frees what the thread was using. No lock guards the members: they are set before the thread
 * starts and cleared after it has ended.
 */
#include "Platform/UdevDeviceEvents.h"

#include "Platform/LazyLibrary.h"

#include <libudev.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace platform {
namespace {

// libudev's functions the monitor calls, looked up when a monitor first starts (libudev is
// opened then). All or none: Complete() is false when any is missing.
struct UdevFunctions {
    // The types are taken from libudev.h by decltype, so each pointer has the exact signature its
    // header declares.
    decltype(udev_new)* newContext;
    decltype(udev_unref)* unrefContext;
    decltype(udev_monitor_new_from_netlink)* newMonitor;
    decltype(udev_monitor_filter_add_match_subsystem_devtype)* addMatch;
    decltype(udev_monitor_enable_receiving)* enableReceiving;
    decltype(udev_monitor_get_fd)* monitorFd;
    decltype(udev_monitor_receive_device)* receiveDevice;
    decltype(udev_monitor_unref)* unrefMonitor;
    decltype(udev_device_get_action)* action;
    decltype(udev_device_get_subsystem)* subsystem;
    decltype(udev_device_get_devtype)* devtype;
    decltype(udev_device_get_devnode)* devnode;
    decltype(udev_device_get_sysname)* sysname;
    decltype(udev_device_unref)* unrefDevice;

    bool Complete() const {
        return newContext && unrefContext && newMonitor && addMatch && enableReceiving && monitorFd &&
               receiveDevice && unrefMonitor && action && subsystem && devtype && devnode && sysname &&
               unrefDevice;
    }
};

// Looked up once per process, and the outcome is kept: after a failed lookup, later Start calls
// find the same incomplete table.
const UdevFunctions& Udev() {
    static const UdevFunctions functions = [] {
        LazyLibrary& library = UdevLibrary();
        // The order must follow the fields of UdevFunctions. The device getters share one
        // signature, so swapping two of them would still compile and give wrong strings.
        return UdevFunctions{
            library.Function<decltype(udev_new)>("udev_new"),
            library.Function<decltype(udev_unref)>("udev_unref"),
            library.Function<decltype(udev_monitor_new_from_netlink)>("udev_monitor_new_from_netlink"),
            library.Function<decltype(udev_monitor_filter_add_match_subsystem_devtype)>(
                "udev_monitor_filter_add_match_subsystem_devtype"),
            library.Function<decltype(udev_monitor_enable_receiving)>("udev_monitor_enable_receiving"),
            library.Function<decltype(udev_monitor_get_fd)>("udev_monitor_get_fd"),
            library.Function<decltype(udev_monitor_receive_device)>("udev_monitor_receive_device"),
            library.Function<decltype(udev_monitor_unref)>("udev_monitor_unref"),
            library.Function<decltype(udev_device_get_action)>("udev_device_get_action"),
            library.Function<decltype(udev_device_get_subsystem)>("udev_device_get_subsystem"),
            library.Function<decltype(udev_device_get_devtype)>("udev_device_get_devtype"),
            library.Function<decltype(udev_device_get_devnode)>("udev_device_get_devnode"),
            library.Function<decltype(udev_device_get_sysname)>("udev_device_get_sysname"),
            library.Function<decltype(udev_device_unref)>("udev_device_unref"),
        };
    }();
    return functions;
}

} // namespace

std::unique_ptr<IDeviceEvents> MakeUdevDeviceEvents() {
    return std::make_unique<UdevDeviceEvents>();
}

UdevDeviceEvents::~UdevDeviceEvents() {
    Stop();
}

// Restarts when already running. The sink is called on the monitor's thread and may not call Start
// or Stop, since a thread cannot join itself.
bool UdevDeviceEvents::Start(Sink sink, std::string* error) {
    Stop();
    const auto fail = [&](const char* what) {
        if (error != nullptr) {
            *error = std::string("device events: ") + what + ": " + std::strerror(errno);
        }
        // Stop comes after the message is built, because its own calls may change errno. It copes
        // with a half-finished start: null pointers, descriptors of -1 and a thread that was never
        // started are skipped.
        Stop();
        return false;
    };
    const UdevFunctions& udev = Udev();
    // This does not go through `fail`, since errno says nothing about a library that did not load.
    // Nothing is open yet, so there is nothing to undo.
    if (!udev.Complete()) {
        if (error != nullptr) {
            *error = "device events: cannot load libudev: " + UdevLibrary().Error();
        }
        return false;
    }
    m_udev = udev.newContext();
    if (m_udev == nullptr) {
        return fail("udev_new failed");
    }
    m_monitor = udev.newMonitor(m_udev, "udev");
    if (m_monitor == nullptr) {
        return fail("cannot open the udev monitor");
    }
    // The filters are added before receiving is enabled, so no event from other subsystems is
    // queued in between.
    for (const UdevMatch& match : kUdevMatches) {
        if (udev.addMatch(m_monitor, match.subsystem, match.devtype) < 0) {
            return fail("cannot filter the udev monitor");
        }
    }
    if (udev.enableReceiving(m_monitor) < 0) {
        return fail("cannot filter the udev monitor");
    }
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
        return fail("pipe2");
    }
    m_wakeRead = pipeEnds[0];
    m_wakeWrite = pipeEnds[1];
    m_sink = std::move(sink);
    // The thread starts last because Run reads the monitor, the pipe and the sink without a lock.
    m_thread = std::thread([this] { Run(); });
    return true;
}

// May be called repeatedly or without a start; each step checks whether there is something to undo
// and resets it.
void UdevDeviceEvents::Stop() {
    if (m_thread.joinable()) {
        // The value does not matter: one unread byte keeps the pipe readable, so the thread sees
        // it even if it is busy in the sink when the byte is written.
        const char byte = 0;
        [[maybe_unused]] const ssize_t written = ::write(m_wakeWrite, &byte, 1);
        m_thread.join();
    }
    // Closed after the join, so the thread never polls a descriptor number that has been closed
    // and perhaps reused.
    for (int* fd : {&m_wakeRead, &m_wakeWrite}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
    // The monitor goes before the context it was made from.
    if (m_monitor != nullptr) {
        Udev().unrefMonitor(m_monitor);
        m_monitor = nullptr;
    }
    if (m_udev != nullptr) {
        Udev().unrefContext(m_udev);
        m_udev = nullptr;
    }
    m_sink = {};
}

void UdevDeviceEvents::Run() {
    pollfd watched[2] = {{Udev().monitorFd(m_monitor), POLLIN, 0}, {m_wakeRead, POLLIN, 0}};
    for (;;) {
        // No timeout: the thread sleeps until a device event or the byte from Stop.
        const int ready = ::poll(watched, 2, -1);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // The wake pipe is looked at first, so Stop wins over device events that are still queued;
        // those are dropped.
        if (ready < 0 || (watched[1].revents & POLLIN) != 0) {
            return;
        }
        // One device is taken per round. If more are queued, the descriptor stays readable and the
        // next poll returns at once.
        if ((watched[0].revents & POLLIN) != 0) {
            Deliver();
        }
    }
}

// For example "add", "block", "disk", "/dev/sda", "sda" gives an Arrival of kind Disk named "sda".
// With devtype "partition" the block entry does not match, and the result is empty.
std::optional<DeviceEvent> UdevEventOf(const char* action, const char* subsystem, const char* devtype,
                                       const char* node, const char* sysname) {
    if (action == nullptr || subsystem == nullptr) {
        return std::nullopt;
    }
    const UdevMatch* matched = nullptr;
    for (const UdevMatch& match : kUdevMatches) {
        // A null devtype in the table accepts any device type, even a missing one; otherwise the
        // event must carry the same type.
        if (std::strcmp(subsystem, match.subsystem) == 0 &&
            (match.devtype == nullptr || (devtype != nullptr && std::strcmp(devtype, match.devtype) == 0))) {
            matched = &match;
            break;
        }
    }
    if (matched == nullptr) {
        return std::nullopt;
    }
    DeviceEvent event;
    if (std::strcmp(action, "add") == 0) {
        event.action = DeviceEvent::Action::Arrival;
    } else if (std::strcmp(action, "remove") == 0) {
        event.action = DeviceEvent::Action::Removal;
    } else {
        // Other actions, such as "change", are neither an arrival nor a removal.
        return std::nullopt;
    }
    event.kind = matched->kind;
    // A hidraw device is opened by its node; a disk is known by its kernel name.
    if (event.kind == DeviceEvent::Kind::Hid && node != nullptr) {
        event.name = node;
    } else {
        // Also the fallback for a hidraw event without a node; with no kernel name either, the
        // name is empty.
        event.name = sysname != nullptr ? sysname : "";
    }
    return event;
}

void UdevDeviceEvents::Deliver() {
    const UdevFunctions& udev = Udev();
    udev_device* device = udev.receiveDevice(m_monitor);
    // A readable monitor may still yield no device, for instance when libudev's filter discards
    // the message.
    if (device == nullptr) {
        return;
    }
    // The strings belong to the device, so they are read before it is released below.
    const std::optional<DeviceEvent> event =
        UdevEventOf(udev.action(device), udev.subsystem(device), udev.devtype(device), udev.devnode(device),
                    udev.sysname(device));
    udev.unrefDevice(device);
    if (event && m_sink) {
        m_sink(*event);
    }
}

} // namespace platform
