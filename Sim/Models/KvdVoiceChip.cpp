/*
 * Simulates a voice chip for two host faces: disk command blocks enter at OnDisk, HID frames at
 * the Hid methods, and both end in the same RawCommand, Write, ReadData, Information and Playback.
 * The chip's changing state (ISP mode, open write, running sum, busy countdown, echo) is kept as
 * named values of the SimBox, and its memory as images there, so either face sees what the other
 * did. A host enters ISP mode with 0x84, opens a write with 0xD0 or 0xD7, sends data and closes
 * with 0xD1. A partial write also needs its page backed up with 0xD8. Badly formed requests throw
 * SimError, while well-formed writes the chip turns down are reported through the echo value.
 */
#include "Sim/Models/KvdVoiceChip.h"

#include "Sim/FaultRule.h"
#include "Sim/FlashImage.h"
#include "Sim/Models/IcpBoxModel.h"
#include "Sim/SimBox.h"
#include "Sim/SimError.h"
#include "Sim/SimValueText.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <numeric>

namespace sim {

namespace {

using platform::ScsiDirection;

// The defaults apply when the box description leaves the key out. 256 KiB makes 512 pages of 512
// bytes.
constexpr uint64_t kDefaultMemory = 256 * 1024;
constexpr uint32_t kDefaultPdid = 0x12345678;
constexpr uint8_t kDefaultI2CAddress = 0x40;
constexpr uint8_t kDefaultStatus = 0x40;
constexpr uint64_t kDefaultTouchSize = 256;
constexpr uint64_t kMaxTouchSize = 2047;
// One less than a page: a full 512 bytes must be written with the page command 0xD2 and read with
// 0xD3.
constexpr uint32_t kMaxPartial = 511;
// Twelve record bytes and their check byte, as Information builds them.
constexpr uint32_t kInformationLength = 13;
// As the first chip byte, this lets a command sent to I2C address 0 through sub-command 0xF0 pass
// the address check in OnDisk.
constexpr uint8_t kGeneralCall = 0x20;
constexpr uint8_t kGetVolume = 0xF3;
// The status echo on the disk face: the echo byte in a 16-byte reply.
constexpr size_t kEchoReplyLength = 16;

// The ISP commands the chip knows: first byte, length, reply length, whether ISP mode is needed.
struct IspShape {
    uint8_t first;
    // Counts the first byte and the check byte at the end, so 0x84 with length 2 is the command
    // and its check.
    size_t length;
    size_t reply;
    // IspCommand tests this for the commands answered with one return byte. 0xD4 makes its own ISP
    // test, because its refusal is three zeros.
    bool needsIsp;
};
// Commands with a data phase (0xD2, 0xD3, 0xD9, 0xDA and the touch ones) are absent because they
// come by their own sub-commands. A row added here also needs a case in IspCommand, or it is
// accepted without effect.
constexpr IspShape kIsp[] = {
    {0x84, 2, 1, false}, {0x83, 2, 1, false}, {0xD0, 8, 1, true}, {0xD1, 2, 1, true}, {0x11, 2, 2, false},
    {0xD4, 2, 3, true},  {0xD5, 4, 1, true},  {0xD7, 2, 1, true}, {0xD8, 5, 1, true},
};

// nullptr marks a command outside the ISP set, which TakeCommand then measures by its last
// non-zero byte and RawCommand takes without a reply.
const IspShape* ShapeOf(uint8_t first) {
    for (const IspShape& shape : kIsp) {
        if (shape.first == first) {
            return &shape;
        }
    }
    return nullptr;
}

// The sum runs in unsigned and is cut to its low byte at the end. A command that carries its check
// byte must come to 0xFF: 0x84 + 0x7B = 0xFF.
uint8_t Sum8(std::span<const uint8_t> bytes) {
    return static_cast<uint8_t>(std::accumulate(bytes.begin(), bytes.end(), 0u));
}

// The complement fills the sum up to 0xFF, so bytes followed by their check pass the Sum8 test.
// For 0x11 the check is 0xEE.
uint8_t CheckOf(std::span<const uint8_t> bytes) {
    return static_cast<uint8_t>(~Sum8(bytes));
}

// High byte first: 01 02 00 gives 0x10200. More than four bytes would push the leading ones out,
// and callers here pass two to four.
uint32_t Big(std::span<const uint8_t> bytes) {
    uint32_t value = 0;
    for (uint8_t byte : bytes) {
        value = value << 8 | byte;
    }
    return value;
}

// True for an empty span, so a command that fills its block to the last byte passes the test for
// zeros after it.
bool AllZero(std::span<const uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t byte) { return byte == 0; });
}

std::string Hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

// A value not yet set reads as the fallback, so a new box starts outside ISP mode, with no write
// open and not busy.
uint64_t Number(SimBox& box, const char* key, uint64_t fallback = 0) {
    const auto text = box.Value(key);
    uint64_t value = 0;
    return text && ParseNumber(*text, value) ? value : fallback;
}

// Stored as decimal text. Information depends on that when it joins the stored KvdIndex to
// "KvdResource" to find the key again.
void SetNumber(SimBox& box, const char* key, uint64_t value) {
    box.SetValue(key, std::to_string(value));
}

// A missing key gives the fallback, but a key with a bad value throws rather than falling back.
// The `most` limit lets the constructor narrow the result to 8 or 32 bits without losing bits.
uint64_t Key(const BoxDescription& description, const char* key, uint64_t fallback, bool size,
             uint64_t most) {
    const auto text = description.Key(key);
    if (!text) {
        return fallback;
    }
    uint64_t value = 0;
    if (!(size ? ParseSize(*text, value) : ParseNumber(*text, value)) || value > most) {
        throw SimError("box [" + description.id + "] " + key + ": bad value \"" + *text + "\"");
    }
    return value;
}

const char* BusName(KvdVoiceChip::Bus bus) {
    switch (bus) {
    case KvdVoiceChip::Bus::TwoWire:
        return "two-wire";
    case KvdVoiceChip::Bus::I2C:
        return "i2c";
    case KvdVoiceChip::Bus::OneWire:
        return "one-wire";
    }
    // Reached just for a value that is none of the enumerators.
    return "?";
}

