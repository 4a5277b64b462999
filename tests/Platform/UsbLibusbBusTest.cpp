// The libusb 0.1 backend without a device: a fake call table with its own bus and device records.
#include "Platform/Scsi/DeviceAccess.h"
#include "Platform/Usb/LibusbBus.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <tuple>

using platform::LibusbBus;
using platform::LibusbCalls;
using platform::UsbDeviceInfo;

namespace {

// Two busses as libusb 0.1 lists them: 001 with a hub and the box, 002 with a second box.
class FakeLibusb {
public:
    // The records are chained the way the library hands out its lists: bus 001 leads to 002, and
    // device 0 to device 1, while device 2 stands alone on the second bus. A next pointer that is
    // not set here stays null from the arrays' zero initialisation and ends its list. The pointers
    // aim into this object's own arrays, so a copied or moved fake would still point into the old
    // one.
    FakeLibusb() {
        std::strcpy(m_bus[0].dirname, "001");
        std::strcpy(m_bus[1].dirname, "002");
        m_bus[0].next = &m_bus[1];
        Device(0, m_bus[0], "001", 1, 0x1D6B, 0x0002);
        Device(1, m_bus[0], "005", 5, 0x0416, 0x8223);
        Device(2, m_bus[1], "003", 3, 0x0416, 0x8223);
        m_bus[0].devices = &m_device[0];
        m_device[0].next = &m_device[1];
        m_bus[1].devices = &m_device[2];
    }

    // The lambdas capture this, so the fake must outlive the bus that takes the table and the
    // devices opened through it. The tests therefore declare the fake first.
    LibusbCalls Calls() {
        LibusbCalls calls;
        calls.init = [this] { ++inits; };
        calls.findBusses = [this] { return findBussesResult; };
        calls.findDevices = [this] { return findDevicesResult; };
        calls.getBusses = [this] { return &m_bus[0]; };
        calls.open = [this](struct usb_device* device) -> usb_dev_handle* {
            // Recorded before the failure check, so a refused usb_open shows up in opened too,
            // while openHandles counts successful opens alone.
            opened.push_back(device);
            if (openFails) {
                return nullptr;
            }
            ++openHandles;
            // The handle is the record's own address under another type. The fake's calls never
            // look through it.
            return reinterpret_cast<usb_dev_handle*>(device);
        };
        calls.close = [this](usb_dev_handle*) {
            --openHandles;
            return 0;
        };
        calls.controlMsg = [this](usb_dev_handle*, int requestType, int request, int, int, char* bytes,
                                  int size, int) {
            // Numbers are logged in decimal: request type 0x80 with request 8 becomes "control 128
            // 8".
            log.push_back("control " + std::to_string(requestType) + " " + std::to_string(request));
            // A negative activeConfiguration plays a device that refuses the request. Zero is an
            // ordinary answer and is returned as a byte of value 0.
            if (activeConfiguration < 0 || size < 1) {
                return -EPIPE;
            }
            bytes[0] = static_cast<char>(activeConfiguration);
            return 1;
        };
        calls.setConfiguration = [this](usb_dev_handle*, int configuration) {
            log.push_back("set " + std::to_string(configuration));
            return setResult;
        };
        calls.claimInterface = [this](usb_dev_handle*, int number) {
            log.push_back("claim " + std::to_string(number));
            return 0;
        };
        calls.releaseInterface = [this](usb_dev_handle*, int number) {
            log.push_back("release " + std::to_string(number));
            return 0;
        };
        calls.getDriver = [this](usb_dev_handle*, int, char* name, unsigned int length) {
            // An empty name plays an interface with no driver bound, which is reported as an error
            // and not as an empty string.
            if (driver.empty()) {
                return -ENODATA;
            }
            std::strncpy(name, driver.c_str(), length);
            return 0;
        };
        calls.detachKernelDriver = [this](usb_dev_handle*, int number) {
            log.push_back("detach " + std::to_string(number));
            return detachResult;
        };
        calls.bulkWrite = [this](usb_dev_handle*, int endpoint, const char*, int size, int timeout) {
            log.push_back("write " + std::to_string(endpoint) + " " + std::to_string(size) + " " +
                          std::to_string(timeout));
            // With nothing queued the transfer is complete and returns its size. Otherwise the
            // next queued result is used, whatever size was asked for.
            return bulkResults.empty() ? size : Next();
        };
        calls.bulkRead = [this](usb_dev_handle*, int endpoint, char* bytes, int size, int) {
            log.push_back("read " + std::to_string(endpoint) + " " + std::to_string(size));
            // The whole buffer is filled before the result is picked, so the pattern shows that
            // the caller's own memory was passed down, even when the count returned is short.
            std::memset(bytes, 0x5A, static_cast<size_t>(size));
            return bulkResults.empty() ? size : Next();
        };
        calls.strError = [] { return "error text of libusb"; };
        calls.access = [this](const char* path, int) {
            // Answers as access(2) does: 0 for a node not in the map, else -1 with the reason in
            // errno. The mode asked for is ignored.
            const auto refused = refusedNodes.find(path);
            if (refused == refusedNodes.end()) {
                return 0;
            }
            errno = refused->second;
            return -1;
        };
        return calls;
    }

