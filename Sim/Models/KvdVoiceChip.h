// The KVD voice chip on the user's board behind the online ICP box, reached over two-wire, I2C and
// one-wire through the box's disk face and over two-wire and one-wire on its hid face. The chip
// checks every sequence it receives (check byte, lengths, I2C address, one-wire pull level),
// answers the ISP command set, programs and reads its memory in pages and partial spans, reports
// its resource and user-space records, keeps its touch configuration, and notes every sequence,
// playback and reset level in the command log so that tests see what reached it.
//
// Its state lives in the box's state (images kvd.bin and kvdtouch.bin, the Kvd* values, Echo); the
// object keeps only what the description fixes. The rules and keys are in FORMAT.md.
#pragma once

#include "Sim/BoxDescription.h"
#include "Sim/DiskCommand.h"
#include "Sim/HidReport.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sim {

class IcpBoxModel;
class SimBox;
struct FaultRule;

class KvdVoiceChip {
public:
    enum class Bus { TwoWire, I2C, OneWire };

    // Throws SimError for a key it cannot read.
    explicit KvdVoiceChip(const BoxDescription& description);

    // Adds the chip's sub-commands and ops to the box's tables and notes the reset levels the box
    // drives; the chip lives as long as the rows.
    static void Install(IcpBoxModel& box, const BoxDescription& description);

    static constexpr uint8_t kAccepted = 0xA5;
    static constexpr uint8_t kRefused = 0x5A;
    static constexpr uint32_t kPageSize = 512;

    // One record of the resource table or the user space.
    struct Record {
        uint32_t address = 0;
        uint32_t space = 0;
        uint32_t first = 0;
        uint32_t pages = 0;
        uint32_t last = 0;
    };

    DiskAnswer OnDisk(SimBox& box, const DiskCommand& command);

    // The hid ops; each throws SimError for what the chip or the box refuses.
    void HidRaw(SimBox& box, std::span<const uint8_t> header, std::span<uint8_t> reply);
    void HidOneWire(SimBox& box, std::span<const uint8_t> header);
    void HidEcho(SimBox& box, std::span<uint8_t> reply);
    void HidInformation(SimBox& box, std::span<const uint8_t> header, std::span<uint8_t> reply);
    void HidWrite(SimBox& box, uint8_t op, std::span<const uint8_t> header, uint32_t length,
                  std::span<const uint8_t> data);
    void HidCheckRead(SimBox& box, uint8_t op, std::span<const uint8_t> header, uint32_t length);
    void HidRead(SimBox& box, std::span<const uint8_t> header, uint32_t offset, std::span<uint8_t> piece);
    uint8_t HidReadCheck(SimBox& box, std::span<const uint8_t> header, uint32_t length);
    void HidPlayback(SimBox& box, std::span<const uint8_t> header, uint32_t length,
                     std::span<const uint8_t> data);

private:
    // A raw command: its reply (as long as the chip answers; the box pads or cuts to the data phase).
    std::vector<uint8_t> RawCommand(SimBox& box, Bus bus, std::span<const uint8_t> command);
    std::vector<uint8_t> IspCommand(SimBox& box, std::span<const uint8_t> command);
    // A page or partial write: the head (command byte, address, size), the data and their check
    // byte; sets Echo. The reason when refused, else empty.
    void Write(SimBox& box, Bus bus, std::span<const uint8_t> head, std::span<const uint8_t> data);
    // A page or partial read command: the address and length it asks for (throws when malformed).
    void ParseRead(SimBox& box, std::span<const uint8_t> head, uint32_t& address, uint32_t& length) const;
    // The data of a read and their check byte.
    uint8_t ReadData(SimBox& box, uint32_t address, std::span<uint8_t> out);
    std::vector<uint8_t> Information(SimBox& box, uint8_t command);
    // A playback or volume command; sets Echo.
    void Playback(SimBox& box, Bus bus, std::span<const uint8_t> head, std::span<const uint8_t> data);
    void CountWrite(SimBox& box, std::span<const uint8_t> data, bool mayBeFilled);
    std::optional<Record> ReadRecord(const std::string& key) const;
    void Note(SimBox& box, Bus bus, std::span<const uint8_t> bytes, const std::string& tail = "") const;
    bool Faulted(SimBox& box, const char* word) const;

    BoxDescription m_description;
    uint64_t m_memorySize = 0;
    uint32_t m_pdid = 0;
    uint8_t m_i2cAddress = 0;
    uint64_t m_busyPolls = 0;
    uint8_t m_status = 0;
    uint64_t m_touchSize = 0;
};

} // namespace sim
