/*
 * Plays the emulator box in memory for code that talks to it through the SCSI interfaces. The bus
 * opens a device for a drive that has a box, and the device passes each command block on to that
 * shared box. There Execute records the block and looks up a fault, Answer checks the command's
 * shape and works on the memories, and a fault may then alter the result. Devices opened on the
 * same box share its state, so contents survive closing and reopening. One lock guards commands,
 * scripts, faults and the record.
 */
#include "FakeIceBox.h"

#include <algorithm>
#include <cstring>

namespace icetest {

namespace {

using platform::ScsiDirection;

struct Shape {
    ScsiDirection direction;
    int length; // -1: any length above 0 (data commands)
};

// Direction and data length of every command of the table.
std::optional<Shape> ShapeOf(uint8_t code) {
    // A code missing from this switch has no shape, and Answer refuses it.
    switch (code) {
    case 0xAF:
    case 0xAD:
    case 0xC2:
    case 0xC3:
    case 0xA7:
    case 0xA6:
    case 0xA8:
    case 0xA5:
    case 0xA9:
    case 0xC6:
    case 0xC5:
    case 0xC4:
    case 0xCF:
    case 0xC9:
    case 0xAE:
    case 0xC8:
    case 0xC7:
    case 0xA0:
    case 0xA3:
    case 0xCB:
    case 0xCE:
        return Shape{ScsiDirection::In, 2};
    case 0xAB:
    case 0xA2:
        return Shape{ScsiDirection::In, 3};
    case 0xAA:
    case 0x23:
        return Shape{ScsiDirection::In, 6};
    case 0xE3:
    case 0xE4:
        return Shape{ScsiDirection::In, 5};
    case 0xA1:
    case 0xA4:
    case 0xCA:
    case 0xCD:
    case 0x30:
    case 0xE1:
        return Shape{ScsiDirection::In, -1};
    case 0xCC:
    case 0x32:
    case 0xE0:
        return Shape{ScsiDirection::Out, -1};
    case 0xE2:
        return Shape{ScsiDirection::None, 0};
    default:
        return std::nullopt;
    }
}

// The request itself succeeds while the command is turned down: status 0x02 is CHECK CONDITION,
// and the fixed-format sense says illegal request, invalid field in the command block. Callers
// must therefore look beyond requestOk.
platform::ScsiResult Refused() {
    platform::ScsiResult result;
    result.requestOk = true;
    result.scsiStatus = 0x02;
    result.sense[0] = 0x70;
    result.sense[2] = 0x05;
    result.sense[12] = 0x24;
    result.senseLength = 18;
    return result;
}

platform::ScsiResult Moved(uint32_t bytes) {
    platform::ScsiResult result;
    result.requestOk = true;
    result.bytesMoved = bytes;
    return result;
}

// Copies no more than the shorter of the two, so a small buffer is not overrun.
void Reply(std::span<uint8_t> data, std::initializer_list<uint8_t> bytes) {
    std::copy_n(bytes.begin(), std::min(data.size(), bytes.size()), data.begin());
}

} // namespace

FakeIceBox::FakeIceBox() = default;

// Holds the lock from the record to the finished answer, so commands from several threads do not
// mix. The mutex is not recursive: nothing called from here may take it again.
platform::ScsiResult FakeIceBox::Execute(std::span<const uint8_t, 16> cdb, ScsiDirection direction,
                                         std::span<uint8_t> data, uint32_t timeout) {
    std::lock_guard guard(lock);
    Block block;
    block.code = cdb[1];
    block.direction = direction;
    block.length = static_cast<uint32_t>(data.size());
    block.timeout = timeout;
    std::copy(cdb.begin(), cdb.end(), block.cdb.begin());
    // Switching recording off stops the list growing in long runs; receipts are still counted.
    if (recording) {
        m_blocks.push_back(block);
    }
    // Refused and failed commands count as receipts too. With occurrence 2, the first receipt
    // after SetFault passes, the second is hit and the third passes again.
    const int receipt = ++m_received[block.code];
    const auto fault = m_faults.find(block.code);
    const bool faulty =
        fault != m_faults.end() && (fault->second.occurrence == 0 || fault->second.occurrence == receipt);
    // Returns before Answer, so a failed command changes no memory, uses up no scripted status and
    // is not seen by the echo command.
    if (faulty && fault->second.kind == Fault::Fail) {
        platform::ScsiResult failed;
        failed.systemError = 5; // EIO
        failed.errorText = "the fake box failed the request";
        return failed;
    }
    platform::ScsiResult result = Answer(block, data);
    // Set after Answer, because 0xCB must still find the code of the command before it.
    m_previous = block.code;
    // Lowers just the reported count; Answer has already moved the data in full.
    if (faulty && fault->second.kind == Fault::Short) {
        result.bytesMoved = std::min(result.bytesMoved, fault->second.value);
    }
    // Replaces a byte of the caller's buffer after the answer, so the box's own memories keep the
    // right value. An index beyond the data does nothing.
    if (faulty && fault->second.kind == Fault::Byte && fault->second.value < data.size()) {
        data[fault->second.value] = fault->second.byte;
    }
    return result;
}

platform::ScsiResult FakeIceBox::Answer(const Block& block, std::span<uint8_t> data) {
    const std::optional<Shape> shape = ShapeOf(block.code);
    // The opcode, the direction and the exact length must agree with the table; a length of -1
    // accepts whatever is not empty.
    if (block.cdb[0] != 0x06 || !shape || shape->direction != block.direction ||
        (shape->length >= 0 && static_cast<int>(data.size()) != shape->length) ||
        (shape->length < 0 && data.empty())) {
        return Refused();
    }
    const uint32_t word = block.Word();
    // The SPI commands carry their address high byte first. Bytes 00 01 00 00 give the word 0x100,
    // swapped to 0x10000.
    const uint32_t swapped = __builtin_bswap32(word);
    const auto size = static_cast<uint32_t>(data.size());
    // Adds in 64 bits, so an address near the top of the 32-bit range cannot wrap round and pass.
    const auto within = [](uint64_t start, uint64_t length, uint64_t limit) {
        return start + length <= limit;
    };
    switch (block.code) {
    case 0xAF:
        Reply(data, {0xBF, 0x06});
        break;
    case 0xAB:
        Reply(data, {static_cast<uint8_t>(chipId >> 8), static_cast<uint8_t>(chipId), 0xBB});
        break;
    case 0xAA:
        Reply(data, {static_cast<uint8_t>(version >> 24), static_cast<uint8_t>(version >> 16),
                     static_cast<uint8_t>(version >> 8), static_cast<uint8_t>(version), boardId, 0x06});
        break;
    case 0xAD:
        online = static_cast<int>(word);
        Reply(data, {0x5A, 0xBD});
        break;
    case 0xA2:
        ++statusReads;
        // Raw pairs go first, then the scripted statuses, then the lasting one.
        if (!m_raw.empty()) {
            Reply(data, {m_raw.front().first, m_raw.front().second, 0x06});
            m_raw.pop_front();
            break;
        }
        if (!m_status.empty()) {
            Reply(data, {m_status.front(), 0xB2, 0x06});
            m_status.pop_front();
        } else {
            Reply(data, {m_statusAfter, 0xB2, 0x06});
        }
        break;
    case 0xAE:
        resetLine = static_cast<int>(word);
        Reply(data, {0xBE, 0x06});
        break;
    case 0xCF:
        std::fill(flash.begin(), flash.end(), 0xFF);
        Reply(data, {0xDF, 0x06});
        break;
    case 0x23:
        // Low byte first: 0x1640EF is sent as EF 40 16 00.
        Reply(data, {0x06, 0x23, static_cast<uint8_t>(spiId), static_cast<uint8_t>(spiId >> 8),
                     static_cast<uint8_t>(spiId >> 16), static_cast<uint8_t>(spiId >> 24)});
        break;
    case 0xA0:
        // The low half of the word is the address and the next byte the value: 0x5A0010 puts 0x5A
        // at 0x10.
        if ((word & 0xFFFF) >= ram.size()) {
            return Refused();
        }
        ram[word & 0xFFFF] = static_cast<uint8_t>(word >> 16);
        Reply(data, {0xB0, 0x06});
        break;
    case 0xA3:
        if ((word & 0xFFFF) >= sfr.size()) {
            return Refused();
        }
        sfr[word & 0xFFFF] = static_cast<uint8_t>(word >> 16);
        Reply(data, {0xB3, 0x06});
        break;
    case 0xA1:
    case 0xA4: {
        const auto& memory = block.code == 0xA1 ? ram : sfr;
        if (!within(word, size, memory.size())) {
            return Refused();
        }
        std::memcpy(data.data(), memory.data() + word, size);
        break;
    }
    case 0xCA:
    case 0xCD:
        if (!within(word, size, flash.size())) {
            return Refused();
        }
        std::memcpy(data.data(), flash.data() + word, size);
        break;
    case 0xCC: {
        // Bit 23 is not part of the address: 0x800100 programs from 0x100.
        const uint32_t address = word & ~0x800000u;
        if (!within(address, size, flash.size())) {
            return Refused();
        }
        for (uint32_t i = 0; i < size; ++i) {
            // The AND lets bits go from 1 to 0 but not back: 0x3C over 0xF0 leaves 0x30 until an
            // erase.
            flash[address + i] &= data[i];
        }
        break;
    }
    case 0xCE:
        // Erases the 512-byte sector holding the address: 0x345 clears 0x200 to 0x3FF. Beyond the
        // flash nothing is erased, yet the reply is the same.
        if (word < flash.size()) {
            std::fill_n(flash.begin() + (word / 512 * 512), 512, 0xFF);
        }
        Reply(data, {0xDE, 0x06});
        break;
    case 0xCB:
        // After 0xCF this answers 0xDF and 0xDB.
        Reply(data, {static_cast<uint8_t>(m_previous + 0x10), 0xDB});
        break;
    case 0x30:
        if (!within(swapped, size, spi.size())) {
            return Refused();
        }
        std::memcpy(data.data(), spi.data() + swapped, size);
        break;
    case 0x32:
        if (!within(swapped, size, spi.size())) {
            return Refused();
        }
        std::memcpy(spi.data() + swapped, data.data(), size);
        // Bytes are replaced outright, so unlike 0xCC this needs no erase first.
        break;
    case 0xE0:
        if (!within(word, size, firmware.size())) {
            return Refused();
        }
        std::memcpy(firmware.data() + word, data.data(), size);
        // Keeps the highest end written, so blocks may come in whatever order; 0x400 bytes at
        // 0x800 make it 0xC00.
        firmwareLength = std::max(firmwareLength, word + size);
        break;
    case 0xE1:
        if (!within(word, size, firmware.size())) {
            return Refused();
        }
        std::memcpy(data.data(), firmware.data() + word, size);
        break;
    case 0xE2:
        programmed = true;
        // The new version is the first four of the last twelve bytes, high byte first; for a
        // length of 0x1000 they start at 0xFF4. A shorter image leaves the version alone.
        if (firmwareLength >= 12) {
            const uint8_t* v = firmware.data() + firmwareLength - 12;
            version = uint32_t(v[0]) << 24 | v[1] << 16 | v[2] << 8 | v[3];
        }
        break;
    case 0xE3:
        Reply(data, {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
                     static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 24), 0xF3});
        break;
    case 0xE4:
        Reply(data, {0x78, 0x56, 0x34, 0x12, 0xF4});
        break;
    default:
        // The control commands answer their code + 0x10 and 0x06.
        Reply(data, {static_cast<uint8_t>(block.code + 0x10), 0x06});
        break;
    }
    return Moved(size);
}