    int inits = 0;
    int findBussesResult = 1;
    int findDevicesResult = 2;
    bool openFails = false;
    // Opens less closes. It must be back at 0 once the device object is gone or an open was
    // refused.
    int openHandles = 0;
    std::vector<struct usb_device*> opened;
    int activeConfiguration = 0;
    int setResult = 0;
    std::string driver;
    int detachResult = 0;
    // One queue serves writes and reads alike, in the order of the calls.
    std::deque<int> bulkResults;
    std::map<std::string, int> refusedNodes;
    // Holds control, configuration, interface and bulk calls in order. Opening, closing, driver
    // queries and access checks leave no entry, so the expected logs do not list them.
    std::vector<std::string> log;
    // The box at 001/005. The one at 002/003 has the same ids, so only bus and device number tell
    // them apart.
    struct usb_device* Box() {
        return &m_device[1];
    }

private:
    void Device(int index, usb_bus& bus, const char* file, uint8_t number, uint16_t vendor,
                uint16_t product) {
        std::strcpy(m_device[index].filename, file);
        m_device[index].bus = &bus;
        m_device[index].devnum = number;
        m_device[index].descriptor.idVendor = vendor;
        m_device[index].descriptor.idProduct = product;
    }
    // Calls front() without a check, so callers must first see that the queue is not empty.
    int Next() {
        const int result = bulkResults.front();
        bulkResults.pop_front();
        return result;
    }

    usb_bus m_bus[2] = {};
    struct usb_device m_device[3] = {};
};

// Fills in just ids and numbers. The path that Info() reports after an open must therefore come
// from the backend's own walk.
UsbDeviceInfo Box(int bus = 1, int address = 5) {
    UsbDeviceInfo info;
    info.vendorId = 0x0416;
    info.productId = 0x8223;
    info.busNumber = bus;
    info.deviceAddress = address;
    return info;
}

} // namespace

