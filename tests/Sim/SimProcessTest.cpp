// One simulation folder used by this process and by helper processes: they see one box (flash,
// blobs, fault counts, the log); one process at a time has it open, and the box lock keeps the
// commands of each apart.
#include "OpenWhenFree.h"
#include "Platform/DeviceOwnerLock.h"
#include "Platform/HelperProcess.h"
#include "Platform/ScopedEnvironment.h"
#include "Sim/CommandLog.h"
#include "Sim/DeviceBus.h"
#include "SimTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <future>
#include <thread>
#include <utility>
#include <vector>

using namespace simtest;
using namespace std::chrono_literals;
using testsupport::HelperProcess;
using testsupport::RunHelper;
using testsupport::ScopedEnvironment;

namespace {

constexpr const char* kBox = "[Box]\nKind=testdisk\nFlash1Size=64K\nFault=22#2 busy\n";

class SimProcessTest : public ::testing::Test {
protected:
    SimProcessTest() : m_folder(kBox) { m_env.Set(sim::kSimulationVariable, m_folder.Path()); }

    SimFolder m_folder;
    ScopedEnvironment m_env;
};

// One box, one process: while this process has the box open another is refused before it sends
// anything; once it lets go, each process sees what the other left (flash, fault counts, log).
TEST_F(SimProcessTest, AnotherProcessSeesTheSameBox) {
    auto bus = m_folder.Bus();
    {
        auto device = OpenOnly(*bus);
        ASSERT_TRUE(device);
        Write(*device, 0x33, {0x01, 0x02, 0x03}, 0x100);
        int exitCode = 0;
        EXPECT_EQ(RunHelper({"send", "0x30", "0x100", "in", "3"}, &exitCode),
                  std::vector<std::string>{"failed " + platform::DeviceBusyText(m_folder / "state/Box/owner.lock") +
                                           " (open in pid " + std::to_string(::getpid()) + " (test_sim))"});
        EXPECT_EQ(exitCode, 2);
        // The fault counts are the box's: the helper's identity command below is its second.
        EXPECT_EQ(Read(*device, 0x22, 16).result.scsiStatus, 0);
    }
    EXPECT_EQ(sim::CommandLog::Read(m_folder.Path()).size(), 2u);

    EXPECT_EQ(RunHelper({"send", "0x30", "0x100", "in", "3"}), std::vector<std::string>{"ok 0 3 01 02 03"});
    EXPECT_EQ(RunHelper({"send", "0x33", "0x200", "out", "AABBCC"}), std::vector<std::string>{"ok 0 3"});
    EXPECT_EQ(RunHelper({"send", "0x22", "0", "in", "16"}), std::vector<std::string>{"ok 8 0"});
    auto device = OpenOnly(*bus);
    ASSERT_TRUE(device);
    EXPECT_EQ(Read(*device, 0x30, 3, 0x200).data, (std::vector<uint8_t>{0xAA, 0xBB, 0xCC}));

    const auto logged = sim::CommandLog::Read(m_folder.Path());
    ASSERT_EQ(logged.size(), 6u);
    EXPECT_EQ(logged[2].direction, "in");
    EXPECT_EQ(logged[2].block[1], 0x30);
    EXPECT_EQ(logged[4].fault, "busy");
}

TEST_F(SimProcessTest, CommandsWaitWhileAnotherProcessHoldsTheBox) {
    auto bus = m_folder.Bus();
    auto device = OpenOnly(*bus); // makes the state folder the helper locks
    ASSERT_TRUE(device);
    HelperProcess holder({"lock", "Box"});
    ASSERT_EQ(holder.ReadLine(), "locked");

    auto pending = std::async(std::launch::async, [&] { return Read(*device, 0x30, 4).result; });
    EXPECT_EQ(pending.wait_for(300ms), std::future_status::timeout);
    holder.CloseInput();
    ASSERT_EQ(pending.wait_for(20s), std::future_status::ready);
    const auto result = pending.get();
    EXPECT_TRUE(result.requestOk) << result.errorText;
    EXPECT_EQ(holder.Wait(), 0);
}

// The box's lock of a process that dies holding it is let go: the next command goes on at once,
// with the state the dead holder left.
TEST_F(SimProcessTest, AHolderThatDiesLetsGoOfTheBox) {
    auto bus = m_folder.Bus();
    auto device = OpenOnly(*bus);
    ASSERT_TRUE(device);
    ASSERT_TRUE(Write(*device, 0x33, {0x5A, 0xA5}, 0x40).result.requestOk);
    HelperProcess holder({"lock", "Box"});
    ASSERT_EQ(holder.ReadLine(), "locked");
    holder.Kill(SIGKILL);
    holder.Wait();

    const auto start = std::chrono::steady_clock::now();
    const auto result = Read(*device, 0x30, 2, 0x40);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << "no wait for a dead holder";
    ASSERT_TRUE(result.result.requestOk) << result.result.errorText;
    EXPECT_EQ(result.data, (std::vector<uint8_t>{0x5A, 0xA5}));
}

// A process that keeps a box's state (stopped in the middle of a command, or another user who
// opened the control file) stalls no one for long: a box another process has open is refused
// through its owner lock at once, without waiting for the state; a box no one has open waits at
// most StateWait for its state, and then fails with an error naming the box.
TEST_F(SimProcessTest, AHeldStateIsWaitedForOnlySoLong) {
    // The wait is long beside the refusal's bound, so a loaded machine's slow refusal is not
    // taken for a wait.
    SimFolder folder("[Simulation]\nStateWait=2000\n[Box]\nKind=testdisk\nFlash1Size=64K\n");
    m_env.Set(sim::kSimulationVariable, folder.Path());
    auto bus = folder.Bus();
    const auto listed = bus->Enumerate();
    ASSERT_EQ(listed.size(), 1u);
    HelperProcess opener({"hold"});
    ASSERT_EQ(opener.ReadLine(), "opened");
    HelperProcess locker({"lock", "Box"});
    ASSERT_EQ(locker.ReadLine(), "locked");
    const auto elapsed = [](auto start) { return std::chrono::steady_clock::now() - start; };

    auto start = std::chrono::steady_clock::now();
    std::string error;
    EXPECT_FALSE(bus->Open(listed[0], &error));
    EXPECT_EQ(error, platform::DeviceBusyText(folder / "state/Box/owner.lock"));
    EXPECT_LT(elapsed(start), 1000ms) << "the owner lock is asked before the state";

    opener.CloseInput();
    EXPECT_EQ(opener.Wait(), 0);
    start = std::chrono::steady_clock::now();
    EXPECT_FALSE(bus->Open(listed[0], &error));
    EXPECT_GE(elapsed(start), 2000ms);
    EXPECT_LT(elapsed(start), 12s);
    EXPECT_EQ(error.rfind("simulated box Box: its state (" + (folder / "state/Box/control") +
                              ") was held by another process for 2000 ms; giving up",
                          0),
              0u)
        << error;

    locker.CloseInput();
    EXPECT_EQ(locker.Wait(), 0);
    EXPECT_TRUE(OpenOnly(*bus));
}

// Writers at once, each opening the box for every write. Processes take turns through the owner
// lock; inside this process host objects of their own (as the program and the driver it loads
// each have one) share that lock and write at the same time, so only the box's state lock keeps
// their commands apart. The box keeps every write of every one, and counts each.
TEST_F(SimProcessTest, ConcurrentWritersLoseNothing) {
    constexpr int kCount = 150;
    HelperProcess first({"burst", "0x0000", std::to_string(kCount), "0x11"});
    HelperProcess second({"burst", "0x4000", std::to_string(kCount), "0x22"});
    const auto writeAll = [this](uint32_t start, uint8_t byte) {
        auto bus = m_folder.Bus();
        for (int i = 0; i < kCount; ++i) {
            std::string error;
            const auto device = OpenWhenFree(*bus, error);
            ASSERT_TRUE(device) << error;
            ASSERT_TRUE(Write(*device, 0x33, std::vector<uint8_t>(16, byte), start + 16 * i).result.requestOk);
        }
    };
    constexpr std::pair<uint32_t, uint8_t> kOwnWriters[] = {{0x8000, 0x33}, {0xA000, 0x44}, {0xC000, 0x55}};
    std::vector<std::thread> writers;
    for (const auto& [start, byte] : kOwnWriters) {
        writers.emplace_back(writeAll, start, byte);
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    EXPECT_EQ(first.ReadLine(), "done " + std::to_string(kCount));
    EXPECT_EQ(second.ReadLine(), "done " + std::to_string(kCount));
    EXPECT_EQ(first.Wait(), 0);
    EXPECT_EQ(second.Wait(), 0);

    const auto image = testsupport::ReadAll(m_folder / "state/Box/flash1.bin");
    ASSERT_EQ(image.size(), 64u * 1024);
    std::vector<std::pair<uint32_t, uint8_t>> written = {{0x0000, 0x11}, {0x4000, 0x22}};
    written.insert(written.end(), std::begin(kOwnWriters), std::end(kOwnWriters));
    for (const auto& [start, byte] : written) {
        EXPECT_EQ(image.substr(start, 16 * kCount), std::string(16 * kCount, static_cast<char>(byte)))
            << start;
        EXPECT_EQ(static_cast<uint8_t>(image[start + 16 * kCount]), 0xFF) << start;
    }
    const auto logged = sim::CommandLog::Read(m_folder.Path());
    EXPECT_EQ(logged.size(), written.size() * kCount);
    const auto status = m_folder.Bus()->Host().Find("Box")->Status();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->received, written.size() * kCount);
}

} // namespace