// Gives a copy, which the caller can walk through while commands still arrive.
std::vector<Block> FakeIceBox::Blocks() const {
    std::lock_guard guard(const_cast<std::mutex&>(lock));
    return m_blocks;
}

std::vector<uint8_t> FakeIceBox::Codes() const {
    std::vector<uint8_t> codes;
    // Blocks takes the lock, so this method must not hold it as well.
    for (const Block& block : Blocks()) {
        codes.push_back(block.code);
    }
    return codes;
}

void FakeIceBox::ClearBlocks() {
    std::lock_guard guard(lock);
    m_blocks.clear();
}

// A code has one fault at a time; a new one replaces it and starts the count of receipts afresh.
void FakeIceBox::SetFault(uint8_t code, Fault fault) {
    std::lock_guard guard(lock);
    m_faults[code] = fault;
    m_received[code] = 0;
}

void FakeIceBox::ClearFaults() {
    std::lock_guard guard(lock);
    m_faults.clear();
}

// Replaces what was left of an earlier script.
void FakeIceBox::ScriptStatus(std::vector<uint8_t> statuses, uint8_t then) {
    std::lock_guard guard(lock);
    m_status.assign(statuses.begin(), statuses.end());
    m_statusAfter = then;
}

void FakeIceBox::ScriptRawStatus(std::vector<std::pair<uint8_t, uint8_t>> pairs) {
    std::lock_guard guard(lock);
    m_raw.assign(pairs.begin(), pairs.end());
}