TEST(UsbLibusbBus, WalkListsEveryDeviceWithItsNodeIdsAndNumbersAndInitialisesOnce) {
    FakeLibusb fake;
    fake.refusedNodes["/dev/bus/usb/002/003"] = EACCES;
    LibusbBus bus(fake.Calls());
    // A leftover text shows that a successful walk clears the string.
    std::string failed = "stale";
    auto devices = bus.Enumerate(&failed);
    // The second walk must neither initialise again nor list the devices twice.
    devices = bus.Enumerate(&failed);
    EXPECT_EQ(fake.inits, 1);
    EXPECT_EQ(failed, "");
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[1].path, "/dev/bus/usb/001/005");
    EXPECT_EQ(std::make_tuple(devices[1].vendorId, devices[1].productId, devices[1].busNumber,
                              devices[1].deviceAddress, devices[1].openError),
              std::make_tuple(uint16_t{0x0416}, uint16_t{0x8223}, 1, 5, 0));
    // A node that may not be opened stays in the list and carries its errno, so the user can be
    // told about the rules file.
    EXPECT_EQ(std::make_tuple(devices[2].busNumber, devices[2].deviceAddress, devices[2].openError),
              std::make_tuple(2, 3, EACCES));
    EXPECT_EQ(devices[2].errorText, platform::DeviceOpenErrorText("/dev/bus/usb/002/003", EACCES));
    EXPECT_NE(devices[2].errorText.find(platform::UdevRulesPath()), std::string::npos);

    fake.findDevicesResult = -1;
    EXPECT_TRUE(bus.Enumerate(&failed).empty());
    EXPECT_EQ(failed, "usb_find_devices");
    // findDevicesResult is still -1 here, so the name reported also shows that the busses are
    // searched first and that their failure ends the walk.
    fake.findBussesResult = -1;
    EXPECT_TRUE(bus.Enumerate(&failed).empty());
    EXPECT_EQ(failed, "usb_find_busses");
    EXPECT_EQ(fake.inits, 1);
}

TEST(UsbLibusbBus, OpenFindsTheDeviceInItsOwnWalkAndEveryHandleIsClosed) {
    FakeLibusb fake;
    LibusbBus bus(fake.Calls());
    std::string error;
    {
        auto device = bus.Open(Box(), &error);
        ASSERT_NE(device, nullptr) << error;
        EXPECT_EQ(fake.opened, std::vector<struct usb_device*>{fake.Box()});
        EXPECT_EQ(device->Info().path, "/dev/bus/usb/001/005");
        EXPECT_EQ(fake.openHandles, 1);
    }
    // Leaving the scope destroyed the device, and that alone must close the handle.
    EXPECT_EQ(fake.openHandles, 0);

    struct Refusal {
        const char* what;
        UsbDeviceInfo wanted;
        std::function<void(FakeLibusb&)> arrange;
        std::string expected;
    };
    // Bus 1 device 6 does not exist, while bus 1 device 1 does but is the hub 1D6B:0002, so a
    // match needs the ids as well as the numbers. Each row arranges a fake of its own, so no
    // refusal carries over to the next.
    const Refusal refusals[] = {
        {"gone", Box(1, 6), [](FakeLibusb&) {}, "USB device 0416:8223 at bus 1 device 6 is not attached"},
        {"other ids at that place", Box(1, 1), [](FakeLibusb&) {},
         "USB device 0416:8223 at bus 1 device 1 is not attached"},
        {"read-only node", Box(), [](FakeLibusb& f) { f.refusedNodes["/dev/bus/usb/001/005"] = EPERM; },
         platform::DeviceOpenErrorText("/dev/bus/usb/001/005", EPERM)},
        {"usb_open", Box(), [](FakeLibusb& f) { f.openFails = true; },
         "usb_open failed for USB device 0416:8223 at bus 1 device 5: error text of libusb"},
        {"walk", Box(), [](FakeLibusb& f) { f.findBussesResult = -1; }, "usb_find_busses failed"},
    };
    for (const Refusal& refusal : refusals) {
        FakeLibusb other;
        refusal.arrange(other);
        LibusbBus otherBus(other.Calls());
        EXPECT_EQ(otherBus.Open(refusal.wanted, &error), nullptr) << refusal.what;
        EXPECT_EQ(error, refusal.expected) << refusal.what;
        EXPECT_EQ(other.openHandles, 0) << refusal.what;
        if (std::string(refusal.what) == "read-only node") {
            // The access check has to come before usb_open, so a refused node leaves no open
            // attempt behind.
            EXPECT_TRUE(other.opened.empty()) << "usb_open would have fallen back to a read-only node";
        }
    }
}

