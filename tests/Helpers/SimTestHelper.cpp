// A second process for the simulator tests: it talks to the box of the simulation folder that
// FLASHPRESS_SIM names (the RAM-disk test model), reporting one line per step on stdout.
//
//   send CODE ARG in LEN        one command block: "ok STATUS MOVED HEX..." or "failed ERRNO TEXT"
//   send CODE ARG out HEX       (CODE, ARG and LEN as numbers, HEX as hex bytes without blanks)
//   send CODE ARG none
//   burst ADDR COUNT BYTE       COUNT writes (0x33) of 16 bytes of BYTE at ADDR, ADDR+16, ...,
//                               each on its own open of the box, waiting while another process
//                               has it open: "done N" with the number that succeeded
//   lock BOX                    takes the box's state lock itself, "locked", holds it until stdin ends
//   hold                        opens the first box listed as a program would, "opened", keeps it
//                               open until stdin ends (sends nothing)
#include "OpenWhenFree.h"
#include "Sim/BoxState.h"
#include "Sim/DeviceBus.h"
#include "Sim/SimError.h"
#include "Sim/SimValueText.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using platform::ScsiDirection;

namespace {

void Say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

uint64_t Number(const char* text) {
    uint64_t value = 0;
    sim::ParseNumber(text, value);
    return value;
}

std::unique_ptr<platform::IScsiDevice> OpenBox() {
    auto& bus = sim::ScsiBus();
    const auto devices = bus.Enumerate();
    if (devices.empty()) {
        Say("failed no box listed");
        return nullptr;
    }
    std::string error;
    auto device = bus.Open(devices[0], &error);
    if (!device) {
        Say("failed " + error);
    }
    return device;
}

std::array<uint8_t, 16> Block(uint8_t code, uint32_t argument) {
    std::array<uint8_t, 16> block{0x06,
                                  code,
                                  static_cast<uint8_t>(argument >> 24),
                                  static_cast<uint8_t>(argument >> 16),
                                  static_cast<uint8_t>(argument >> 8),
                                  static_cast<uint8_t>(argument)};
    return block;
}

int Send(uint8_t code, uint32_t argument, const std::string& direction, const char* operand) {
    auto device = OpenBox();
    if (!device) {
        return 2;
    }
    std::vector<uint8_t> data;
    ScsiDirection way = ScsiDirection::None;
    if (direction == "in") {
        way = ScsiDirection::In;
        data.assign(Number(operand), 0);
    } else if (direction == "out") {
        way = ScsiDirection::Out;
        sim::ParseHexBytes(operand, data);
    }
    const auto result = device->Execute(Block(code, argument), way, data, 10);
    if (!result.requestOk) {
        Say("failed " + std::to_string(result.systemError) + " " + result.errorText);
        return 1;
    }
    std::string line = "ok " + std::to_string(result.scsiStatus) + " " + std::to_string(result.bytesMoved);
    if (way == ScsiDirection::In && result.bytesMoved != 0) {
        line += " " + sim::HexBytes(std::span(data).first(std::min<size_t>(result.bytesMoved, data.size())));
    }
    Say(line);
    return 0;
}

int Burst(uint32_t address, uint64_t count, uint8_t byte) {
    uint64_t done = 0;
    std::vector<uint8_t> data(16, byte);
    for (uint64_t i = 0; i < count; ++i) {
        std::string error;
        const auto device = simtest::OpenWhenFree(sim::ScsiBus(), error);
        if (!device) {
            Say("failed " + error);
            return 2;
        }
        done +=
            device
                ->Execute(Block(0x33, static_cast<uint32_t>(address + 16 * i)), ScsiDirection::Out, data, 10)
                .requestOk;
    }
    Say("done " + std::to_string(done));
    return done == count ? 0 : 1;
}

void WaitForEndOfInput() {
    char buffer[64];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
}

int Hold() {
    const auto device = OpenBox();
    if (!device) {
        return 2;
    }
    Say("opened");
    WaitForEndOfInput();
    return 0;
}

int Lock(const std::string& box) {
    const auto folder = sim::SimulationFolder();
    sim::BoxState state(folder.value_or(".") + "/state/" + box, true);
    try {
        sim::BoxState::Hold hold(state);
        Say("locked");
        WaitForEndOfInput();
    } catch (const sim::SimError& error) {
        Say(std::string("failed ") + error.what());
        return 2;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "send" && (argc == 5 || argc == 6)) {
        return Send(static_cast<uint8_t>(Number(argv[2])), static_cast<uint32_t>(Number(argv[3])), argv[4],
                    argc == 6 ? argv[5] : "");
    }
    if (command == "burst" && argc == 5) {
        return Burst(static_cast<uint32_t>(Number(argv[2])), Number(argv[3]),
                     static_cast<uint8_t>(Number(argv[4])));
    }
    if (command == "hold" && argc == 2) {
        return Hold();
    }
    if (command == "lock" && argc == 3) {
        return Lock(argv[2]);
    }
    std::fprintf(stderr, "usage: see the top of SimTestHelper.cpp\n");
    return 64;
}
