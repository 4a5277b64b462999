// A box's state as two holders (two processes, or two hosts of one process) share it.
#include "Sim/BoxState.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <vector>

namespace {

uint8_t FirstByte(sim::BoxState& state) {
    std::vector<uint8_t> byte(1);
    state.Image("flash1", 4096).Read(0, byte);
    return byte[0];
}

// A holder that kept an image open finds the file another holder put in its place since, and
// goes on finding its own writes while no one else holds the box.
TEST(BoxState, AnImageAnotherHolderReplacedIsTheOneUsed) {
    testsupport::TempDir dir;
    const std::string folder = dir / "state/Box";
    sim::BoxState first(folder, true);
    sim::BoxState second(folder, true);
    for (uint8_t round = 1; round <= 3; ++round) {
        {
            sim::BoxState::Hold hold(first);
            first.Image("flash1", 4096).Write(0, std::vector<uint8_t>{round});
        }
        {
            sim::BoxState::Hold hold(first);
            EXPECT_EQ(FirstByte(first), round);
        }
        {
            // Replaced (deleted, then made afresh, erased) by the other holder.
            sim::BoxState::Hold hold(second);
            std::filesystem::remove(folder + "/flash1.bin");
            EXPECT_EQ(FirstByte(second), 0xFF);
            second.Image("flash1", 4096).Write(0, std::vector<uint8_t>{0x80});
        }
        sim::BoxState::Hold hold(first);
        EXPECT_EQ(FirstByte(first), 0x80) << "round " << int{round};
    }
}

} // namespace
