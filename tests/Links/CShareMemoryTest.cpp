#include "Links/CShareMemory.h"

#include "Links/CManageThread.h"
#include "Platform/HelperProcess.h"
#include "Links/StopFlagPoller.h"
#include "Platform/ScopedEnvironment.h"
#include "Platform/SharedMemory.h"
#include "Platform/Sleep.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using testsupport::HelperProcess;

namespace {

const char* const kName = kFlashpressSharedMemoryName;

template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds timeout = 10000ms) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Every test gets shared-memory names of its own, and retry waits that are counted, not slept:
// the program's own waits (no box is involved), which a simulation never skips.
class CShareMemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_environment.Set("FLASHPRESS_RUNTIME_DIR", m_dir.Path().string());
        m_previousSleep =
            platform::SetProgramWaitHook([this](DWORD milliseconds) { m_pauses.push_back(milliseconds); });
    }
    void TearDown() override { platform::SetProgramWaitHook(m_previousSleep); }

    testsupport::TempDir m_dir;
    testsupport::ScopedEnvironment m_environment;
    platform::SleepHook m_previousSleep;
    std::vector<DWORD> m_pauses;
};

} // namespace

TEST_F(CShareMemoryTest, ANewObjectIsClosedAndShowsNoData) {
    CShareMemory block;
    EXPECT_FALSE(block.IsReady());
    EXPECT_EQ(block.GetState(), CShareMemory::Closed);
    EXPECT_EQ(block.GetData(), nullptr);
    EXPECT_EQ(block.GetDataSize(), 0);
    EXPECT_EQ(block.Close(), 0);
}

TEST_F(CShareMemoryTest, CreateLaysOutTheBlockOtherProcessesExpect) {
    CShareMemory block;
    std::string error;
    ASSERT_EQ(block.Create(kName, error), 0) << error;
    EXPECT_TRUE(block.IsReady());
    EXPECT_EQ(block.GetState(), CShareMemory::Created);
    EXPECT_EQ(block.GetDataSize(), 256);

    // What an outside program sees under the object name.
    platform::SharedMemory raw;
    ASSERT_EQ(raw.Open("Global\\FlashpressSharedMemory", 273), platform::SharedMemory::OpenResult::Opened);
    ASSERT_EQ(raw.Size(), 273u);
    const uint8_t* bytes = raw.Data();
    EXPECT_EQ(std::memcmp(bytes, "sharedmemory", 12), 0);
    EXPECT_EQ(bytes[12], 0);
    EXPECT_EQ(bytes[13], 0x00);
    EXPECT_EQ(bytes[14], 0x01); // 256, least significant byte first
    EXPECT_EQ(bytes[15], 0x00);
    EXPECT_EQ(bytes[16], 0x00);
    for (size_t i = 17; i < 273; ++i) {
        ASSERT_EQ(bytes[i], 0) << i;
    }
    block.GetData()[0] = 1;
    EXPECT_EQ(bytes[17], 1);
}

TEST_F(CShareMemoryTest, WithoutANameNothingIsTried) {
    CShareMemory block;
    std::string error;
    EXPECT_EQ(block.Create(nullptr, error), 1);
    EXPECT_EQ(block.Create("", error), 1);
    EXPECT_EQ(block.Open(nullptr, error), 1);
    EXPECT_EQ(block.Open("", error), 1);
    EXPECT_FALSE(block.IsReady());
}

TEST_F(CShareMemoryTest, OpenRefusesWhatIsNotALiveBlock) {
    CShareMemory block;
    std::string error;

    EXPECT_EQ(block.Open(kName, error), 3) << "no block at all";
    EXPECT_NE(error.find("FlashpressSharedMemory"), std::string::npos) << error;

    {
        platform::SharedMemory foreign;
        ASSERT_EQ(foreign.Create(kName, 273), platform::SharedMemory::CreateResult::Created);
        std::memcpy(foreign.Data(), "sharedMemory", 12);
        EXPECT_EQ(block.Open(kName, error), 6) << "no signature";
        EXPECT_FALSE(block.IsReady());
        EXPECT_EQ(block.GetData(), nullptr);
    }
    {
        platform::SharedMemory shortObject;
        ASSERT_EQ(shortObject.Create(kName, 100), platform::SharedMemory::CreateResult::Created);
        std::memcpy(shortObject.Data(), "sharedmemory", 12);
        EXPECT_EQ(block.Open(kName, error), 5) << "too small to be the block";
        EXPECT_EQ(block.GetData(), nullptr);
    }
}

TEST_F(CShareMemoryTest, CreateTakesOverAndClearsABlockMadeBefore) {
    CShareMemory first;
    std::string error;
    ASSERT_EQ(first.Create(kName, error), 0);
    first.GetData()[0] = 1;
    first.GetData()[255] = 0x5A;

    CShareMemory second;
    ASSERT_EQ(second.Create(kName, error), 0);
    EXPECT_EQ(first.GetData()[0], 0);
    EXPECT_EQ(first.GetData()[255], 0);
}

