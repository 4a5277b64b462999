// The in-circuit programming box, on its disk face (vendor sub-commands in a 16-byte command block)
// and its hid face (the frame protocol of product 0x5025: a feature-report header, acknowledges read
// as feature reports, data in output and input reports). One box serves both roles: offline it
// keeps images in its two SPI flashes, online it reaches the chip on the user's board (the target:
// its APROM, LDROM and configuration bytes, and the SPI flash beside it).
//
// Commands are rows of two tables, one per face, keyed by the command code; a row names what the
// command moves and the handler that answers it. A model of a chip behind the online box (the
// voice chips, the emulator's commands) derives from this one and adds its rows in its
// constructor with AddDiskRow / AddHidRow; a row added for a code the box already has replaces it.
//
// State: flash1.bin, flash2.bin (offline SPI flashes), flash3.bin (the target's SPI flash),
// aprom.bin, ldrom.bin, config.bin (the target chip), fwbuffer.bin (firmware data received over
// HID), and the values Version, ResetLevel, IOMode, E8Value, FirmwareLength and Echo.
#pragma once

#include "Sim/BoxDescription.h"
#include "Sim/IBoxModel.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <utility>
#include <vector>

namespace sim {

class FlashImage;

class IcpBoxModel : public IBoxModel {
public:
    // Throws SimError for a description it cannot serve (a Firmware value that is not four bytes, a
    // target layout whose regions overlap, a bad number in one of its keys).
    explicit IcpBoxModel(const BoxDescription& description);

    DiskAnswer OnDiskCommand(SimBox& box, const DiskCommand& command) override;
    uint8_t HidCommandCode(const HidSession& session, const HidReport& report) const override;
    HidAnswer OnHidReport(SimBox& box, HidSession& session, const HidReport& report) override;

    // The op byte and the markers of the hid frames.
    static constexpr uint8_t kHeaderMark = 0x5C;
    static constexpr uint8_t kAckHeader = 0x5A;
    static constexpr uint8_t kAckData = 0x6A;
    static constexpr uint8_t kReadMark = 0x50;
    static constexpr uint8_t kBusy = 0x01;
    static constexpr uint64_t kSectorSize = 4096;

    // The 32-bit version the box reports: the Version value after a firmware update, else the
    // description's Firmware bytes (most significant first).
    static uint32_t VersionOf(SimBox& box, const std::array<uint8_t, 4>& start);

protected:
    struct DiskRow {
        platform::ScsiDirection direction = platform::ScsiDirection::In;
        std::function<DiskAnswer(SimBox&, const DiskCommand&)> answer;
        // Block bytes from here on are reserved (must be 0); a row whose command fills the block
        // sets 16 and checks its bytes itself.
        size_t reservedFrom = 6;
    };
    // What a hid row moves after its header.
    enum class HidData { None, Out, In };
    struct HidFrame {
        uint8_t op = 0;
        uint32_t length = 0;
        uint32_t address = 0;
        // The whole header report at the start; its first 16 bytes for the data and acknowledges.
        std::span<const uint8_t> header;
    };
    struct HidRow {
        HidData data = HidData::None;
        // None: answers the header, filling the acknowledge's reply bytes (from byte 3 on).
        std::function<void(SimBox&, const HidFrame&, std::span<uint8_t> reply)> command;
        // Out and In: checked at the header (throws SimError for a range the box refuses), then each
        // piece written at frame offset, or read into `piece`.
        std::function<void(SimBox&, const HidFrame&)> check;
        std::function<void(SimBox&, const HidFrame&, uint32_t offset, std::span<const uint8_t> piece)> write;
        std::function<void(SimBox&, const HidFrame&, uint32_t offset, std::span<uint8_t> piece)> read;
        // Out: after the last piece.
        std::function<void(SimBox&, const HidFrame&)> finish;
        // In: fills the reply bytes of each data acknowledge (none: the acknowledge has none).
        std::function<void(SimBox&, const HidFrame&, std::span<uint8_t> reply)> dataAck;
        // A row without data whose header carries 0x50 in byte 3 all the same.
        bool marked = false;
        // Header bytes [first, second) the op carries besides length and address (a row without
        // data: its argument); every other byte from 4 on (with data: from 12 on) must be 0.
        std::pair<size_t, size_t> carries{0, 0};
        // The row checks the bytes of its header from 4 on itself (the voice chip's own layouts).
        bool ownHeader = false;
        // The box restarts once the header's acknowledge has been read (open handles die).
        bool dropAfterAck = false;
    };

    void AddDiskRow(uint8_t code, DiskRow row) { m_diskRows[code] = std::move(row); }
    void AddHidRow(uint8_t op, HidRow row) { m_hidRows[op] = std::move(row); }

    // The target chip's memory at an address (one region: APROM, LDROM or configuration); throws
    // SimError when the range is not inside one region.
    FlashImage& TargetMemory(SimBox& box, uint32_t address, uint64_t length, uint64_t& offset) const;
    // An SPI flash of the box (1, 2: offline; 3: the target's) of the description; throws when the
    // description has none or the range is outside it.
    static FlashImage& Spi(SimBox& box, int index, uint64_t address, uint64_t length);
    // Writes to an SPI flash: each 4 KB sector that begins inside the range is erased first, then
    // the data are programmed (only clearing bits).
    static void WriteSpi(FlashImage& flash, uint64_t address, std::span<const uint8_t> data);
    // Puts `reply` into the data phase asked for (as much as fits) and moves that much.
    static DiskAnswer Reply(const DiskCommand& command, std::span<const uint8_t> reply);

private:
    // The voice chip on the user's board adds its rows and watches the reset line.
    friend class KvdVoiceChip;

    void AddDiskRows();
    void AddHidRows();
    HidAnswer StartFrame(SimBox& box, HidSession& session, const HidReport& report);
    // Queues the next data report of an In frame.
    void QueueInput(SimBox& box, HidSession& session);
    uint32_t Cid(SimBox& box) const;
    uint32_t Pdid(SimBox& box) const;

    struct Region {
        const char* name;
        uint64_t start;
        uint64_t size;
    };

    std::array<uint8_t, 4> m_startVersion{};
    uint32_t m_cid = 0;
    // What the 16-byte query 0xEA reports; a box whose chip answers 0xE4 with 0 may know more.
    uint32_t m_queryCid = 0;
    uint32_t m_pdid = 0;
    std::array<Region, 4> m_regions{};
    uint64_t m_firmwareBufferSize = 0;
    uint16_t m_inputLength = 0;
    uint16_t m_outputLength = 0;
    uint16_t m_featureLength = 0;
    std::map<uint8_t, DiskRow> m_diskRows;
    std::map<uint8_t, HidRow> m_hidRows;
};

} // namespace sim
