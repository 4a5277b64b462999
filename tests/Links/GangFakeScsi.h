// A scripted stand-in for the disk-box seam: drives with given identities, every request
// recorded (command block, direction, length, data sent), answers from a test's callable.
#pragma once

#include "Platform/Scsi/ScsiDevice.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace gangtest {

struct Request {
    std::array<uint8_t, 16> cdb{};
    platform::ScsiDirection direction = platform::ScsiDirection::None;
    uint32_t length = 0;
    uint32_t timeout = 0;
    std::vector<uint8_t> sent; // the data of an Out request
};

// The state behind one drive, shared by every handle opened on it.
struct FakeDrive {
    platform::ScsiDeviceInfo info;
    // Answers a request; may fill `data` (In). Unset: every byte moved, nothing filled.
    std::function<platform::ScsiResult(const Request&, std::span<uint8_t> data)> answer;
    std::vector<Request> requests;
    int opens = 0;
    bool refuseOpen = false;
};

std::shared_ptr<FakeDrive> MakeDrive(std::string vendor, std::string product, bool onUsb = true);

// The answer of a request that moved `moved` bytes.
platform::ScsiResult Moved(uint32_t moved, uint8_t scsiStatus = 0);
platform::ScsiResult RequestFailed(std::string text);

// Answers the identity command 0x22 with 06 22 and the version bytes, and every other request by
// moving all bytes.
void AnswerIdentity(FakeDrive& drive, std::array<uint8_t, 4> version = {1, 2, 3, 4});

// A small gang box behind a fake drive: identity, ids, two flashes (programming clears bits),
// firmware store and read-back, reset, sector erase and the supply letters.
struct FakeGangBox {
    std::array<uint8_t, 4> version{1, 2, 3, 4};
    std::array<uint8_t, 4> id{0xEF, 0x40, 0x16, 0x00};
    std::vector<uint8_t> flash1 = std::vector<uint8_t>(0x20000, 0xFF);
    std::vector<uint8_t> flash2 = std::vector<uint8_t>(0x80000, 0xFF);
    std::vector<uint8_t> firmware;
    // Fails every request with this sub-command (0: none) from the given occurrence on.
    uint8_t failSub = 0;
    int failFrom = 1;
    int seen = 0;
};
void ServeGangBox(FakeDrive& drive, std::shared_ptr<FakeGangBox> box);

class FakeScsiBus final : public platform::IScsiBus {
public:
    std::vector<std::shared_ptr<FakeDrive>> drives;

    std::vector<platform::ScsiDeviceInfo> Enumerate() override;
    std::unique_ptr<platform::IScsiDevice> Open(const platform::ScsiDeviceInfo& device,
                                                std::string* error) override;
};

} // namespace gangtest
