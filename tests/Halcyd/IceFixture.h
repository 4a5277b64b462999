// A module folder of the driver's files, one fake emulator box on a fake bus and pauses that
// return at once (and are counted).
#pragma once

#include "FakeIceBox.h"
#include "Support/TempDir.h"

#include "Platform/Sleep.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

namespace icetest {

// The target CPU's no-operation instruction.
inline constexpr BYTE kNop = 0xEA;

class IceFixture : public ::testing::Test {
protected:
    void SetUp() override {
        m_previousSleep = platform::SetProtocolPauseHook([this](DWORD ms) { pausedMs += ms; });
        box = std::make_shared<FakeIceBox>();
        bus.drives.push_back({FakeIceBus::BoxInfo(), box});
        folder = module.Path().string() + "/";
    }
    void TearDown() override { platform::SetProtocolPauseHook(m_previousSleep); }

    // A file in the module folder.
    std::string WriteModuleFile(const std::string& name, const std::string& content) {
        return module.Write(name, content);
    }

    testsupport::TempDir module;
    std::string folder;
    std::shared_ptr<FakeIceBox> box;
    FakeIceBus bus;
    std::atomic<uint64_t> pausedMs{0};

private:
    platform::SleepHook m_previousSleep;
};

} // namespace icetest
