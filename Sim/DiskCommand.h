// One command block as a box model receives it on the disk face, and the model's answer.
#pragma once

#include "Platform/Scsi/ScsiDevice.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sim {

struct DiskCommand {
    std::span<const uint8_t, 16> block;
    platform::ScsiDirection direction = platform::ScsiDirection::None;
    // In: the box fills it (as much as it answers); Out: the bytes the host sent; None: empty.
    std::span<uint8_t> data;

    uint8_t Operation() const { return block[0]; }
    // The vendor sub-command in byte 1: the command code that faults are keyed by.
    uint8_t Code() const { return block[1]; }
    // Bytes 2-5, most significant first (an address, a sector or 0).
    uint32_t Argument() const {
        return uint32_t{block[2]} << 24 | uint32_t{block[3]} << 16 | uint32_t{block[4]} << 8 | block[5];
    }
};

struct DiskAnswer {
    uint8_t scsiStatus = 0;
    uint32_t bytesMoved = 0;    // bytes of the data phase the box took or gave
    std::vector<uint8_t> sense; // sense data, at most 32 bytes reach the host
    // A box that does not answer at all: the request fails with this text (EIO).
    std::string noAnswer;

    static DiskAnswer Moved(uint32_t bytes) {
        DiskAnswer answer;
        answer.bytesMoved = bytes;
        return answer;
    }
    // CHECK CONDITION with fixed-format sense data.
    static DiskAnswer CheckCondition(uint8_t senseKey, uint8_t asc, uint8_t ascq = 0) {
        DiskAnswer answer;
        answer.scsiStatus = 0x02;
        answer.sense = {0x70, 0, senseKey, 0, 0, 0, 0, 10, 0, 0, 0, 0, asc, ascq, 0, 0, 0, 0};
        return answer;
    }
    // What a box answers to a command it does not have: ILLEGAL REQUEST, invalid command operation code.
    static DiskAnswer IllegalRequest() { return CheckCondition(0x05, 0x20); }
    // ILLEGAL REQUEST, invalid field in the command block (an address or length it refuses).
    static DiskAnswer InvalidField() { return CheckCondition(0x05, 0x24); }
    static DiskAnswer NoAnswer(std::string text) {
        DiskAnswer answer;
        answer.noAnswer = std::move(text);
        return answer;
    }
};

} // namespace sim
