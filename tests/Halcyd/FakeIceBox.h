// A strict stand-in for the emulator box on the disk bus, written from the box's command table:
// each command code has its direction and data length, a wrong one is refused (CHECK CONDITION,
// nothing moved). It keeps RAM, SFR, code flash (erase sets 0xFF, programming only clears bits),
// SPI flash and the firmware buffer, answers a scripted status sequence, answers Read Echo for the
// command before it, records every block and injects faults per command code.
#pragma once

#include "Platform/Scsi/ScsiDevice.h"

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace icetest {

struct Block {
    uint8_t code = 0;
    platform::ScsiDirection direction = platform::ScsiDirection::None;
    uint32_t length = 0;
    std::array<uint8_t, 16> cdb{};
    uint32_t timeout = 0;
    // The parameter word as the command set stores it (little-endian bytes 2-5).
    uint32_t Word() const { return cdb[2] | cdb[3] << 8 | cdb[4] << 16 | uint32_t(cdb[5]) << 24; }
};

struct Fault {
    enum Kind { Fail, Short, Byte } kind = Fail;
    uint32_t value = 0; // Short: bytes moved; Byte: index
    uint8_t byte = 0;   // Byte: the value put there
    int occurrence = 0; // 0: every one, else the n-th receipt of the code (from 1)
};

class FakeIceBox {
public:
    FakeIceBox();

    platform::ScsiResult Execute(std::span<const uint8_t, 16> cdb, platform::ScsiDirection direction,
                                 std::span<uint8_t> data, uint32_t timeout = 0);

    // ---- the test's side ----
    std::vector<Block> Blocks() const;
    std::vector<uint8_t> Codes() const;
    void ClearBlocks();
    void SetFault(uint8_t code, Fault fault);
    void ClearFaults();
    // Statuses 0xA2 answers in turn; after the last one it keeps answering `idle`.
    void ScriptStatus(std::vector<uint8_t> statuses, uint8_t then);
    // Answers the raw status bytes {b0, b1, 0x06} (the special debug pin form).
    void ScriptRawStatus(std::vector<std::pair<uint8_t, uint8_t>> pairs);

    std::mutex lock;
    uint16_t chipId = 0x2101;
    uint32_t version = 0x01020304;
    uint8_t boardId = 0x42;
    uint32_t spiId = 0x1640EF;
    std::vector<uint8_t> ram = std::vector<uint8_t>(0xF00, 0);
    std::vector<uint8_t> sfr = std::vector<uint8_t>(0x100, 0);
    std::vector<uint8_t> flash = std::vector<uint8_t>(0x200200, 0xFF);
    std::vector<uint8_t> spi = std::vector<uint8_t>(16 << 20, 0xFF);
    std::vector<uint8_t> firmware = std::vector<uint8_t>(0xF000, 0);
    uint32_t firmwareLength = 0;
    bool programmed = false; // 0xE2 received
    int online = 0;          // last ICE Online value
    int resetLine = -1;
    bool recording = true;
    int statusReads = 0; // 0xA2 received

private:
    platform::ScsiResult Answer(const Block& block, std::span<uint8_t> data);

    std::vector<Block> m_blocks;
    std::map<uint8_t, Fault> m_faults;
    std::map<uint8_t, int> m_received;
    std::deque<uint8_t> m_status;
    uint8_t m_statusAfter = 0x8E;
    std::deque<std::pair<uint8_t, uint8_t>> m_raw;
    uint8_t m_previous = 0;
};

class FakeIceDevice : public platform::IScsiDevice {
public:
    FakeIceDevice(std::shared_ptr<FakeIceBox> box, platform::ScsiDeviceInfo info)
        : m_box(std::move(box)), m_info(std::move(info)) {}
    platform::ScsiResult Execute(std::span<const uint8_t, 16> cdb, platform::ScsiDirection direction,
                                 std::span<uint8_t> data, uint32_t timeoutSeconds) override;
    const platform::ScsiDeviceInfo& Info() const override { return m_info; }

private:
    std::shared_ptr<FakeIceBox> m_box;
    platform::ScsiDeviceInfo m_info;
};

// A bus of drives; the ones with a box answer, the others are other disks.
class FakeIceBus : public platform::IScsiBus {
public:
    struct Drive {
        platform::ScsiDeviceInfo info;
        std::shared_ptr<FakeIceBox> box;
    };
    std::vector<Drive> drives;
    int opens = 0;

    std::vector<platform::ScsiDeviceInfo> Enumerate() override;
    std::unique_ptr<platform::IScsiDevice> Open(const platform::ScsiDeviceInfo& device,
                                                std::string* error) override;

    // One emulator box with the usual identity.
    static platform::ScsiDeviceInfo BoxInfo(std::string product = "DIR-AZO V1.1 /B5",
                                            uint32_t maxTransfer = 0x10000);
};

} // namespace icetest
