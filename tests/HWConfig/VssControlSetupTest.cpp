// Driving the VSS control pin low through the chip's port registers, and each refusal's message.
#include "Special/HWConfigMgr/VssControlSetup.h"

#include "HWConfig/HwConfigFixture.h"
#include "Platform/WinTypes.h"
#include "Special/HWConfigMgr/ISfrRegisterWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

namespace {

class RecordingWriter final : public ISfrRegisterWriter {
public:
    int WriteRegister(int address, uint8_t value) override {
        writes.emplace_back(address, value);
        return writes.size() > static_cast<size_t>(failAfter) ? 1 : 0;
    }
    std::vector<std::pair<int, int>> writes;
    int failAfter = 99;
};

using VssControlSetupTest = HwConfigFixture;

TEST_F(VssControlSetupTest, PortTwoBitThreeIsMadeAnOutputAndDrivenLow) {
    RecordingWriter writer;
    char message[64] = "untouched";
    EXPECT_EQ(SetupVssControlPin("K210A", writer, message, sizeof(message)), 0);
    EXPECT_EQ(writer.writes, (std::vector<std::pair<int, int>>{{0xF88, 0}, {0xF89, 0xF7}}));
    EXPECT_STREQ(message, "untouched");
}

TEST_F(VssControlSetupTest, EachMissingPieceIsNamedInTheCallersBuffer) {
    struct Case {
        const char* chip;
        const char* message;
        size_t writes;
    };
    const Case cases[] = {
        {"Ghost", "Cannot find chip information [Ghost].", 0},
        {"K210C", "Cannot find the VSS control port pin <Removed>.", 0},
        // Its ports are named "PA" to "PC": no pin name of the form the setup reads.
        {"K210B", "Cannot find the VSS control port pin PC.5.", 0},
        {"K210D", "Cannot find SFRInfo from chip name K210D.", 0},
        // Both registers are found before either is written: nothing half set.
        {"K210E", "Cannot find the VSS control port BP2D.", 0},
    };
    for (const Case& c : cases) {
        RecordingWriter writer;
        char message[128] = {};
        EXPECT_EQ(SetupVssControlPin(c.chip, writer, message, sizeof(message)), E_FAIL) << c.chip;
        EXPECT_STREQ(message, c.message);
        EXPECT_EQ(writer.writes.size(), c.writes) << c.chip;
    }

    RecordingWriter writer;
    char small[8] = "xxxxxxx";
    EXPECT_EQ(SetupVssControlPin("Ghost", writer, small, 5), E_FAIL);
    EXPECT_STREQ(small, "Cann");
    char kept[8] = "xxxxxxx";
    EXPECT_EQ(SetupVssControlPin("Ghost", writer, kept, 0), E_FAIL);
    EXPECT_STREQ(kept, "xxxxxxx");
    EXPECT_EQ(SetupVssControlPin("Ghost", writer, nullptr, 10), E_FAIL);

    // A refused write ends the setup without a text.
    RecordingWriter refusing;
    refusing.failAfter = 0;
    char none[16] = {};
    EXPECT_EQ(SetupVssControlPin("K210A", refusing, none, sizeof(none)), E_FAIL);
    EXPECT_EQ(refusing.writes.size(), 1u);
    EXPECT_STREQ(none, "");
}

} // namespace
