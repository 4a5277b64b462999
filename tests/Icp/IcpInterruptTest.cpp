// Stopping a console run from another process: the shared stop byte and the interrupt key, each
// heard within two polls while the interrupt option is on, and neither heard otherwise.
#include "IcpFlowTestSupport.h"
#include "IcpPageTestSupport.h"

#include "Links/CShareMemory.h"
#include "Platform/FileFault.h"
#include "Platform/HelperProcess.h"
#include "Platform/PrivateProfile.h"
#include "Platform/StopSource.h"
#include "Platform/SharedMemory.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <future>
#include <thread>

using icptest::IcpPageTest;

namespace {

constexpr auto kTwoPolls = std::chrono::milliseconds(2500);

bool BecomesTrue(const std::function<bool()>& condition, std::chrono::milliseconds within) {
    const auto end = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

// The links helper run to its end: its output lines.
std::vector<std::string> RunLinksHelper(const std::vector<std::string>& arguments) {
    testsupport::HelperProcess helper(FLASHPRESS_LINKS_HELPER, arguments);
    helper.CloseInput();
    std::vector<std::string> lines;
    while (auto line = helper.ReadLine()) {
        lines.push_back(*line);
    }
    helper.Wait();
    return lines;
}

std::vector<std::string> StopArgs() {
    return {"stop", kFlashpressSharedMemoryName, "30"};
}

class IcpInterruptTest : public IcpPageTest {
protected:
    IcpInterruptTest() {
        g_GlobalSetting.EnableInterrupt = 1;
        env.UseConsole();
    }
    int FileKey() const {
        return static_cast<int>(
            GetPrivateProfileIntA("Interrupt", "IsInterrupt", 9, g_GlobalSetting.InterruptIniPath.c_str()));
    }
};

} // namespace

TEST_F(IcpInterruptTest, SharedStopByteFromAnotherProcess) {
    auto page = MakePage(0);
    page->StartPollers();
    const auto output = RunLinksHelper(StopArgs());
    ASSERT_FALSE(output.empty());
    EXPECT_EQ(output.back(), "stopped");
    EXPECT_TRUE(BecomesTrue([&] { return page->CheckExternalInterrupt(); }, kTwoPolls));
    const auto lines = env.StatusLines();
    EXPECT_TRUE(std::find(lines.begin(), lines.end(), "Error: Exist external interrupt") != lines.end());
    // The heard byte became the process's stop request.
    EXPECT_TRUE(platform::StopSource::Process().Requested());
    EXPECT_EQ(platform::StopSource::Process().Cause(), platform::StopCause::OutsideFlag);
    platform::StopSource::Process().Clear();
    // The option off: the byte is there and means nothing.
    g_GlobalSetting.EnableInterrupt = 0;
    EXPECT_FALSE(CDialogWriterForK210Tessaron::IsExternalInterrupt());
    page->StopAll();
    EXPECT_FALSE(page->IsPollerRunning());
}

// The block's name is one for all users: when another user holds it, the run says so once
// rather than let the stop byte silently do nothing.
TEST_F(IcpInterruptTest, AnotherUsersBlockOfTheNameIsAWarning) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can make a block that another user owns";
    }
    const std::string object = "/dev/shm" + platform::SharedMemory::ObjectName(kFlashpressSharedMemoryName);
    const int fd = ::open(object.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << object;
    ASSERT_EQ(::fchown(fd, 54321, 54321), 0);
    ASSERT_EQ(::ftruncate(fd, 4096), 0);
    ::close(fd);
    auto page = MakePage(0);
    page->StartPollers();
    const auto warned = [&] {
        const auto lines = env.ConsoleLines();
        return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.rfind("Warning: outside interruption through shared memory is not available: ", 0) == 0 &&
                   line.find("belongs to uid 54321") != std::string::npos;
        });
    };
    EXPECT_TRUE(BecomesTrue([&] { return warned() == 1; }, std::chrono::milliseconds(5000)));
    page->StopAll();
    EXPECT_EQ(warned(), 1);
    ::unlink(object.c_str());
}

TEST_F(IcpInterruptTest, InterruptKeyWrittenBesideTheProgram) {
    auto page = MakePage(0);
    page->StartPollers();
    // The poller resets the key first; the outside script writes it afterwards.
    ASSERT_TRUE(BecomesTrue([&] { return FileKey() == 0; }, kTwoPolls));
    EXPECT_FALSE(CDialogWriterForK210Tessaron::IsExternalInterrupt());
    WritePrivateProfileStringA("Interrupt", "IsInterrupt", "1", g_GlobalSetting.InterruptIniPath.c_str());
    EXPECT_TRUE(BecomesTrue([] { return CDialogWriterForK210Tessaron::IsExternalInterrupt(); }, kTwoPolls));
    page->StopAll();
    // StopAll puts the key back for the next run.
    EXPECT_EQ(FileKey(), 0);
}

