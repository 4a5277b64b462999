// Finding disk boxes through sysfs, over a fake sysfs tree and fake device nodes in a temporary
// folder: what each SCSI generic device is, which sit on USB, limits and query errors, and the
// opening of nodes.
#include "Platform/FileFault.h"
#include "Platform/Scsi/DeviceAccess.h"
#include "Platform/Scsi/SgScsiBus.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <set>

#include <fcntl.h>

using namespace platform;
namespace fs = std::filesystem;

namespace {

struct FakeDevice {
    std::string sg;     // "sg2"
    std::string parent; // below sys/devices: the host adapter's path
    bool usb = true;    // an USB device (idVendor, idProduct) above the SCSI device
    std::string vendor; // as sysfs gives it: padded, with a line end
    std::string model;
    int type = 0;          // 0 disk, 5 CD-ROM
    std::string block;     // "sdb"; empty: no block device
    std::string removable; // file content; empty: no file
    std::string maxKb;     // max_hw_sectors_kb; empty: no file
};

// A sysfs tree in the layout of the kernel: the SCSI device under its adapter, its block device
// below it, and class/scsi_generic/sgN/device a relative link to it.
class FakeSysfs {
public:
    FakeSysfs() { fs::create_directories(m_temp.Path() / "dev"); }

    std::string Sys() const { return m_temp / "sys"; }
    std::string Dev() const { return m_temp / "dev"; }

    // Returns the SCSI device's folder.
    fs::path Add(const FakeDevice& device) {
        const fs::path sys = Sys();
        fs::path adapter = sys / "devices" / device.parent;
        if (device.usb) {
            m_temp.Write("sys/devices/" + device.parent + "/idVendor", "0416\n");
            m_temp.Write("sys/devices/" + device.parent + "/idProduct", "a0b1\n");
            adapter /= fs::path(device.parent).filename().string() + ":1.0";
        }
        const std::string number = device.sg.substr(2);
        const fs::path scsi =
            adapter / ("host" + number) / ("target" + number + ":0:0") / (number + ":0:0:0");
        fs::create_directories(scsi);
        Put(scsi / "vendor", device.vendor);
        Put(scsi / "model", device.model);
        Put(scsi / "type", std::to_string(device.type) + "\n");
        if (!device.block.empty()) {
            fs::create_directories(scsi / "block" / device.block / "queue");
            if (!device.removable.empty()) {
                Put(scsi / "block" / device.block / "removable", device.removable);
            }
            if (!device.maxKb.empty()) {
                Put(scsi / "block" / device.block / "queue" / "max_hw_sectors_kb", device.maxKb);
            }
        }
        const fs::path entry = sys / "class" / "scsi_generic" / device.sg;
        fs::create_directories(entry);
        fs::create_symlink(fs::relative(scsi, entry), entry / "device");
        m_temp.Write("dev/" + device.sg, "");
        return scsi;
    }

    static void Put(const fs::path& path, const std::string& content) {
        FILE* file = std::fopen(path.c_str(), "w");
        ASSERT_NE(file, nullptr) << path;
        std::fputs(content.c_str(), file);
        std::fclose(file);
    }

private:
    testsupport::TempDir m_temp;
};

const FakeDevice kBox = {
    "sg10", "pci0000:00/0000:00:14.0/usb1/1-2", true, "Veltrane\n", "K210 Gang Writer\n", 0, "sdc", "1\n",
    ""};
const FakeDevice kCdRom = {
    "sg2",  "pci0000:00/0000:00:14.0/usb1/1-3", true, "veltRane\n", "DIR-AZO V1.1 /B5 \n", 5, "sr0", "1\n",
    "120\n"};
const FakeDevice kSystemDisk = {
    "sg0",    "pci0000:00/0000:00:17.0/ata1", false, "ATA     \n", "Samsung SSD 870 \n", 0, "sda", "0\n",
    "32767\n"};

// An opener that records what it was asked and can refuse one path.
struct Opener {
    std::set<std::string> opened;
    std::string refuse;
    int error = EACCES;