platform::ScsiResult FakeIceDevice::Execute(std::span<const uint8_t, 16> cdb,
                                            platform::ScsiDirection direction, std::span<uint8_t> data,
                                            uint32_t timeoutSeconds) {
    // Turned away with error 22 (EINVAL) before reaching the box, so the block is neither recorded
    // nor counted.
    if (direction == platform::ScsiDirection::None && !data.empty()) {
        platform::ScsiResult refused;
        refused.systemError = 22;
        refused.errorText = "data without a direction";
        return refused;
    }
    return m_box->Execute(cdb, direction, data, timeoutSeconds);
}

// Drives without a box are listed too, though Open will not open them.
std::vector<platform::ScsiDeviceInfo> FakeIceBus::Enumerate() {
    std::vector<platform::ScsiDeviceInfo> list;
    for (const Drive& drive : drives) {
        list.push_back(drive.info);
    }
    return list;
}

// Matches by path, and the first drive with a box wins. Only successful opens are counted;
// otherwise the result is null and the error text is set if the caller passed a string.
std::unique_ptr<platform::IScsiDevice> FakeIceBus::Open(const platform::ScsiDeviceInfo& device,
                                                        std::string* error) {
    for (const Drive& drive : drives) {
        if (drive.info.path == device.path && drive.box) {
            ++opens;
            return std::make_unique<FakeIceDevice>(drive.box, drive.info);
        }
    }
    if (error != nullptr) {
        *error = device.path + ": no such device";
    }
    return nullptr;
}

platform::ScsiDeviceInfo FakeIceBus::BoxInfo(std::string product, uint32_t maxTransfer) {
    platform::ScsiDeviceInfo info;
    // Must come before the move below, which takes the product's text. Equal products give equal
    // paths, so two boxes need different names.
    info.path = "fake:" + product;
    info.vendor = "veltRane";
    info.product = std::move(product);
    info.maxTransfer = maxTransfer;
    info.onUsb = true;
    info.removable = true;
    return info;
}

} // namespace icetest
