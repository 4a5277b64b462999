#include "Platform/ChangeGate.h"
#include "Platform/StopSource.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace {

using platform::ChangeGate;
using platform::StopCause;
using platform::StopSource;

class ChangeGateTest : public ::testing::Test {
protected:
    void SetUp() override { StopSource::Process().Clear(); }
    void TearDown() override { StopSource::Process().Clear(); }

    static ChangeGate& Gate() { return ChangeGate::Process(); }
};

// A chip-changing command goes only between its run's seal and the run's end; a run begun inside
// another on the same thread is part of it and ends nothing.
TEST_F(ChangeGateTest, OpenFromTheSealToTheEndOfTheRun) {
    EXPECT_EQ(Gate().Admit("0xE9 (erase whole chip)"),
              "The chip-changing command 0xE9 (erase whole chip) was not sent: the run's plan was not sealed "
              "before it.");
    EXPECT_FALSE(Gate().SealCurrentRun()) << "no run to seal on this thread";
    {
        ChangeGate::Run run;
        EXPECT_NE(Gate().Admit("WriteAPROM"), "") << "a run begins unsealed";
        {
            ChangeGate::Run inner;
            EXPECT_TRUE(Gate().SealCurrentRun());
            EXPECT_TRUE(run.Sealed());
        }
        EXPECT_EQ(Gate().Admit("WriteAPROM"), "") << "the inner run's end left the outer one sealed";
    }
    EXPECT_FALSE(Gate().Sealed());
    EXPECT_NE(Gate().Admit("WriteAPROM"), "");
    {
        ChangeGate::Run next;
        EXPECT_NE(Gate().Admit("WriteAPROM"), "") << "a new run begins unsealed";
    }
}

// Once a stop is asked for, every chip-changing command is refused, the stop named, however
// sealed the run is.
TEST_F(ChangeGateTest, AStopClosesItWhateverIsSealed) {
    ChangeGate::Run run;
    run.Seal();
    EXPECT_EQ(Gate().Admit("0x45 (write SPI flash 2)"), "");
    StopSource::Process().RequestFromSignal(SIGINT);
    EXPECT_EQ(Gate().Admit("0x45 (write SPI flash 2)"),
              "The chip-changing command 0x45 (write SPI flash 2) was not sent: the run was stopped by SIGINT.");
    StopSource::Process().Clear();
    StopSource::Process().Request(StopCause::Other);
    EXPECT_NE(Gate().Admit("0x45 (write SPI flash 2)").find("was not sent: the run was stopped"), std::string::npos);
}

} // namespace