TEST_F(CShareMemoryTest, TheCreatorRemovesTheNameAndAnOpenerLeavesIt) {
    CShareMemory creator;
    CShareMemory opener;
    std::string error;
    ASSERT_EQ(creator.Create(kName, error), 0);
    ASSERT_EQ(opener.Open(kName, error), 0);
    EXPECT_EQ(opener.GetState(), CShareMemory::Opened);
    opener.GetData()[0] = 1;
    EXPECT_EQ(creator.GetData()[0], 1);

    EXPECT_EQ(opener.Close(), 0);
    EXPECT_FALSE(opener.IsReady());
    ASSERT_EQ(opener.Open(kName, error), 0) << "the opener's close left the block";

    creator.Close();
    CShareMemory late;
    EXPECT_EQ(late.Open(kName, error), 3) << "a block whose creator closed is gone";
}

TEST_F(CShareMemoryTest, RetriesTryCountPlusOneTimesAndPauseAfterEachFailure) {
    CShareMemory block;
    std::string error;
    EXPECT_EQ(block.CreateWithRetry(kName, error, -1), 7);
    EXPECT_EQ(block.OpenWithRetry(kName, error, -1), 7);
    EXPECT_TRUE(m_pauses.empty());

    EXPECT_EQ(block.OpenWithRetry(kName, error, 0), 3);
    EXPECT_EQ(m_pauses, std::vector<DWORD>({100}));
    m_pauses.clear();
    EXPECT_EQ(block.OpenWithRetry(kName, error, 2), 3);
    EXPECT_EQ(m_pauses, std::vector<DWORD>({100, 100, 100}));
    m_pauses.clear();

    const std::string tooLong(300, 'n'); // no shared-memory object can carry it
    EXPECT_EQ(block.CreateWithRetry(tooLong.c_str(), error, 2), 2);
    EXPECT_EQ(m_pauses.size(), 3u);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error, block.GetErrorText());
    m_pauses.clear();

    EXPECT_EQ(block.CreateWithRetry(kName, error, 2), 0);
    EXPECT_TRUE(m_pauses.empty()) << "no pause after a success";
}

TEST_F(CShareMemoryTest, AnotherProcessStopsTheRunThroughTheBlock) {
    CShareMemory block;
    std::atomic<BYTE> stopByte{0};
    StopFlagPoller poller(block, stopByte);
    CManageThread worker;
    std::string error;
    int result = -1;
    worker.m_BoundFunction = [&] { result = poller.Run([&] { return worker.IsRunning() == 1; }, error); };
    ASSERT_EQ(worker.Start(), 1);
    ASSERT_TRUE(WaitUntil([&] { return block.IsReady(); }));

    HelperProcess outside({"stop", kName, "20"});
    EXPECT_EQ(outside.ReadLine(), "open=0");
    EXPECT_EQ(outside.ReadLine(), "stopped");
    EXPECT_EQ(outside.Wait(), 0);

    EXPECT_TRUE(WaitUntil([&] { return stopByte.load() == 1; }, 5000ms));
    EXPECT_EQ(worker.Stop(), 1);
    EXPECT_EQ(result, 0);
}

TEST_F(CShareMemoryTest, ABlockCreatedByAnotherProcessCanBeOpenedAndIsGoneWithIt) {
    HelperProcess creator({"create", kName});
    ASSERT_EQ(creator.ReadLine(), "create=0");

    CShareMemory block;
    std::string error;
    ASSERT_EQ(block.Open(kName, error), 0) << error;
    EXPECT_EQ(block.GetDataSize(), 256);
    block.GetData()[0] = 1;
    block.Close();

    creator.CloseInput();
    EXPECT_EQ(creator.ReadLine(), "byte0=1");
    EXPECT_EQ(creator.Wait(), 0);
    EXPECT_EQ(block.Open(kName, error), 3) << "the ended creator removed its block";
}

TEST_F(CShareMemoryTest, ThePollerClearsAStaleStopRequestBeforeItPolls) {
    CShareMemory stale;
    std::string error;
    ASSERT_EQ(stale.Create(kName, error), 0);
    stale.GetData()[0] = 1; // left over from an earlier run that was stopped

    CShareMemory block;
    std::atomic<BYTE> stopByte{0};
    StopFlagPoller poller(block, stopByte);
    EXPECT_FALSE(poller.Poll()) << "nothing to poll before the block exists";
    ASSERT_EQ(poller.Prepare(error), 0);
    EXPECT_TRUE(poller.Poll());
    EXPECT_EQ(stopByte.load(), 0);
    stale.GetData()[0] = 1;
    EXPECT_TRUE(poller.Poll());
    EXPECT_EQ(stopByte.load(), 1);
    stale.GetData()[0] = 0;
    EXPECT_TRUE(poller.Poll());
    EXPECT_EQ(stopByte.load(), 0);
}

TEST_F(CShareMemoryTest, APollerThatCannotCreateTheBlockGivesUpAfterElevenTries) {
    // A folder where the shared-memory object would go: every Create fails.
    const std::filesystem::path occupied = "/dev/shm" + platform::SharedMemory::ObjectName(kName);
    ASSERT_TRUE(std::filesystem::create_directory(occupied));
    struct Cleanup {
        std::filesystem::path path;
        ~Cleanup() { std::filesystem::remove(path); }
    } cleanup{occupied};

    CShareMemory block;
    std::atomic<BYTE> stopByte{0};
    StopFlagPoller poller(block, stopByte);
    std::string error;
    int asked = 0;
    EXPECT_EQ(poller.Run([&] { return ++asked < 100; }, error), 2);
    EXPECT_EQ(m_pauses, std::vector<DWORD>(11, 100));
    EXPECT_EQ(asked, 0) << "it never polled";
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(block.IsReady());
}
