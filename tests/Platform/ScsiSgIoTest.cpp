// The SG_IO request without a device: the header built for a command block, what a returned
// header means, the checks every disk road makes first, and the permission hint.
#include "Platform/Scsi/DeviceAccess.h"
#include "Platform/Scsi/ScsiRequestCheck.h"
#include "Platform/Scsi/SgIo.h"
#include "Platform/Scsi/SgScsiDevice.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>

using namespace platform;

namespace {

// The ten bytes not given are zero. Headers point into this array instead of copying it, and its
// first two bytes return in the error texts as 0x06/0x22.
constexpr std::array<uint8_t, 16> kBlock = {0x06, 0x22, 0x00, 0x01, 0x02, 0x03};

TEST(SgIoHeader, CarriesBlockDataDirectionSenseAndTimeOut) {
    std::vector<uint8_t> data(512);
    std::array<uint8_t, 32> sense{};
    // The header holds pointers to the block, data and sense buffers, so these must outlive its
    // use.
    const auto in = BuildSgIoHeader(kBlock, ScsiDirection::In, data, 100, sense);
    EXPECT_EQ(in.interface_id, 'S');
    EXPECT_EQ(in.cmd_len, 16);
    EXPECT_EQ(in.cmdp, kBlock.data());
    EXPECT_EQ(in.dxfer_direction, SG_DXFER_FROM_DEV);
    EXPECT_EQ(in.dxferp, data.data());
    EXPECT_EQ(in.dxfer_len, 512u);
    EXPECT_EQ(in.mx_sb_len, 32);
    EXPECT_EQ(in.sbp, sense.data());
    // The time-out goes in as seconds and is stored as milliseconds: 100 becomes 100000.
    EXPECT_EQ(in.timeout, 100000u);
    EXPECT_EQ(in.iovec_count, 0);
    EXPECT_EQ(in.flags, 0u);

    EXPECT_EQ(BuildSgIoHeader(kBlock, ScsiDirection::Out, data, 1, sense).dxfer_direction, SG_DXFER_TO_DEV);

    // No data phase: without data whatever the direction (a zero-length command sends no data).
    for (const auto direction : {ScsiDirection::None, ScsiDirection::In, ScsiDirection::Out}) {
        // Empty data decides over the direction: even In and Out give SG_DXFER_NONE with a null
        // pointer.
        const auto none = BuildSgIoHeader(kBlock, direction, {}, 5, sense);
        EXPECT_EQ(none.dxfer_direction, SG_DXFER_NONE);
        EXPECT_EQ(none.dxferp, nullptr);
        EXPECT_EQ(none.dxfer_len, 0u);
    }
    // The header counts milliseconds in 32 bits.
    EXPECT_EQ(BuildSgIoHeader(kBlock, ScsiDirection::In, data, UINT32_MAX, sense).timeout, UINT_MAX);
    // The largest number of seconds that still fits: 4294967 * 1000 = 4294967000, below
    // 4294967295. One second more would wrap round to a very short time-out, hence the cap at
    // UINT_MAX checked above.
    EXPECT_EQ(BuildSgIoHeader(kBlock, ScsiDirection::In, data, 4294967, sense).timeout, 4294967000u);
}

// Builds a header as it looks after the ioctl. The sense pointer stays null, since
// ResultFromSgIoHeader gets the sense buffer as an argument of its own.
sg_io_hdr Returned(unsigned length, int resid, uint8_t status, uint16_t host, uint16_t driver,
                   uint8_t senseWritten) {
    sg_io_hdr header{};
    header.cmd_len = 16;
    // The block is needed because error texts quote its first bytes. The field isn't const, hence
    // the cast; nothing here writes through it.
    header.cmdp = const_cast<unsigned char*>(kBlock.data());
    header.dxfer_len = length;
    header.resid = resid;
    header.status = status;
    header.host_status = host;
    header.driver_status = driver;
    header.sb_len_wr = senseWritten;
    return header;
}

TEST(SgIoHeader, ReadsBackWhatTheDriverReported) {
    std::array<uint8_t, 32> sense{};
    for (size_t i = 0; i < sense.size(); ++i) {
        // The bytes run from 0x70 upwards, so a copied first byte can be told from a zeroed one.
        sense[i] = static_cast<uint8_t>(0x70 + i);
    }
    // The fields from ok to error are the result expected for the header; text is looked for in
    // the error of failed requests only.
    struct Case {
        const char* name;
        sg_io_hdr header;
        bool ok;
        uint8_t status;
        uint32_t moved;
        uint8_t senseLength;
        int error;
        const char* text;
    };
    // The bytes moved are the length less the residue, held between 0 and the length: 512 - 500 =
    // 12, 16 - 40 gives 0, and 16 + 3 gives 16. The sense length is held to the 32 bytes of the
    // buffer, so 60 becomes 32. A driver status of 0x08 passes, but 0x28 fails although it
    // contains that bit, and still hands over its status and 8 sense bytes. A failed request can
    // report moved bytes too, as the host error does with 16.
    const Case cases[] = {
        {"all moved", Returned(512, 0, 0, 0, 0, 0), true, 0, 512, 0, 0, ""},
        {"residue", Returned(512, 500, 0, 0, 0, 0), true, 0, 12, 0, 0, ""},
        {"residue past the length", Returned(16, 40, 0, 0, 0, 0), true, 0, 0, 0, 0, ""},
        {"negative residue", Returned(16, -3, 0, 0, 0, 0), true, 0, 16, 0, 0, ""},
        // Status and sense pass through; "sense follows" does not fail the request.
        {"check condition", Returned(16, 16, 0x02, 0, 0x08, 18), true, 0x02, 0, 18, 0, ""},
        {"sense longer than the buffer", Returned(16, 0, 0x02, 0, 0x08, 60), true, 0x02, 16, 32, 0, ""},
        {"busy", Returned(16, 16, 0x08, 0, 0, 0), true, 0x08, 0, 0, 0, ""},
        {"host error", Returned(16, 0, 0, 0x07, 0, 0), false, 0, 16, 0, EIO, "DID_ERROR"},
        {"time-out", Returned(16, 16, 0, 0x03, 0, 0), false, 0, 0, 0, ETIMEDOUT, "no answer within 100 s"},
        {"gone", Returned(16, 16, 0, 0x01, 0, 0), false, 0, 0, 0, ENODEV, "DID_NO_CONNECT"},
        {"unknown host status", Returned(16, 16, 0, 0x40, 0, 0), false, 0, 0, 0, EIO, "host status 0x40"},
        {"driver error", Returned(16, 16, 0, 0, 0x06, 0), false, 0, 0, 0, EIO, "driver status 0x06"},
        {"driver error with sense", Returned(16, 16, 0x02, 0, 0x28, 8), false, 0x02, 0, 8, EIO, "0x28"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The 100 is the time-out in seconds, which the time-out case expects to read in its text.
        const auto result = ResultFromSgIoHeader(c.header, sense, "/dev/sg3", 100);
        EXPECT_EQ(result.requestOk, c.ok);
        EXPECT_EQ(result.scsiStatus, c.status);
        EXPECT_EQ(result.bytesMoved, c.moved);
        EXPECT_EQ(result.senseLength, c.senseLength);
        // The buffer is filled in each case, so a zero here shows that sense is not copied when
        // the driver wrote none.
        EXPECT_EQ(result.sense[0], c.senseLength != 0 ? 0x70 : 0);
        EXPECT_EQ(result.systemError, c.error);
        if (c.ok) {
            EXPECT_EQ(result.errorText, "");
        } else {
            EXPECT_NE(result.errorText.find(c.text), std::string::npos) << result.errorText;
            EXPECT_NE(result.errorText.find("0x06/0x22 to /dev/sg3"), std::string::npos) << result.errorText;
        }
    }
}

TEST(ScsiRequestCheck, RefusesDataWithoutDirectionAndTransfersOverTheLimit) {
    ScsiDeviceInfo device;
    device.path = "/dev/sg4";
    device.maxTransfer = 0x20000;
    ScsiResult result;
    // The limit itself is allowed: 0x20000 is 131072 bytes, and the first size refused is 131073.
    EXPECT_TRUE(CheckScsiRequest(device, ScsiDirection::Out, 0x20000, result));
    EXPECT_TRUE(CheckScsiRequest(device, ScsiDirection::None, 0, result));
    // A direction without data is accepted, in step with BuildSgIoHeader, which then sets no data
    // phase.
    EXPECT_TRUE(CheckScsiRequest(device, ScsiDirection::In, 0, result));

    // ASSERT, because the checks that follow read what the refusal wrote into result.
    ASSERT_FALSE(CheckScsiRequest(device, ScsiDirection::Out, 0x20001, result));
    EXPECT_FALSE(result.requestOk);
    EXPECT_EQ(result.systemError, EINVAL);
    EXPECT_EQ(result.bytesMoved, 0u);
    EXPECT_EQ(result.errorText,
              "refused for /dev/sg4: a transfer of 131073 bytes is longer than the 131072 bytes "
              "the device takes in one transfer");

    // Four bytes are far below the limit, so the missing direction alone causes this refusal.
    ASSERT_FALSE(CheckScsiRequest(device, ScsiDirection::None, 4, result));
    EXPECT_NE(result.errorText.find("without a data phase was given 4 data bytes"), std::string::npos);

    device.maxTransfer = 0; // not reported: no limit of ours
    EXPECT_TRUE(CheckScsiRequest(device, ScsiDirection::In, 0x1000000, result));
}

// The rules file named is the one udev reads for the install the program runs from.
TEST(DeviceAccess, TheRulesFileIsWhereUdevReadsItForThisInstall) {
    // In the expected place, path is where the rules file belongs and copyFrom is where to fetch
    // it; copyFrom is empty when the file is already there.
    struct Case {
        const char* module;
        bool installed; // the install put its rules file under its prefix
        UdevRulesPlace expected;
    };
    const std::string etc = "/etc/udev/rules.d/70-flashpress.rules";
    // Installs under /usr/lib and /lib use the rules file beside them. With another prefix, such
    // as /usr/local or a staging root, the file is there but has to be copied to /etc. Without an
    // installed file, or when run from a build folder, the source is the one in packaging. The
    // build row has installed set to true, so its result must come from the module path.
    const std::vector<Case> cases = {
        {"/usr/lib/flashpress", true, {"/usr/lib/udev/rules.d/70-flashpress.rules", ""}},
        {"/lib/flashpress/", true, {"/lib/udev/rules.d/70-flashpress.rules", ""}},
        {"/usr/local/lib/flashpress", true, {etc, "/usr/local/lib/udev/rules.d/70-flashpress.rules"}},
        {"/tmp/root/usr/lib/flashpress", true, {etc, "/tmp/root/usr/lib/udev/rules.d/70-flashpress.rules"}},
        {"/usr/lib/flashpress", false, {etc, "packaging/udev/70-flashpress.rules"}},
        {"/work/build/ExeProject/Quadrix", true, {etc, "packaging/udev/70-flashpress.rules"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        // The callback answers whether a file exists, so the outcome doesn't depend on what is
        // installed on the test machine.
        const UdevRulesPlace place =
            UdevRulesPlaceFor(c.module, [&](const std::string&) { return c.installed; });
        EXPECT_EQ(place.path, c.expected.path);
        EXPECT_EQ(place.copyFrom, c.expected.copyFrom);
    }
}

TEST(DeviceAccess, PermissionErrorNamesTheRulesFileAndTheFix) {
    const std::string denied = DeviceOpenErrorText("/dev/sg5", EACCES);
    // rfind with position 0 can match only at the start, so this is a test for a prefix.
    EXPECT_EQ(denied.rfind("cannot open /dev/sg5 read-write: Permission denied", 0), 0u) << denied;
    EXPECT_NE(denied.find(UdevRulesPath()), std::string::npos) << denied;
    EXPECT_NE(std::string(UdevRulesPath()).find("70-flashpress.rules"), std::string::npos);
    EXPECT_NE(denied.find("udevadm control --reload-rules && udevadm trigger"), std::string::npos) << denied;
    EXPECT_NE(denied.find("replug"), std::string::npos) << denied;
    // EPERM brings the same hint as EACCES.
    EXPECT_NE(DeviceOpenErrorText("/dev/sg5", EPERM).find(UdevRulesPath()), std::string::npos);

    const std::string missing = DeviceOpenErrorText("/dev/sg5", ENOENT);
    // Compared as a whole: for a missing node the text must end after the system's message,
    // without the permission hint.
    EXPECT_EQ(missing, "cannot open /dev/sg5 read-write: No such file or directory");
}

} // namespace

namespace {

// A descriptor that is no sg node: the request checks come first, then the ioctl fails with the
// system text.
TEST(SgScsiDevice, FailedIoctlGivesTheSystemTextAndChecksComeFirst) {
    testsupport::TempDir temp;
    const std::string path = temp.Write("sg9", "");
    ScsiDeviceInfo info;
    info.path = path;
    info.maxTransfer = 4096;
    // Opened read-write on a plain file, so the open itself is no obstacle and the failure comes
    // from the ioctl.
    SgScsiDevice device(::open(path.c_str(), O_RDWR | O_CLOEXEC), info);
    EXPECT_EQ(device.Info().path, path);

    std::vector<uint8_t> data(16);
    // 16 bytes are within the limit of 4096, so the request reaches the ioctl, which a plain file
    // doesn't know: ENOTTY.
    const auto failed = device.Execute(kBlock, ScsiDirection::In, data, 10);
    EXPECT_FALSE(failed.requestOk);
    EXPECT_EQ(failed.systemError, ENOTTY);
    EXPECT_EQ(failed.errorText, "SG_IO on " + path + " failed: " + std::strerror(ENOTTY));

    // One byte over the limit. EINVAL instead of ENOTTY shows that the request was stopped before
    // the ioctl.
    std::vector<uint8_t> image(4097);
    const auto refused = device.Execute(kBlock, ScsiDirection::Out, image, 10);
    EXPECT_EQ(refused.systemError, EINVAL);
    EXPECT_NE(refused.errorText.find("4097"), std::string::npos);
}

} // namespace
