// The bulk-transfer box: a voice chip with its own flash, answering command frames on its HID face
// (65-byte feature reports, replies in input reports) and flash blocks on its bulk face (OUT
// endpoint 0x04, IN endpoint 0x83), as the box's firmware does. Strict as the box: a frame with a
// wrong check byte, length, reserved byte or report id, a bulk frame of a wrong form or length, an
// input report or bulk read with nothing to answer, each fails the request.
//
// State (state/<box>/): flash1.bin (Flash1Size), and model.bin, the chip status, the busy
// countdown, the chip registers, the pending HID reply, bulk read and trailer, and the write frame
// being reassembled; a mapped image, so a transfer costs no file rewrite.
#pragma once

#include "Sim/BoxDescription.h"
#include "Sim/IBoxModel.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace sim {

class SimBox;

class KVD5BoxModel final : public IBoxModel {
public:
    // Throws SimError for a description that does not make the box (no Flash1Size, a size the
    // flash-id byte cannot express, a bad own key).
    explicit KVD5BoxModel(const BoxDescription& description);

    DiskAnswer OnDiskCommand(SimBox& box, const DiskCommand& command) override;

    // The hid face: frames come as feature reports set (byte 0 the report id), their replies go
    // as input reports asked for on the control pipe; nothing else. A frame's command code is the
    // chip command (payload byte 0) of a command frame, or the op byte of a register frame.
    uint8_t HidCommandCode(const HidSession& session, const HidReport& report) const override;
    HidAnswer OnHidReport(SimBox& box, HidSession& session, const HidReport& report) override;
    size_t OnBulkTransfer(SimBox& box, const BulkTransfer& transfer) override;
    // The frame's first byte: 0xEE for every piece of a write frame, 0xF7 for a read request and
    // its reply, 0x00 for the trailer exchange.
    uint8_t BulkCode(SimBox& box, const BulkTransfer& transfer) override;

    struct State;

private:
    State Load(SimBox& box) const;
    void Store(SimBox& box, const State& state) const;
    // Takes the frame; its reply, if any, goes to `reply` (bytes 1-64 of the input report).
    void OnFrame(SimBox& box, std::span<const uint8_t> report, std::vector<uint8_t>& reply);
    void ChipCommand(SimBox& box, State& state, std::span<const uint8_t> payload, int wanted,
                     std::vector<uint8_t>& reply);
    size_t BulkOut(SimBox& box, std::span<const uint8_t> data);
    size_t BulkIn(SimBox& box, std::span<uint8_t> data);

    std::array<uint8_t, 6> m_flashId{};
    uint8_t m_startStatus = 0x80;
    uint8_t m_boxMajor = 2;
    uint8_t m_boxMinor = 0;
    uint32_t m_busyPolls = 2;
};

} // namespace sim
