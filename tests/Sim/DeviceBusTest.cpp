// The process's disk bus follows FLASHPRESS_SIM: simulated boxes and skipped pauses while it
// names a folder, the real road and real pauses when it is cleared, and the warning text.
#include "Sim/DeviceBus.h"
#include "Platform/ScopedEnvironment.h"
#include "Platform/Sleep.h"
#include "Sim/CommandLog.h"
#include "SimTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace simtest;
using testsupport::ScopedEnvironment;

namespace {

long MillisecondsOf(bool (*wait)(DWORD), DWORD milliseconds) {
    const auto start = std::chrono::steady_clock::now();
    wait(milliseconds);
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count());
}

class DeviceBusTest : public ::testing::Test {
protected:
    ~DeviceBusTest() override {
        ::unsetenv(sim::kSimulationVariable);
        sim::ScsiBus().Enumerate(); // back to the real road and real pauses
        platform::SetProtocolPauseHook({});
    }
    ScopedEnvironment m_env;
};

TEST_F(DeviceBusTest, FollowsTheVariableAndSaysSo) {
    SimFolder first("[One]\nKind=testdisk\n");
    SimFolder second("[Two]\nKind=testdisk\n");
    m_env.Set(sim::kSimulationVariable, first.Path());
    EXPECT_EQ(sim::SimulationFolder(), first.Path());
    auto devices = sim::ScsiBus().Enumerate();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].path, "sim:One@0");
    auto device = sim::ScsiBus().Open(devices[0], nullptr);
    ASSERT_TRUE(device);
    const std::string warning = sim::SimulationWarning();
    EXPECT_NE(warning.find("FLASHPRESS_SIM=" + first.Path()), std::string::npos) << warning;

    m_env.Set(sim::kSimulationVariable, second.Path());
    devices = sim::ScsiBus().Enumerate();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].path, "sim:Two@0");
    // A handle keeps the folder it came from.
    EXPECT_TRUE(Read(*device, 0x22, 16).result.requestOk);
    EXPECT_EQ(sim::CommandLog::Read(first.Path()).size(), 1u);

    m_env.Set(sim::kSimulationVariable, "");
    EXPECT_FALSE(sim::SimulationFolder());
    EXPECT_EQ(sim::SimulationWarning(), "");
    for (const auto& real : sim::ScsiBus().Enumerate()) {
        EXPECT_EQ(real.path.rfind("sim:", 0), std::string::npos) << real.path;
    }
}

TEST_F(DeviceBusTest, WarningGivesTheReasonOfABrokenDescription) {
    SimFolder folder("[Box]\nKind=nosuchmodel\n");
    m_env.Set(sim::kSimulationVariable, folder.Path());
    const std::string warning = sim::SimulationWarning();
    EXPECT_NE(warning.find(folder.Path()), std::string::npos) << warning;
    EXPECT_NE(warning.find("no model of kind \"nosuchmodel\""), std::string::npos) << warning;
    EXPECT_TRUE(sim::ScsiBus().Enumerate().empty());
}

long MillisecondsOfSleep(DWORD milliseconds) {
    return MillisecondsOf(platform::ProtocolPause, milliseconds);
}

TEST_F(DeviceBusTest, PausesAreSkippedUnlessTheDescriptionKeepsThem) {
    SimFolder quick("[Box]\nKind=testdisk\n");
    SimFolder patient("[Simulation]\nKeepPauses=1\n[Box]\nKind=testdisk\n");

    m_env.Set(sim::kSimulationVariable, quick.Path());
    sim::ScsiBus().Enumerate();
    EXPECT_LT(MillisecondsOfSleep(20000), 1000);
    // The program's own waits (idle slices, check intervals) are no box's pauses: skipping them
    // would make an idle window spin.
    EXPECT_GE(MillisecondsOf(platform::ProgramWait, 60), 60);

    m_env.Set(sim::kSimulationVariable, patient.Path());
    sim::SimulationWarning(); // what the program calls at start-up chooses too
    EXPECT_GE(MillisecondsOfSleep(60), 60);

    m_env.Set(sim::kSimulationVariable, quick.Path());
    sim::ScsiBus().Enumerate();
    EXPECT_LT(MillisecondsOfSleep(20000), 1000);
    m_env.Unset(sim::kSimulationVariable);
    sim::ScsiBus().Enumerate();
    EXPECT_GE(MillisecondsOfSleep(60), 60);
}

} // namespace

namespace {

TEST_F(DeviceBusTest, TheHidRoadFollowsTheVariableToo) {
    SimFolder folder("[ICP]\nKind=icpbox\nFaces=hid\nHidProduct=0x5025\nHidInputLength=65\n[Disk]\nKind=testdisk\n");
    m_env.Set(sim::kSimulationVariable, folder.Path());
    const auto devices = sim::HidBus().Enumerate();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].path, "simhid:ICP@0");
    EXPECT_EQ(devices[0].vendorId, 0x0416);
    EXPECT_EQ(devices[0].productId, 0x5025);
    EXPECT_EQ(devices[0].inputReportLength, 65);
    EXPECT_EQ(devices[0].featureReportLength, 513);
    ASSERT_TRUE(sim::HidBus().Open(devices[0], nullptr));
    // The disk road lists only the box with a disk face.
    ASSERT_EQ(sim::ScsiBus().Enumerate().size(), 1u);
    m_env.Set(sim::kSimulationVariable, "");
    for (const auto& real : sim::HidBus().Enumerate()) {
        EXPECT_EQ(real.path.rfind("simhid:", 0), std::string::npos) << real.path;
    }
}

} // namespace