// A raw command in the bytes that follow the bus byte(s): an ISP command by its length (the rest
// must be zero), anything else up to its last non-zero byte.
std::span<const uint8_t> TakeCommand(std::span<const uint8_t> bytes) {
    // Past this test there is a first byte to look up, which RawCommand and IspCommand rely on.
    if (bytes.empty() || AllZero(bytes)) {
        throw SimError("a raw command without bytes");
    }
    // The length has to come from the table because a check byte may itself be zero. D8 00 00 27
    // sums to 0xFF, so its check is 00, and trimming zeros would leave four bytes instead of five.
    if (const IspShape* shape = ShapeOf(bytes[0])) {
        if (bytes.size() < shape->length || !AllZero(bytes.subspan(shape->length))) {
            throw SimError("ISP command " + Hex(bytes[0]) + " is not " + std::to_string(shape->length) +
                           " bytes long");
        }
        return bytes.first(shape->length);
    }
    // Outside the ISP set no length is known, so zeros at the end count as filling of the block.
    size_t end = bytes.size();
    while (end > 1 && bytes[end - 1] == 0) {
        --end;
    }
    return bytes.first(end);
}

// Puts `reply` into a data phase of any length the host asks for, zeros after it: for replies
// whose length is the host's to choose.
DiskAnswer Fill(const DiskCommand& command, std::span<const uint8_t> reply) {
    // A host that asks for less than the reply gets its beginning. The reported count is the whole
    // data phase, zeros included.
    const size_t length = std::min(reply.size(), command.data.size());
    std::copy_n(reply.begin(), length, command.data.begin());
    std::fill(command.data.begin() + static_cast<std::ptrdiff_t>(length), command.data.end(), 0);
    return DiskAnswer::Moved(static_cast<uint32_t>(command.data.size()));
}

// A reply of the one length the command has (`reply` first, zeros after it); a data phase of
// another length is refused, so a host asking for the wrong length sees it.
DiskAnswer Answer(const DiskCommand& command, std::span<const uint8_t> reply, size_t length) {
    // `length` may be larger than `reply`: the status echo is one byte answered in a 16-byte data
    // phase, with 15 zeros after it.
    if (command.data.size() != length) {
        throw SimError("a reply of " + std::to_string(length) + " bytes asked for with a data phase of " +
                       std::to_string(command.data.size()));
    }
    return Fill(command, reply);
}

// Where the chip's bytes begin in a command block, and the bus, by sub-command.
struct DiskShape {
    uint8_t code;
    KvdVoiceChip::Bus bus;
    ScsiDirection direction;
    size_t address; // the I2C address's block byte (0: none)
    size_t chip;    // the first byte of the chip's sequence
};
// Where the chip's bytes start after byte 2 or the I2C address, the byte between has a use that
// OnDisk checks: the pull level for one-wire (0 or 1), 0x04 for touch upload and 0x02 for touch
// download. Each code has one row, and Install registers a disk row for each.
constexpr DiskShape kDisk[] = {
    {0xEF, KvdVoiceChip::Bus::TwoWire, ScsiDirection::In, 0, 2},
    {0xF0, KvdVoiceChip::Bus::I2C, ScsiDirection::In, 2, 3},
    {0xB3, KvdVoiceChip::Bus::OneWire, ScsiDirection::In, 0, 3},
    {0xB0, KvdVoiceChip::Bus::TwoWire, ScsiDirection::Out, 0, 2},
    {0xF1, KvdVoiceChip::Bus::I2C, ScsiDirection::Out, 2, 3},
    {0xB1, KvdVoiceChip::Bus::TwoWire, ScsiDirection::In, 0, 2},
    {0xF2, KvdVoiceChip::Bus::I2C, ScsiDirection::In, 2, 3},
    {0xB5, KvdVoiceChip::Bus::TwoWire, ScsiDirection::Out, 0, 2},
    {0xF5, KvdVoiceChip::Bus::I2C, ScsiDirection::Out, 2, 3},
    {0xB6, KvdVoiceChip::Bus::TwoWire, ScsiDirection::In, 0, 2},
    {0xF6, KvdVoiceChip::Bus::I2C, ScsiDirection::In, 2, 3},
    {0xCB, KvdVoiceChip::Bus::TwoWire, ScsiDirection::In, 0, 2},
    {0xB4, KvdVoiceChip::Bus::TwoWire, ScsiDirection::In, 0, 2},
    {0xF4, KvdVoiceChip::Bus::I2C, ScsiDirection::In, 2, 3},
    {0xB2, KvdVoiceChip::Bus::TwoWire, ScsiDirection::Out, 0, 2},
    {0xF3, KvdVoiceChip::Bus::I2C, ScsiDirection::Out, 2, 3},
    {0xB7, KvdVoiceChip::Bus::OneWire, ScsiDirection::Out, 0, 3},
    {0x70, KvdVoiceChip::Bus::TwoWire, ScsiDirection::In, 0, 3},
    {0x72, KvdVoiceChip::Bus::I2C, ScsiDirection::In, 3, 4},
    {0x71, KvdVoiceChip::Bus::TwoWire, ScsiDirection::Out, 0, 3},
    {0x73, KvdVoiceChip::Bus::I2C, ScsiDirection::Out, 3, 4},
};

// OnDisk calls this outside its try block, so an unknown code would leave it as an exception and
// not as a refusal. Install routes just the codes of kDisk there.
const DiskShape& DiskShapeOf(uint8_t code) {
    for (const DiskShape& shape : kDisk) {
        if (shape.code == code) {
            return shape;
        }
    }
    throw SimError("sub-command " + Hex(code) + " is not the voice chip's");
}

// The head of a playback or volume command: its length by the form byte.
size_t PlaybackHead(uint8_t form) {
    // Forms 0x72 and 0x73 have a mask byte between the form and the count. The others have a
    // single byte after the form.
    switch (form) {
    case 0x7D:
    case 0x7A:
    case 0xF2:
    case 0xF1:
        return 2;
    case 0x72:
    case 0x73:
        return 3;
    default:
        throw SimError("playback form " + Hex(form) + " is not the chip's");
    }
}

} // namespace

KvdVoiceChip::KvdVoiceChip(const BoxDescription& description) : m_description(description) {
    // The limit of 1 << 24 follows from the three address bytes in a command, which reach 0xFFFFFF
    // at most.
    m_memorySize = Key(description, "KvdMemorySize", kDefaultMemory, true, 1u << 24);
    m_pdid = static_cast<uint32_t>(Key(description, "KvdPdid", kDefaultPdid, false, UINT32_MAX));
    m_i2cAddress = static_cast<uint8_t>(Key(description, "KvdI2CAddress", kDefaultI2CAddress, false, 0xFF));
    m_busyPolls = Key(description, "KvdBusyPolls", 0, false, UINT32_MAX);
    m_status = static_cast<uint8_t>(Key(description, "KvdStatus", kDefaultStatus, false, 0xFF));
    m_touchSize = Key(description, "KvdTouchSize", kDefaultTouchSize, true, kMaxTouchSize);
    // Whole pages keep the page rounding in Write and in the 0xD8 backup inside the memory.
    if (m_memorySize == 0 || m_memorySize % kPageSize != 0) {
        throw SimError("box [" + description.id + "] KvdMemorySize: not a whole number of 512-byte pages");
    }
    if (m_touchSize == 0) {
        throw SimError("box [" + description.id + "] KvdTouchSize: 0");
    }
    // The result is dropped; the call is made for its exception, so a malformed user space fails
    // when the box is made. The KvdResource keys are parsed later, when a command names them.
    ReadRecord("KvdUserSpace");
}