TEST_F(IcpInterruptTest, ByteSetBeforeThePollerStartedIsNotHeard) {
    testsupport::HelperProcess creator(FLASHPRESS_LINKS_HELPER, {"create", kFlashpressSharedMemoryName});
    ASSERT_EQ(creator.ReadLine(), "create=0");
    const auto output = RunLinksHelper(StopArgs());
    ASSERT_FALSE(output.empty());
    ASSERT_EQ(output.back(), "stopped");
    auto page = MakePage(0);
    page->StartPollers();
    // The poller clears the block before its first poll; a poller that heard the old byte has
    // said so by then, or never clears it.
    const std::string object = "/dev/shm" + platform::SharedMemory::ObjectName(kFlashpressSharedMemoryName);
    const auto cleared = [&] {
        const int fd = ::open(object.c_str(), O_RDONLY | O_CLOEXEC);
        BYTE byte = 1;
        const bool read = fd >= 0 && ::pread(fd, &byte, 1, offsetof(CShareMemory::Block, Data)) == 1;
        if (fd >= 0) {
            ::close(fd);
        }
        return read && byte == 0;
    };
    ASSERT_TRUE(BecomesTrue([&] { return cleared() || CDialogWriterForK210Tessaron::IsExternalInterrupt(); },
                            std::chrono::seconds(20)));
    EXPECT_FALSE(CDialogWriterForK210Tessaron::IsExternalInterrupt());
    page->StopAll();
    creator.CloseInput();
}

TEST_F(IcpInterruptTest, UnwritableKeyIsStillRead) {
    // The program folder of an installed program: the reset fails, and the key there is read as
    // it stands (a key that is already set stops the run).
    const std::string& path = g_GlobalSetting.InterruptIniPath;
    ASSERT_TRUE(WritePrivateProfileStringA("Interrupt", "IsInterrupt", "1", path.c_str()));
    platform::InjectFileFault(path, platform::FileFault::Create);
    auto page = MakePage(0);
    page->StartPollers();
    EXPECT_TRUE(BecomesTrue([] { return CDialogWriterForK210Tessaron::IsExternalInterrupt(); }, kTwoPolls));
    EXPECT_EQ(FileKey(), 1);
    EXPECT_TRUE(page->IsPollerRunning());
    page->StopAll();
    platform::ClearFileFaults();
}

namespace {

class IcpRunInterruptTest : public icptest::IcpFlowTest {};

} // namespace

TEST_F(IcpRunInterruptTest, RunningProgramAndVerifyStopsOnEitherOutsideSignal) {
    struct Case {
        const char* name;
        bool sharedByte; // else the interrupt key
    };
    const std::vector<Case> cases = {{"shared stop byte", true}, {"interrupt key", false}};
    const icptest::Bytes aprom = icptest::Pattern(0xC000, 3);
    // Pauses kept: every HID report of the box takes its time, so a run outlasts a poll.
    platform::SetProtocolPauseHook({});
    g_GlobalSetting.EnableInterrupt = 1;
    int folder = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Simulate("[Simulation]\nKeepPauses=1\n" + OnlineBox("hid", "HidOutputLength=129\nHidInputLength=129\n"), "",
                 "sim" + std::to_string(folder++));
        UseFile(Object("slow.obj", {aprom}, {0xFF, 0xFF, 0xFF, 0xFF}));
        Options(0, 1, 1);
        // The case before left its flag and stop request behind: this run starts anew.
        g_InterruptRecord.StopByte = 0;
        g_InterruptRecord.FileInterrupt = 0;
        platform::StopSource::Process().Clear();
        auto page = MakePage(0);
        page->StartPollers();
        auto run = std::async(std::launch::async, [&] { return page->ConsoleProcess(1); });
        // The first piece is on the chip: the run is under way.
        ASSERT_TRUE(BecomesTrue(
            [&] {
                const auto chip = icptest::ReadBytes(env.SimFile("ICP", "aprom.bin"));
                return chip.size() > 0x10 && chip[0] != 0xFF;
            },
            std::chrono::milliseconds(10000)));
        if (c.sharedByte) {
            const auto output = RunLinksHelper(StopArgs());
            ASSERT_FALSE(output.empty());
        } else {
            WritePrivateProfileStringA("Interrupt", "IsInterrupt", "1", g_GlobalSetting.InterruptIniPath.c_str());
        }
        EXPECT_EQ(run.get(), 0);
        EXPECT_EQ(LastStatus(), "Error: Exist external interrupt");
        const auto chip = icptest::ReadBytes(env.SimFile("ICP", "aprom.bin"));
        ASSERT_EQ(chip.size(), 0x10000u);
        EXPECT_EQ(icptest::Bytes(chip.begin() + 0x8000, chip.begin() + 0xC000), icptest::Bytes(0x4000, 0xFF))
            << "the last piece was never written";
        page->StopAll();
    }
}