    SgScsiBus::NodeOpener Make() {
        return [this](const std::string& path, int flags) {
            EXPECT_EQ(flags & O_ACCMODE, O_RDWR);
            EXPECT_NE(flags & O_CLOEXEC, 0);
            opened.insert(path);
            if (path == refuse) {
                errno = error;
                return -1;
            }
            return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        };
    }
};

TEST(SgScsiBus, ListsEverySgDeviceWithWhatSysfsSays) {
    FakeSysfs sysfs;
    sysfs.Add(kBox);
    sysfs.Add(kCdRom);
    sysfs.Add(kSystemDisk);
    Opener opener;
    SgScsiBus bus(sysfs.Sys(), sysfs.Dev(), opener.Make());
    const auto devices = bus.Enumerate();
    ASSERT_EQ(devices.size(), 3u);

    // In sg number order, not name order.
    const auto& disk = devices[0];
    EXPECT_EQ(disk.path, sysfs.Dev() + "/sg0");
    EXPECT_EQ(disk.vendor, "ATA");
    EXPECT_EQ(disk.product, "Samsung SSD 870");
    EXPECT_FALSE(disk.onUsb);
    EXPECT_FALSE(disk.removable);
    EXPECT_EQ(disk.maxTransfer, 32767u * 1024);
    EXPECT_EQ(disk.openError, 0);

    const auto& cdrom = devices[1];
    EXPECT_EQ(cdrom.path, sysfs.Dev() + "/sg2");
    EXPECT_EQ(cdrom.vendor, "veltRane");
    EXPECT_EQ(cdrom.product, "DIR-AZO V1.1 /B5");
    EXPECT_TRUE(cdrom.onUsb);
    EXPECT_TRUE(cdrom.cdrom);
    EXPECT_TRUE(cdrom.removable);
    EXPECT_EQ(cdrom.maxTransfer, 120u * 1024);

    const auto& box = devices[2];
    EXPECT_EQ(box.path, sysfs.Dev() + "/sg10");
    EXPECT_EQ(box.vendor, "Veltrane");
    EXPECT_EQ(box.product, "K210 Gang Writer");
    EXPECT_TRUE(box.onUsb);
    EXPECT_FALSE(box.cdrom);
    EXPECT_EQ(box.maxTransfer, 0u); // no max_hw_sectors_kb: not reported
    EXPECT_EQ(box.openError, 0) << box.errorText;

    // Only the USB devices were opened (read-write); the machine's own disk is not a box.
    EXPECT_EQ(opener.opened, (std::set<std::string>{sysfs.Dev() + "/sg10", sysfs.Dev() + "/sg2"}));
}

TEST(SgScsiBus, KeepsQueryAndOpenErrorsWithTheirErrnoAndGoesOn) {
    FakeSysfs sysfs;
    const fs::path box = sysfs.Add(kBox);
    const fs::path cdrom = sysfs.Add(kCdRom);
    sysfs.Add(kSystemDisk);
    // A device whose link leads nowhere.
    fs::create_directories(fs::path(sysfs.Sys()) / "class/scsi_generic/sg7");
    fs::create_symlink("../../../devices/gone", fs::path(sysfs.Sys()) / "class/scsi_generic/sg7/device");

    InjectFileFault((cdrom / "model").string(), FileFault::Read);
    InjectFileFault((box / "block/sdc/queue/max_hw_sectors_kb").string(), FileFault::Read);
    FakeSysfs::Put(box / "block/sdc/queue/max_hw_sectors_kb", "512\n");
    Opener opener;
    opener.refuse = sysfs.Dev() + "/sg10";
    SgScsiBus bus(sysfs.Sys(), sysfs.Dev(), opener.Make());
    const auto devices = bus.Enumerate();
    ClearFileFaults();
    ASSERT_EQ(devices.size(), 4u);

    EXPECT_EQ(devices[0].openError, 0);
    EXPECT_EQ(devices[1].openError, EIO); // sg2: model unreadable
    EXPECT_NE(devices[1].errorText.find((cdrom / "model").string()), std::string::npos)
        << devices[1].errorText;
    EXPECT_EQ(devices[1].vendor, "veltRane");
    // An unreadable string is told apart from a drive that could not be queried at all.
    EXPECT_TRUE(devices[1].identityUnread);
    EXPECT_FALSE(devices[2].identityUnread);
    EXPECT_FALSE(devices[3].identityUnread);
    EXPECT_EQ(devices[2].path, sysfs.Dev() + "/sg7");
    EXPECT_EQ(devices[2].openError, ENOENT);
    EXPECT_NE(devices[2].errorText.find("sg7/device"), std::string::npos) << devices[2].errorText;
    // sg10: the first error is kept (the unreadable limit), the refused open comes after it.
    EXPECT_EQ(devices[3].openError, EIO);
    EXPECT_NE(devices[3].errorText.find("max_hw_sectors_kb"), std::string::npos) << devices[3].errorText;
}

TEST(SgScsiBus, RefusedPermissionShowsAtEnumerationAndOpenWithTheRulesHint) {
    FakeSysfs sysfs;
    sysfs.Add(kBox);
    Opener opener;
    opener.refuse = sysfs.Dev() + "/sg10";
    SgScsiBus bus(sysfs.Sys(), sysfs.Dev(), opener.Make());
    const auto devices = bus.Enumerate();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].openError, EACCES);
    EXPECT_NE(devices[0].errorText.find(UdevRulesPath()), std::string::npos) << devices[0].errorText;

    std::string error;
    EXPECT_FALSE(bus.Open(devices[0], &error));
    EXPECT_EQ(error, DeviceOpenErrorText(sysfs.Dev() + "/sg10", EACCES));
}

TEST(SgScsiBus, OpensOnlySgNodes) {
    FakeSysfs sysfs;
    sysfs.Add(kBox);
    SgScsiBus bus(sysfs.Sys(), sysfs.Dev());
    const auto devices = bus.Enumerate();
    ASSERT_EQ(devices.size(), 1u);
    std::string error;
    // The fake node is a plain file: SG_IO would be an unknown ioctl to it.
    EXPECT_FALSE(bus.Open(devices[0], &error));
    EXPECT_NE(error.find("sg10 is not a SCSI generic device"), std::string::npos) << error;

    ScsiDeviceInfo missing;
    missing.path = sysfs.Dev() + "/sg99";
    EXPECT_FALSE(bus.Open(missing, &error));
    EXPECT_EQ(error, "cannot open " + missing.path + " read-write: No such file or directory");
}

TEST(SgScsiBus, NoScsiGenericDriverMeansNoDevices) {
    testsupport::TempDir empty;
    SgScsiBus bus(empty / "sys", empty / "dev");
    EXPECT_TRUE(bus.Enumerate().empty());
}

} // namespace