void KvdVoiceChip::Install(IcpBoxModel& box, const BoxDescription& description) {
    // Each handler below holds a share of this one chip, which keeps it alive as long as the rows
    // and gives both faces the same settings.
    auto chip = std::make_shared<KvdVoiceChip>(description);
    for (const DiskShape& shape : kDisk) {
        IcpBoxModel::DiskRow row;
        row.direction = shape.direction;
        // The chip's bytes fill the block; the chip checks them itself.
        row.reservedFrom = 16;
        row.answer = [chip](SimBox& simBox, const DiskCommand& command) {
            return chip->OnDisk(simBox, command);
        };
        box.AddDiskRow(shape.code, std::move(row));
    }
    // The reset line is the chip's: every level the box drives is noted.
    IcpBoxModel::DiskRow& reset = box.m_diskRows.at(0xAE);
    // The capture copies the old handler before the assignment replaces it, so the new one notes
    // the level and then calls the old one, not itself.
    reset.answer = [set = reset.answer](SimBox& simBox, const DiskCommand& command) {
        simBox.Note("kvd reset " + std::to_string(command.block[2]));
        return set(simBox, command);
    };
    IcpBoxModel::HidRow& hidReset = box.m_hidRows.at(0xAE);
    hidReset.command = [set = hidReset.command](SimBox& simBox, const IcpBoxModel::HidFrame& frame,
                                                std::span<uint8_t> reply) {
        // The level is in header byte 4 here and in block byte 2 on the disk face; the note has
        // the same text for both.
        simBox.Note("kvd reset " + std::to_string(frame.header[4]));
        set(simBox, frame, reply);
    };

    using Frame = IcpBoxModel::HidFrame;
    IcpBoxModel::HidRow raw;
    raw.ownHeader = true;
    raw.command = [chip](SimBox& simBox, const Frame& frame, std::span<uint8_t> reply) {
        chip->HidRaw(simBox, frame.header, reply);
    };
    box.AddHidRow(0xEF, raw);
    IcpBoxModel::HidRow oneWire;
    oneWire.ownHeader = true;
    // The reply span is unnamed because a one-wire command returns no bytes on this face; failure
    // shows as an exception from HidOneWire.
    oneWire.command = [chip](SimBox& simBox, const Frame& frame, std::span<uint8_t>) {
        chip->HidOneWire(simBox, frame.header);
    };
    box.AddHidRow(0xB3, oneWire);
    IcpBoxModel::HidRow echo;
    echo.command = [chip](SimBox& simBox, const Frame&, std::span<uint8_t> reply) {
        chip->HidEcho(simBox, reply);
    };
    box.AddHidRow(0xCB, echo);
    IcpBoxModel::HidRow information;
    information.ownHeader = true;
    information.marked = true;
    information.command = [chip](SimBox& simBox, const Frame& frame, std::span<uint8_t> reply) {
        chip->HidInformation(simBox, frame.header, reply);
    };
    box.AddHidRow(0xB4, information);
    // 0xB0 writes a page, 0xB5 part of a page and 0xB2 plays. `op` is captured by value because
    // the handlers outlive the loop.
    for (uint8_t op : {uint8_t{0xB0}, uint8_t{0xB5}, uint8_t{0xB2}}) {
        IcpBoxModel::HidRow write;
        write.ownHeader = true;
        write.data = IcpBoxModel::HidData::Out;
        write.check = [op](SimBox&, const Frame& frame) {
            // The length counts the data without the check byte, which for the two memory writes
            // sits in the header. A page write is therefore 512 here, not 513.
            if (frame.length == 0 || frame.length > kPageSize) {
                throw SimError("op " + Hex(op) + " with " + std::to_string(frame.length) + " data bytes");
            }
        };
        write.write = [chip, op](SimBox& simBox, const Frame& frame, uint32_t offset,
                                 std::span<const uint8_t> piece) {
            // The chip takes its data in one report.
            if (offset != 0 || piece.size() != frame.length) {
                throw SimError("op " + Hex(op) + " data in more than one report");
            }
            // Playback has another header layout, with the chip's bytes from byte 8 and no check
            // byte in front, so it gets its own method.
            if (op == 0xB2) {
                chip->HidPlayback(simBox, frame.header, frame.length, piece);
            } else {
                chip->HidWrite(simBox, op, frame.header, frame.length, piece);
            }
        };
        box.AddHidRow(op, write);
    }
    for (uint8_t op : {uint8_t{0xB1}, uint8_t{0xB6}}) {
        IcpBoxModel::HidRow read;
        read.ownHeader = true;
        read.data = IcpBoxModel::HidData::In;
        // The range, the check byte and ISP mode are tested here. HidRead and HidReadCheck test
        // nothing more, so this check has to come before them.
        read.check = [chip, op](SimBox& simBox, const Frame& frame) {
            chip->HidCheckRead(simBox, op, frame.header, frame.length);
        };
        read.read = [chip, op](SimBox& simBox, const Frame& frame, uint32_t offset,
                               std::span<uint8_t> piece) {
            if (offset != 0 || piece.size() != frame.length) {
                throw SimError("op " + Hex(op) + " data in more than one report");
            }
            chip->HidRead(simBox, frame.header, offset, piece);
        };
        // The disk face sends the check byte right after the data; here it goes back in the
        // acknowledgement and is computed from a second read of the same span.
        read.dataAck = [chip](SimBox& simBox, const Frame& frame, std::span<uint8_t> reply) {
            reply[0] = chip->HidReadCheck(simBox, frame.header, frame.length);
        };
        box.AddHidRow(op, read);
    }
}

// Matches a rule of kind Model whose word is exactly the one asked for. The words are tested at
// the place they disturb: "badcheck" flips the lowest bit of a check byte, while "badecho" reports
// a refusal after the work is done.
bool KvdVoiceChip::Faulted(SimBox& box, const char* word) const {
    const FaultRule* fault = box.CurrentFault();
    return fault != nullptr && fault->kind == FaultKind::Model && fault->word == word;
}

