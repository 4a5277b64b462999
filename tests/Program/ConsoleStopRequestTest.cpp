// SIGINT and SIGTERM sent to a console run half a second after it started, the boxes' pauses kept
// so the run takes its real time: a gang run of writer mode 0 and a KVD5 resource update of writer
// mode 1 end at their next step boundary, within a second, with the stop line and exit 1, and
// never say they succeeded.
#include "Support/ProgramModule.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::ProgramModule;
using testsupport::Pattern;
using testsupport::ProgramResult;

class ConsoleStopRequest : public ::testing::Test {
protected:
    ConsoleStopRequest() : module(FLASHPRESS_PROGRAM) {}

    // The boxes, with their pauses kept.
    void Attach(const std::string& boxes) {
        fs::create_directories(SimFolder());
        std::ofstream(SimFolder() + "/boxes.ini", std::ios::trunc) << "[Simulation]\nKeepPauses=1\n" << boxes;
        module.SetEnvironment("FLASHPRESS_SIM", SimFolder());
    }
    std::string SimFolder() const { return (module.Root() / "sim").string(); }

    struct Stop {
        int signal;
        // What the run printed half a second before the signal.
        std::string started;
    };
    // Each stop on a run from the same start (the boxes' state anew): the run ends within a
    // second of the signal with the stop line last, exit 1 and no success line.
    void ExpectStopped(const std::vector<std::string>& arguments, const std::vector<Stop>& stops,
                       const char* success) const {
        for (const Stop& stop : stops) {
            const std::string name = stop.signal == SIGINT ? "SIGINT" : "SIGTERM";
            SCOPED_TRACE(name + " after \"" + stop.started + "\"");
            fs::remove_all(fs::path(SimFolder()) / "state");
            const ProgramResult result =
                module.Run(arguments, std::chrono::seconds(120), {stop.started, {stop.signal}, 500ms});
            ASSERT_TRUE(result.afterSignals) << "the run ended before the signal\n" << Describe(result);
            EXPECT_LT(*result.afterSignals, 1s) << Describe(result);
            EXPECT_EQ(result.exitCode, 1) << Describe(result);
            ASSERT_FALSE(result.Lines().empty());
            EXPECT_EQ(result.Lines().back(), "Error:  The run was stopped by " + name + " before it finished.")
                << Describe(result);
            EXPECT_TRUE(result.HasLine("Error:  Exist external interrupt")) << Describe(result);
            EXPECT_FALSE(result.HasLine(success)) << Describe(result);
        }
    }

    ProgramModule module;
};

TEST_F(ConsoleStopRequest, AGangRunEndsAtItsNextStepBoundary) {
    module.Copy(std::string(FLASHPRESS_SAMPLES_DIR) + "/Flashpress.ini", "Flashpress.ini");
    module.Copy(std::string(FLASHPRESS_SAMPLES_DIR) + "/ChipProperty.cfg", "ChipProperty.cfg");
    Attach("[K2XX]\nKind=gangbox\nProfile=M0\nVendor=Veltrane\nProduct=Z0 Izer Avizad\n"
           "Firmware=02.01.00.03\nFlash1Id=EF 40 18\nFlash1Size=1M\nFlash2Size=512K\nMaxTransfer=64K\n");
    const std::string aprom = module.Write("input/aprom.bin", Pattern(0x3000, 1));
    const std::string spi = module.Write("input/spi.bin", Pattern(0x80000, 4));
    const std::string started = "Information:  SPIFlash Programming...";
    ExpectStopped({"/Operation:epv", "/Device:K243S16", "/APROMFile:" + aprom, "/SPIFlashFile:" + spi},
                  {{SIGINT, started}, {SIGTERM, started}}, "All Process Success");
}

TEST_F(ConsoleStopRequest, AKVD5UpdateEndsAtItsNextStepBoundary) {
    module.Write("Flashpress.ini", "[Main]\nVersion=1.00.000\n[DEFAULT_UI_SHOW]\nMode=1\nUIStyle=1\nSupportWriter=0\n");
    module.Write("ChipProperty.cfg", "[ICPToolSpeech]\nAvailableSeries = {KVD5 Series}\n"
                                     "[KVD5 Series]\nAvailableChips = {KVD5336}\n"
                                     "[KVD5336]\nApRomSize = 65536\nChipPID = 0x00533600\nSeriesEnum = 0x900012\n");
    // A chip that starts powered down: its power-up wait is a pause of the run too.
    Attach("[KVD5]\nKind=kvd5\nFaces=hid,bulk\nHidProduct=0x8223\nHidInputLength=65\nHidOutputLength=65\n"
           "HidFeatureLength=65\nFlash1Id=EF 40 01\nFlash1Size=4M\nStatus=0x80\n");
    const std::string resource = module.Write("input/resource.bin", Pattern(0x200000, 7));
    // Stopped in the power-up wait and between two bulk pieces of the write.
    ExpectStopped({"/KVD5UpdateResource:" + resource},
                  {{SIGINT, "Information:  Powering up device."}, {SIGTERM, "Information:  Writing flash content."}},
                  "Run KVD5 ISP update resource process success");
}

} // namespace
