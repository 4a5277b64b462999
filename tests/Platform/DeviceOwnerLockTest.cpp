// One box, one process: the lock a process takes on a box it opens keeps every other process out
// until the last holder in this process lets go, whatever else of this process opens and closes
// the same file meanwhile (a backend's own descriptor of the node).
#include "Platform/DeviceOwnerLock.h"
#include "Platform/HelperProcess.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using platform::DeviceBusyText;
using platform::DeviceOwnerLock;
using testsupport::HelperProcess;
using testsupport::RunHelper;

namespace {

std::shared_ptr<DeviceOwnerLock> Acquire(const std::string& path, bool& busy, std::string& error) {
    return DeviceOwnerLock::Acquire(path, false, busy, error);
}

TEST(DeviceOwnerLock, OtherProcessesStayOutUntilTheLastHolderLetsGo) {
    testsupport::TempDir dir;
    const std::string path = dir.Write("box.lock", "");
    // The one who holds it is named: this process, which has it open.
    const std::vector<std::string> refused{"busy Already other process access: " + path +
                                           " is held by another process (open in pid " +
                                           std::to_string(::getpid()) + " (test_platform))"};
    bool busy = false;
    std::string error;
    auto first = Acquire(path, busy, error);
    ASSERT_TRUE(first) << error;
    auto second = Acquire(path, busy, error);
    EXPECT_EQ(second, first);

    ::close(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_EQ(RunHelper({"devlock", path}), refused);
    first.reset();
    EXPECT_EQ(RunHelper({"devlock", path}), refused);
    second.reset();
    EXPECT_EQ(RunHelper({"devlock", path}), std::vector<std::string>{"held"});
}

TEST(DeviceOwnerLock, AHeldBoxIsBusyAndAMissingOneIsNot) {
    testsupport::TempDir dir;
    const std::string path = dir.Write("box.lock", "");
    {
        HelperProcess holder({"devlock", path});
        ASSERT_EQ(holder.ReadLine(), "held");
        bool busy = false;
        std::string error;
        EXPECT_FALSE(Acquire(path, busy, error));
        EXPECT_TRUE(busy);
        EXPECT_EQ(error, DeviceBusyText(path));
        EXPECT_TRUE(platform::IsDeviceBusyText(error));
    }
    const std::string missing = dir / "none.lock";
    bool busy = true;
    std::string error;
    EXPECT_FALSE(Acquire(missing, busy, error));
    EXPECT_FALSE(busy);
    EXPECT_NE(error.find(missing), std::string::npos) << error;
    EXPECT_FALSE(platform::IsDeviceBusyText(error));
    // Once the holder has ended, the box is this process's.
    EXPECT_TRUE(Acquire(path, busy, error)) << error;
}

} // namespace