// The bus name and the chip's own bytes are logged without the block or report around them, so the
// same command reads alike on both faces.
void KvdVoiceChip::Note(SimBox& box, Bus bus, std::span<const uint8_t> bytes, const std::string& tail) const {
    box.Note(std::string("kvd ") + BusName(bus) + " " + HexBytes(bytes) + tail);
}

// A missing key gives nullopt, which callers treat as "no such record"; a key that is there but
// malformed throws.
std::optional<KvdVoiceChip::Record> KvdVoiceChip::ReadRecord(const std::string& key) const {
    const auto text = m_description.Key(key);
    if (!text) {
        return std::nullopt;
    }
    uint64_t values[5] = {};
    size_t count = 0;
    size_t start = 0;
    while (count < 5) {
        const size_t comma = text->find(',', start);
        const std::string field =
            text->substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        std::string trimmed = field;
        // For a field of spaces alone the first erase empties the text. The second then starts at
        // npos + 1, which wraps to 0, and is harmless on an empty string.
        trimmed.erase(0, trimmed.find_first_not_of(' '));
        trimmed.erase(trimmed.find_last_not_of(' ') + 1);
        // The limit is 24 bits, the width of the address and space in the information reply. The
        // test after the loop narrows the last three values to 16 bits.
        if (!ParseNumber(trimmed, values[count]) || values[count] > 0xFFFFFF) {
            break;
        }
        ++count;
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    if (count != 5 || values[2] > 0xFFFF || values[3] > 0xFFFF || values[4] > 0xFFFF) {
        throw SimError("box [" + m_description.id + "] " + key + ": \"" + *text +
                       "\" is not address,space,first,pages,last");
    }
    return Record{static_cast<uint32_t>(values[0]), static_cast<uint32_t>(values[1]),
                  static_cast<uint32_t>(values[2]), static_cast<uint32_t>(values[3]),
                  static_cast<uint32_t>(values[4])};
}

// ---- the disk face ----

DiskAnswer KvdVoiceChip::OnDisk(SimBox& box, const DiskCommand& command) {
    const DiskShape& shape = DiskShapeOf(command.Code());
    const auto block = command.block;
    try {
        // The echo is answered before the other checks, as it has no chip bytes. Reading it does
        // not clear it, so a second request gives the same value.
        if (shape.code == 0xCB) {
            if (!AllZero(block.subspan(2))) {
                throw SimError("the status echo carries no bytes");
            }
            if (Faulted(box, "noecho")) {
                return DiskAnswer::NoAnswer("the chip gave no echo");
            }
            // Holds the outcome of the last write, touch download, or playback on a bus with an
            // echo. Before any of those it reads as accepted.
            const uint8_t echo[1] = {static_cast<uint8_t>(Number(box, "Echo", kAccepted))};
            return Answer(command, echo, kEchoReplyLength);
        }
        if (shape.address != 0) {
            const uint8_t address = block[shape.address];
            // Address 0 is the I2C general call. It is let through for raw commands alone, and
            // just when the first chip byte is 0x20.
            const bool generalCall = shape.code == 0xF0 && address == 0 && block[shape.chip] == kGeneralCall;
            if (address != m_i2cAddress && !generalCall) {
                throw SimError("no chip answers at I2C address " + Hex(address));
            }
        }
        if (shape.bus == Bus::OneWire && block[2] > 1) {
            throw SimError("one-wire pull level " + Hex(block[2]));
        }
        if ((shape.code == 0x70 || shape.code == 0x72) && block[2] != 0x04) {
            throw SimError("touch upload without its 0x04 byte");
        }
        if ((shape.code == 0x71 || shape.code == 0x73) && block[2] != 0x02) {
            throw SimError("touch download without its 0x02 byte");
        }
        const auto chipBytes = block.subspan(shape.chip);
        switch (shape.code) {
        case 0xEF:
        case 0xF0: {
            const auto sequence = TakeCommand(chipBytes);
            // The command has acted by the time Answer compares the lengths, so a refusal for a
            // wrong data phase does not undo it.
            const auto reply = RawCommand(box, shape.bus, sequence);
            // An ISP command's reply comes back in a data phase of exactly its length (a one-byte
            // return byte in one byte); the chip answers any other command with nothing.
            return ShapeOf(sequence[0]) != nullptr ? Answer(command, reply, reply.size()) : Fill(command, reply);
        }
        case 0xB3: {
            const auto sequence = TakeCommand(chipBytes);
            Note(box, shape.bus, sequence);
            // The second byte is 6, or 0 under the "wire" fault. The HID face has no such reply
            // and throws for the same fault.
            const uint8_t reply[2] = {0xC3, static_cast<uint8_t>(Faulted(box, "wire") ? 0 : 6)};
            return Answer(command, reply, sizeof reply);
        }
        case 0xB0:
        case 0xF1:
        case 0xB5:
        case 0xF5: {
            const bool page = chipBytes[0] == 0xD2;
            // The head is the command byte and three address bytes, with two size bytes more for a
            // partial write. Its check byte is the last byte of the data phase.
            const size_t headLength = page ? 4 : 6;
            // The sub-command decides which write is allowed: 0xB0 and 0xF1 take 0xD2, while 0xB5
            // and 0xF5 take 0xD9. This makes the `page` read from the chip byte agree with the
            // sub-command.
            if (chipBytes[0] != (shape.code == 0xB0 || shape.code == 0xF1 ? 0xD2 : 0xD9) ||
                !AllZero(chipBytes.subspan(headLength))) {
                throw SimError("not a write command: " + HexBytes(chipBytes));
            }
            const auto head = chipBytes.first(headLength);
            const uint32_t size = page ? kPageSize : Big(head.subspan(4, 2));
            // One byte more than the data for the check: a page needs 513 bytes, a partial write
            // of 16 needs 17.
            if (command.data.size() != size + 1) {
                throw SimError("a write of " + std::to_string(size) + " bytes with a data phase of " +
                               std::to_string(command.data.size()));
            }
            Note(box, shape.bus, head, " data " + std::to_string(command.data.size()));
            Write(box, shape.bus, head, command.data);
            // The transfer succeeds even when Write turned the data down; the host learns that
            // from the status echo.
            return DiskAnswer::Moved(static_cast<uint32_t>(command.data.size()));
        }
        case 0xB1:
        case 0xF2:
        case 0xB6:
        case 0xF6: {
            const bool page = shape.code == 0xB1 || shape.code == 0xF2;
            // A read's check byte is in the block, as the last byte of the head, so the heads are
            // one byte longer than those of the writes.
            const size_t headLength = page ? 5 : 7;
            if (chipBytes[0] != (page ? 0xD3 : 0xDA) || !AllZero(chipBytes.subspan(headLength))) {
                throw SimError("not a read command: " + HexBytes(chipBytes));
            }
            const auto head = chipBytes.first(headLength);
            Note(box, shape.bus, head);
            uint32_t address = 0;
            uint32_t length = 0;
            ParseRead(box, head, address, length);
            if (command.data.size() != length + 1) {
                throw SimError("a read of " + std::to_string(length) + " bytes with a data phase of " +
                               std::to_string(command.data.size()));
            }
            // ReadData fills the first `length` bytes and returns their check, which goes in the
            // one byte left.
            command.data[length] = ReadData(box, address, command.data.first(length));
            return DiskAnswer::Moved(static_cast<uint32_t>(command.data.size()));
        }
        case 0xB4:
        case 0xF4: {
            // Told apart by the first byte, since it shares the sub-command with the information
            // commands. Unlike them it has no check byte, needs no ISP mode and accepts a data
            // phase of any length.
            if (chipBytes[0] == kGetVolume) {
                // Get channel volume: the bytes of the last volume the chip took.
                if (!AllZero(chipBytes.subspan(3))) {
                    throw SimError("not a get-volume command: " + HexBytes(chipBytes));
                }
                Note(box, shape.bus, chipBytes.first(3));
                return Fill(command, box.ReadBlob("kvdvolume"));
            }
            // The two bytes are a command and its complement: D6 29 for a resource, DB 24 for the
            // user space.
            if (!AllZero(chipBytes.subspan(2)) || Sum8(chipBytes.first(2)) != 0xFF) {
                throw SimError("not an information command: " + HexBytes(chipBytes));
            }
            Note(box, shape.bus, chipBytes.first(2));
            return Answer(command, Information(box, chipBytes[0]), kInformationLength);
        }
        case 0xB2:
        case 0xF3:
        case 0xB7: {
            const size_t headLength = PlaybackHead(chipBytes[0]);
            // Form 0xF1 belongs to one-wire and the others do not, so a mismatch in either
            // direction is refused.
            if ((shape.code == 0xB7) != (chipBytes[0] == 0xF1) || !AllZero(chipBytes.subspan(headLength))) {
                throw SimError("not a playback command on this bus: " + HexBytes(chipBytes));
            }
            Playback(box, shape.bus, chipBytes.first(headLength), command.data);
            return DiskAnswer::Moved(static_cast<uint32_t>(command.data.size()));
        }
        case 0x70:
        case 0x72: {
            const auto head = chipBytes.first(5);
            // For 256 bytes the head is C8 00 01 00 36, which sums to 0xFF, and the data phase is
            // 257 bytes.
            if (head[0] != 0xC8 || head[1] != 0 || Sum8(head) != 0xFF || !AllZero(chipBytes.subspan(5))) {
                throw SimError("not a touch upload command: " + HexBytes(chipBytes));
            }
            Note(box, shape.bus, head);
            const uint32_t size = Big(head.subspan(2, 2));
            if (Number(box, "KvdIsp") != 1 || size == 0 || size > m_touchSize ||
                command.data.size() != size + 1) {
                throw SimError("touch upload of " + std::to_string(size) + " bytes (data phase " +
                               std::to_string(command.data.size()) + ", ISP " +
                               std::to_string(Number(box, "KvdIsp")) + ")");
            }
            // Starts at offset 0 whatever the size, so a shorter upload returns the beginning of
            // the touch data.
            box.Image("kvdtouch", m_touchSize).Read(0, command.data.first(size));
            command.data[size] =
                static_cast<uint8_t>(CheckOf(command.data.first(size)) ^ (Faulted(box, "badcheck") ? 1 : 0));
            return DiskAnswer::Moved(static_cast<uint32_t>(command.data.size()));
        }
        case 0x71:
        case 0x73: {
            const auto head = chipBytes.first(4);
            if (head[0] != 0xC9 || head[1] != 0 || !AllZero(chipBytes.subspan(4))) {
                throw SimError("not a touch download command: " + HexBytes(chipBytes));
            }
            const uint32_t size = Big(head.subspan(2, 2));
            Note(box, shape.bus, head, " data " + std::to_string(command.data.size()));
            // Form and size errors throw and fail the request. A wrong check byte or a missing ISP
            // mode below lets the transfer succeed and shows in the echo.
            if (size == 0 || size > m_touchSize || command.data.size() != size + 1) {
                throw SimError("touch download of " + std::to_string(size) + " bytes (data phase " +
                               std::to_string(command.data.size()) + ")");
            }
            // The head has no check byte of its own; the last data byte completes the sum over
            // head and data together. The cast cuts the sum of two bytes back to eight bits.
            const bool good =
                Number(box, "KvdIsp") == 1 && static_cast<uint8_t>(Sum8(head) + Sum8(command.data)) == 0xFF;
            if (good) {
                box.Image("kvdtouch", m_touchSize).Write(0, command.data.first(size));
                SetNumber(box, "KvdBusyLeft", m_busyPolls);
            } else {
                box.Note("kvd touch download refused");
            }
            SetNumber(box, "Echo", good && !Faulted(box, "badecho") ? kAccepted : kRefused);
            return DiskAnswer::Moved(static_cast<uint32_t>(command.data.size()));
        }
        default:
            // Every row of kDisk is handled above, so this and the final return matter for a row
            // added without a case.
            break;
        }
    } catch (const SimError& problem) {
        // The reason goes to the box's notes, while the host sees the same invalid-field answer
        // for every refusal of this kind.
        box.Note(std::string("kvd refused: ") + problem.what());
        return DiskAnswer::InvalidField();
    }
    return DiskAnswer::IllegalRequest();
}

// ---- what every face shares ----

std::vector<uint8_t> KvdVoiceChip::RawCommand(SimBox& box, Bus bus, std::span<const uint8_t> command) {
    // Noted before it is judged, so a refused command appears in the log too. The command must not
    // be empty, which TakeCommand sees to.
    Note(box, bus, command);
    if (ShapeOf(command[0]) == nullptr) {
        // A chip command outside the ISP set (playback, volume, GPIO and the like): taken, no reply.
        return {};
    }
    return IspCommand(box, command);
}

std::vector<uint8_t> KvdVoiceChip::IspCommand(SimBox& box, std::span<const uint8_t> command) {
    // The first byte must be one of kIsp, as RawCommand has checked; the lookup is dereferenced
    // untested.
    const IspShape& shape = *ShapeOf(command[0]);
    const bool checked = Sum8(command) == 0xFF;
    const bool inIsp = Number(box, "KvdIsp") == 1;
    if (command[0] == 0x11) {
        if (!checked) {
            // Two zeros are not complements of each other, so they cannot pass for a status reply.
            return {0, 0};
        }
        const uint64_t busyLeft = Number(box, "KvdBusyLeft");
        // Each status poll uses up one count: with KvdBusyPolls at 2, two polls get FF FF and the
        // third gets the status. The "chipbusy" fault keeps the answer busy even after the count
        // is used up.
        if (busyLeft != 0 || Faulted(box, "chipbusy")) {
            if (busyLeft != 0) {
                SetNumber(box, "KvdBusyLeft", busyLeft - 1);
            }
            return {0xFF, 0xFF};
        }
        // The status is followed by its complement: the default 0x40 gives 40 BF.
        return {m_status, static_cast<uint8_t>(~m_status ^ (Faulted(box, "badcheck") ? 1 : 0))};
    }
    if (command[0] == 0xD4) {
        if (!checked || !inIsp) {
            return {0, 0, 0};
        }
        // KvdTail leaves out the 0xFF filling at the end of the last page. The same reply comes
        // before and after 0xD1, which leaves the sums alone.
        uint32_t sum = static_cast<uint32_t>(Number(box, "KvdSum") + Number(box, "KvdTail"));
        if (Faulted(box, "wrongsum")) {
            ++sum;
        }
        const uint8_t a = static_cast<uint8_t>(sum >> 8);
        const uint8_t b = static_cast<uint8_t>(sum);
        // High byte, low byte and the complement of their sum: 0x1234 gives 12 34 B9.
        return {a, b, static_cast<uint8_t>(~(a + b) ^ (Faulted(box, "badcheck") ? 1 : 0))};
    }
    // The text is both the reason for the log and the flag: while it is empty the command stands.
    // The tests run in order, so a command with a wrong check byte changes nothing.
    std::string refusal;
    if (!checked) {
        refusal = "check byte";
    } else if (shape.needsIsp && !inIsp) {
        refusal = "not in ISP mode";
    } else if (Faulted(box, "refuse")) {
        refusal = "fault";
    }
    if (refusal.empty()) {
        switch (command[0]) {
        case 0x84:
            SetNumber(box, "KvdIsp", 1);
            break;
        case 0x83:
            SetNumber(box, "KvdIsp", 0);
            // Leaving ISP mode also closes an open write, so Write can test KvdWriting without
            // looking at KvdIsp.
            SetNumber(box, "KvdWriting", 0);
            break;
        case 0xD0: {
            const uint32_t pdid = Big(command.subspan(3, 4));
            if (pdid != m_pdid) {
                // Breaking out here keeps a foreign PDID from falling through, so a write already
                // open and its sums stay as they were.
                refusal = "PDID " + Hex(pdid) + " is not the chip's " + Hex(m_pdid);
                break;
            }
            box.Note("kvd write start project " + Hex(Big(command.subspan(1, 2)) << 16));
            [[fallthrough]];
        }
        case 0xD7:
            // 1: a whole-resource write (its last page may be filled), 2: a partial one.
            SetNumber(box, "KvdWriting", command[0] == 0xD0 ? 1 : 2);
            // The sums start afresh, so 0xD4 covers just the data since this start. The page
            // backup is not cleared, so an 0xD8 sent before 0xD7 still counts.
            SetNumber(box, "KvdSum", 0);
            SetNumber(box, "KvdTail", 0);
            SetNumber(box, "KvdTailFull", 0);
            break;
        case 0xD1:
            SetNumber(box, "KvdWriting", 0);
            // Closing keeps the chip busy for the same number of polls as a data write does.
            SetNumber(box, "KvdBusyLeft", m_busyPolls);
            break;
        case 0xD5: {
            const uint32_t index = Big(command.subspan(1, 2));
            // Refusing an unknown index here is what lets Information dereference the record
            // without a test.
            if (!ReadRecord("KvdResource" + std::to_string(index))) {
                refusal = "no resource " + std::to_string(index);
                break;
            }
            SetNumber(box, "KvdIndex", index);
            break;
        }
        case 0xD8: {
            const uint32_t address = Big(command.subspan(1, 3));
            if (address >= m_memorySize) {
                refusal = "backup at " + Hex(address) + " outside the memory";
                break;
            }
            // The page start plus 1, so that 0 can mean no backup: address 0x1234 is stored as
            // 0x1201, and page 0 as 1. One page is remembered, and a new backup replaces it.
            SetNumber(box, "KvdBackup", address / kPageSize * kPageSize + 1);
            break;
        }
        default:
            break;
        }
    }
    if (!refusal.empty()) {
        box.Note("kvd refused " + HexBytes(command) + ": " + refusal);
    }
    // The commands that come this far have a one-byte reply, the return byte.
    std::vector<uint8_t> reply(shape.reply, 0);
    reply[0] = refusal.empty() ? kAccepted : kRefused;
    return reply;
}

// Suppose the first page is 0x01 and then 511 bytes of 0xFF. KvdTail is 1 and KvdTailFull is
// 130306 & 0xFFFF = 64770. If the write ends there, 0xD4 reports 1; if another page follows, the
// 0xFF bytes were data after all and 64770 is added to KvdSum.
void KvdVoiceChip::CountWrite(SimBox& box, std::span<const uint8_t> data, bool mayBeFilled) {
    // The page written last is held apart: its trailing 0xFF bytes are fill unless more follows.
    uint64_t sum = Number(box, "KvdSum") + Number(box, "KvdTailFull");
    uint64_t tail = 0;
    uint64_t tailFull = 0;
    if (mayBeFilled) {
        size_t end = data.size();
        while (end > 0 && data[end - 1] == 0xFF) {
            --end;
        }
        tail = std::accumulate(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(end), uint64_t{0});
        tailFull = std::accumulate(data.begin(), data.end(), uint64_t{0});
    } else {
        // Nothing is held back: trailing 0xFF bytes count at once, and both tails become 0.
        sum += std::accumulate(data.begin(), data.end(), uint64_t{0});
    }
    // Kept to 16 bits, as 0xD4 reports no more; cutting at each step gives the same result as
    // cutting at the end.
    SetNumber(box, "KvdSum", sum & 0xFFFF);
    SetNumber(box, "KvdTail", tail & 0xFFFF);
    SetNumber(box, "KvdTailFull", tailFull & 0xFFFF);
}

// `data` ends with the check byte and so must hold at least one byte, or the size below would
// wrap. A refusal is not thrown: it is noted and left in Echo, and the memory and sums stay
// unchanged.
void KvdVoiceChip::Write(SimBox& box, Bus bus, std::span<const uint8_t> head, std::span<const uint8_t> data) {
    (void)bus;
    const bool page = head[0] == 0xD2;
    const uint32_t address = Big(head.subspan(1, 3));
    const uint32_t size = static_cast<uint32_t>(data.size() - 1);
    std::string refusal;
    if (static_cast<uint8_t>(Sum8(head) + Sum8(data)) != 0xFF) {
        refusal = "check byte";
    } else if (Number(box, "KvdWriting") == 0) {
        // This covers ISP mode as well, because a write can be opened just in that mode and 0x83
        // closes it.
        refusal = "no write is open";
    } else if (page && (address % kPageSize != 0 || address + uint64_t{kPageSize} > m_memorySize)) {
        refusal = "page address " + Hex(address);
    } else if (!page &&
               (size == 0 || size > kMaxPartial || address / kPageSize != (address + size - 1) / kPageSize ||
                address + uint64_t{size} > m_memorySize)) {
        // The span must stay in one page: 4 bytes at 0x1FE would end at 0x201, in the next page,
        // and are refused. A size of 0 is ruled out first, so `address + size - 1` means the last
        // byte.
        refusal = "partial span " + Hex(address) + "+" + std::to_string(size);
    } else if (!page && Number(box, "KvdBackup") != address / kPageSize * kPageSize + 1) {
        // The backup must be of this very page, so going on to another page needs another 0xD8.
        refusal = "the page at " + Hex(address / kPageSize * kPageSize) + " was not backed up";
    }
    if (refusal.empty()) {
        box.Image("kvd", m_memorySize).Write(address, data.first(size));
        // Filling is assumed just for a page in a write opened by 0xD0. In one opened by 0xD7,
        // trailing 0xFF bytes are data.
        CountWrite(box, data.first(size), page && Number(box, "KvdWriting") == 1);
        SetNumber(box, "KvdBusyLeft", m_busyPolls);
    } else {
        box.Note("kvd write refused: " + refusal);
    }
    // Under "badecho" the memory has been written although the host is told otherwise.
    SetNumber(box, "Echo", refusal.empty() && !Faulted(box, "badecho") ? kAccepted : kRefused);
}

void KvdVoiceChip::ParseRead(SimBox& box, std::span<const uint8_t> head, uint32_t& address,
                             uint32_t& length) const {
    const bool page = head[0] == 0xD3;
    // Both results are set before the checks, so they mean something just when the call returns
    // without throwing.
    address = Big(head.subspan(1, 3));
    length = page ? kPageSize : Big(head.subspan(4, 2));
    if (Sum8(head) != 0xFF) {
        throw SimError("read command check byte: " + HexBytes(head));
    }
    if (Number(box, "KvdIsp") != 1) {
        throw SimError("read outside ISP mode");
    }
    // A read may start anywhere and may cross pages, as long as it ends inside the memory; the
    // one-page rule holds for partial writes alone.
    if ((!page && (length == 0 || length > kMaxPartial)) || address + uint64_t{length} > m_memorySize) {
        throw SimError("read of " + std::to_string(length) + " bytes at " + Hex(address));
    }
}

// The caller must have checked the span with ParseRead. The check byte is computed over what was
// read, so it follows the memory contents.
uint8_t KvdVoiceChip::ReadData(SimBox& box, uint32_t address, std::span<uint8_t> out) {
    box.Image("kvd", m_memorySize).Read(address, out);
    return static_cast<uint8_t>(CheckOf(out) ^ (Faulted(box, "badcheck") ? 1 : 0));
}

std::vector<uint8_t> KvdVoiceChip::Information(SimBox& box, uint8_t command) {
    if (Number(box, "KvdIsp") != 1) {
        throw SimError("information outside ISP mode");
    }
    Record record;
    if (command == 0xD6) {
        // 0xD5 must have chosen a resource first. The index stays set, so several 0xD6 requests
        // may follow one 0xD5.
        const auto index = box.Value("KvdIndex");
        if (!index) {
            throw SimError("resource information before a resource index");
        }
        record = *ReadRecord("KvdResource" + *index);
    } else if (command == 0xDB) {
        // A box without the key answers with a record of zeros and not with a refusal.
        record = ReadRecord("KvdUserSpace").value_or(Record{});
    } else {
        throw SimError("information command " + Hex(command));
    }
    // The space goes before the address, the reverse of their order in the description key. Values
    // are sent high byte first, three bytes for these two and two for the rest.
    std::vector<uint8_t> reply = {
        static_cast<uint8_t>(record.space >> 16),  static_cast<uint8_t>(record.space >> 8),
        static_cast<uint8_t>(record.space),        static_cast<uint8_t>(record.address >> 16),
        static_cast<uint8_t>(record.address >> 8), static_cast<uint8_t>(record.address),
        static_cast<uint8_t>(record.first >> 8),   static_cast<uint8_t>(record.first),
        static_cast<uint8_t>(record.pages >> 8),   static_cast<uint8_t>(record.pages),
        static_cast<uint8_t>(record.last >> 8),    static_cast<uint8_t>(record.last)};
    reply.push_back(static_cast<uint8_t>(CheckOf(reply) ^ (Faulted(box, "badcheck") ? 1 : 0)));
    return reply;
}

void KvdVoiceChip::Playback(SimBox& box, Bus bus, std::span<const uint8_t> head,
                            std::span<const uint8_t> data) {
    std::vector<uint8_t> whole(head.begin(), head.end());
    whole.insert(whole.end(), data.begin(), data.end());
    // This note has the head and the data length; the later one has all the bytes and says whether
    // the command was taken.
    Note(box, bus, head, " data " + std::to_string(data.size()));
    const uint8_t form = head[0];
    bool good = true;
    if (form == 0xF2 || form == 0xF1) {
        // Volume needs at least two data bytes and form 0xF1 at least one; their second head byte
        // is not interpreted.
        good = form == 0xF1 ? !data.empty() : data.size() >= 2;
    } else {
        const bool silence = form == 0x72 || form == 0x73;
        const uint32_t count = head[silence ? 2 : 1];
        // Forms without a mask byte get 1, so that the shared range test below passes for them.
        const uint32_t mask = silence ? head[1] : 1;
        const uint32_t per = form == 0x7D ? 1 : form == 0x7A ? 2 : form == 0x72 ? 2 : 3;
        // For 7A 03 this gives 2 * 3 + 1 = 7 data bytes, and for 72 03 04 it gives 2 * 4 + 1 = 9.
        // The largest, 0x73 with a count of 32, is 97.
        const uint32_t expected = per * count + 1;
        good = count >= 1 && count <= 32 && mask >= 1 && mask <= 3 && data.size() == expected;
    }
    const char* kind = form == 0xF2 ? "volume" : "play";
    if (good) {
        if (form == 0xF2) {
            // Stored as received, and returned unchanged by the get-volume command; a refused
            // volume leaves the old one.
            box.WriteBlob("kvdvolume", data);
        }
        box.Note(std::string("kvd ") + kind + " " + HexBytes(whole));
    } else {
        box.Note(std::string("kvd ") + kind + " refused " + HexBytes(whole));
    }
    // One-wire has no echo, so the result of the last command on the other buses must not be
    // overwritten.
    if (bus != Bus::OneWire) {
        SetNumber(box, "Echo", good && !Faulted(box, "badecho") ? kAccepted : kRefused);
    }
}

// ---- the hid face ----

void KvdVoiceChip::HidRaw(SimBox& box, std::span<const uint8_t> header, std::span<uint8_t> reply) {
    // Byte 4 is the reply length the host asks for, bytes 5-7 must be zero and the chip's command
    // starts at byte 8.
    const uint8_t length = header[4];
    if (length > 16 || !AllZero(header.subspan(5, 3))) {
        throw SimError("raw command with a reply of " + std::to_string(length) + " bytes");
    }
    const auto answer = RawCommand(box, Bus::TwoWire, TakeCommand(header.subspan(8)));
    // The answer is cut to the length asked for and to the room in the reply. A mismatch is not
    // refused here, unlike on the disk face.
    std::copy_n(answer.begin(), std::min<size_t>(std::min<size_t>(answer.size(), length), reply.size()),
                reply.begin());
}

void KvdVoiceChip::HidOneWire(SimBox& box, std::span<const uint8_t> header) {
    // Byte 8 is the pull level, which moves the command on to byte 9.
    if (header[8] > 1 || !AllZero(header.subspan(4, 4))) {
        throw SimError("one-wire report with pull level " + Hex(header[8]));
    }
    Note(box, Bus::OneWire, TakeCommand(header.subspan(9)));
    if (Faulted(box, "wire")) {
        throw SimError("the one-wire line did not answer");
    }
}

void KvdVoiceChip::HidEcho(SimBox& box, std::span<uint8_t> reply) {
    if (Faulted(box, "noecho")) {
        throw SimError("the chip gave no echo");
    }
    // The same value the disk face reads, so a write on one face can be asked about on the other.
    reply[0] = static_cast<uint8_t>(Number(box, "Echo", kAccepted));
}

void KvdVoiceChip::HidInformation(SimBox& box, std::span<const uint8_t> header, std::span<uint8_t> reply) {
    const auto command = header.subspan(8, 2);
    // The reply length must be exactly 13, where HidRaw accepts any length up to 16. ISP mode and
    // the command itself are checked in Information.
    if (header[4] != kInformationLength || !AllZero(header.subspan(5, 3)) || Sum8(command) != 0xFF ||
        !AllZero(header.subspan(10))) {
        throw SimError("not an information header");
    }
    Note(box, Bus::TwoWire, command);
    const auto answer = Information(box, command[0]);
    std::copy_n(answer.begin(), std::min(answer.size(), reply.size()), reply.begin());
}

void KvdVoiceChip::HidWrite(SimBox& box, uint8_t op, std::span<const uint8_t> header, uint32_t length,
                            std::span<const uint8_t> data) {
    const bool page = op == 0xB0;
    const size_t headLength = page ? 4 : 6;
    // Byte 8 holds the check byte of the data, so the head starts at byte 9.
    const auto head = header.subspan(9, headLength);
    // A page head has no size, so the frame must be 512 bytes; a partial head names its size, and
    // the frame has to agree with it.
    if (head[0] != (page ? 0xD2 : 0xD9) || (page ? length != kPageSize : Big(head.subspan(4, 2)) != length)) {
        throw SimError("not a write header: " + HexBytes(header.subspan(4, 12)));
    }
    Note(box, Bus::TwoWire, head, " data " + std::to_string(length + 1));
    // Write expects the check byte behind the data, as the disk face sends it, so it is moved
    // there from the header.
    std::vector<uint8_t> withCheck(data.begin(), data.end());
    withCheck.push_back(header[8]);
    Write(box, Bus::TwoWire, head, withCheck);
}

void KvdVoiceChip::HidCheckRead(SimBox& box, uint8_t op, std::span<const uint8_t> header, uint32_t length) {
    const bool page = op == 0xB1;
    const auto head = header.subspan(9, page ? 5 : 7);
    uint32_t address = 0;
    uint32_t asked = 0;
    // A read has no data to check, so byte 8 must be zero; the head has its own check byte, tested
    // in ParseRead.
    if (head[0] != (page ? 0xD3 : 0xDA) || header[8] != 0) {
        throw SimError("not a read header: " + HexBytes(header.subspan(4, 12)));
    }
    Note(box, Bus::TwoWire, head);
    ParseRead(box, head, address, asked);
    // The frame length sets how much the host will fetch, so it must equal the length the chip was
    // asked for.
    if (asked != length) {
        throw SimError("a read of " + std::to_string(asked) + " bytes in a frame of " +
                       std::to_string(length));
    }
}

void KvdVoiceChip::HidRead(SimBox& box, std::span<const uint8_t> header, uint32_t offset,
                           std::span<uint8_t> piece) {
    // The address is in bytes 10-12, right after the command byte at 9. Install refuses a piece
    // that does not start at 0, so `offset` adds nothing there.
    ReadData(box, Big(header.subspan(10, 3)) + offset, piece);
}

uint8_t KvdVoiceChip::HidReadCheck(SimBox& box, std::span<const uint8_t> header, uint32_t length) {
    // The bytes are read again just for the check and then dropped.
    std::vector<uint8_t> data(length);
    return ReadData(box, Big(header.subspan(10, 3)), data);
}

void KvdVoiceChip::HidPlayback(SimBox& box, std::span<const uint8_t> header, uint32_t length,
                               std::span<const uint8_t> data) {
    const size_t headLength = PlaybackHead(header[8]);
    // 0xF1 and 0xF2 pass PlaybackHead but are refused here, so one-wire playback and volume
    // setting have no way in through this op.
    if (header[8] == 0xF1 || header[8] == 0xF2 || !AllZero(header.subspan(8 + headLength))) {
        throw SimError("not a playback header: " + HexBytes(header.subspan(4, 12)));
    }
    // A wrong count or data length is not thrown: Playback notes it and leaves a refusal in Echo.
    Playback(box, Bus::TwoWire, header.subspan(8, headLength), data.first(length));
}

} // namespace sim