TEST(UsbLibusbBus, ConfigurationIsSetOnlyWhenAnotherIsActive) {
    struct Case {
        int active; // -1: GET_CONFIGURATION fails
        int setResult;
        bool sets;
        int result;
    };
    // Configuration 1 is wanted in each row. Active 1 needs no set, active 0 does, and a failed
    // query (-1) counts as not known and sets it too. The last row hands the -EBUSY of the set
    // back to the caller.
    for (const Case& c :
         {Case{1, 0, false, 0}, Case{0, 0, true, 0}, Case{-1, 0, true, 0}, Case{0, -EBUSY, true, -EBUSY}}) {
        FakeLibusb fake;
        fake.activeConfiguration = c.active;
        fake.setResult = c.setResult;
        LibusbBus bus(fake.Calls());
        auto device = bus.Open(Box(), nullptr);
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->SetConfiguration(1), c.result) << c.active;
        std::vector<std::string> expected{"control 128 8"};
        if (c.sets) {
            expected.push_back("set 1");
        }
        EXPECT_EQ(fake.log, expected) << c.active;
        if (c.result < 0) {
            // The -16 in the text is Linux's EBUSY.
            EXPECT_EQ(device->LastError(),
                      "usb_set_configuration failed (-16) on /dev/bus/usb/001/005: error text of libusb");
        }
    }
}

TEST(UsbLibusbBus, AKernelDriverIsDetachedBeforeTheClaimButNeverTheHidDriver) {
    struct Case {
        const char* driver;
        int detachResult;
        std::vector<std::string> log;
        int result;
    };
    // No driver and usbhid both go straight to the claim. Another driver is detached first, and
    // when that fails with -EPERM the interface is not claimed at all.
    const Case cases[] = {
        {"", 0, {"claim 4"}, 0},
        {"usbhid", 0, {"claim 4"}, 0},
        {"usbfs", 0, {"detach 4", "claim 4"}, 0},
        {"usbfs", -EPERM, {"detach 4"}, -EPERM},
    };
    for (const Case& c : cases) {
        FakeLibusb fake;
        fake.driver = c.driver;
        fake.detachResult = c.detachResult;
        LibusbBus bus(fake.Calls());
        auto device = bus.Open(Box(), nullptr);
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->ClaimInterface(4), c.result) << c.driver;
        EXPECT_EQ(fake.log, c.log) << c.driver;
    }
}

TEST(UsbLibusbBus, BulkTransfersPassShortCountsAndErrorsOn) {
    FakeLibusb fake;
    // Three writes take the first three results and two reads the last two. A short count such as
    // 100 of 4096 is returned as it is, with no retry, since a retry would use up a further result
    // and add a log entry.
    fake.bulkResults = {4096, 100, -ETIMEDOUT, 9, -EIO};
    LibusbBus bus(fake.Calls());
    auto device = bus.Open(Box(), nullptr);
    ASSERT_NE(device, nullptr);
    std::vector<uint8_t> data(4096);
    EXPECT_EQ(device->BulkWrite(0x04, data, 5000), 4096);
    EXPECT_EQ(device->BulkWrite(0x04, data, 5000), 100);
    EXPECT_EQ(device->BulkWrite(0x04, data, 5000), -ETIMEDOUT);
    EXPECT_EQ(device->LastError(),
              "usb_bulk_write failed (-110) on /dev/bus/usb/001/005: error text of libusb");
    // Asks for 13 bytes and gets 9, which is a result and not an error.
    EXPECT_EQ(device->BulkRead(0x83, std::span<uint8_t>(data).first(13), 5000), 9);
    EXPECT_EQ(data[0], 0x5A);
    EXPECT_EQ(device->BulkRead(0x83, data, 5000), -EIO);
    // Endpoint 0x83 is logged as 131. The timeout is logged for writes only.
    EXPECT_EQ(fake.log, (std::vector<std::string>{"write 4 4096 5000", "write 4 4096 5000",
                                                  "write 4 4096 5000", "read 131 13", "read 131 4096"}));
}
