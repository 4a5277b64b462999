/*
 * Answers the KVD5 box over two faces that share one saved state: 65-byte HID command frames drive
 * the chip and the box registers, and bulk transfers move flash contents. A HID frame is checked
 * and carried out when it arrives, and its reply waits in the session until an input report
 * collects it. A bulk read or write spans several transfers, so its progress is kept in the model
 * image and loaded and stored again around each transfer. A command frame or a new box generation
 * abandons a bulk exchange in progress. A request that breaks the protocol mostly ends in a
 * SimError, which is thrown before the changed state is stored.
 */
#include "Sim/Models/KVD5BoxModel.h"

#include "Sim/FaultRule.h"
#include "Sim/FlashImage.h"
#include "Sim/ModelRegistry.h"
#include "Sim/SimBox.h"
#include "Sim/SimError.h"
#include "Sim/SimValueText.h"

#include <algorithm>
#include <any>
#include <bit>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

namespace sim {

// model.bin, field by field; the host and every process simulating the box share one byte order.
struct KVD5BoxModel::State {
    // Marks an image that already holds a state; Load starts afresh when these bytes differ.
    char magic[4];
    uint8_t status1;
    uint8_t status2;
    // Set once the host's trailer frame has arrived, and cleared when the 64-byte trailer reply
    // has been read.
    uint8_t pendingTrailer;
    uint8_t trailerOwed; // the last read reply's length had bit 6 clear: the trailer comes next
    uint32_t busyPolls; // status reads that still answer busy
    // Set by a read request and cleared by the bulk IN that delivers the data; readAddress and
    // readCount mean something only while it is set.
    uint32_t pendingRead;
    uint32_t readAddress;
    uint32_t readCount;
    uint32_t frameRemaining; // bytes of the write frame still to come
    uint32_t frameAddress;   // where its next data byte goes
    // Indexed by a single byte, so no register number can run outside the array. Command 0xB8
    // writes them, 0xBA reads them, and 0xF2 leaves its sum in 0x31 to 0x34.
    uint8_t chipRegisters[256];
    uint8_t boxRegisters[4]; // 0x5214, 0x5014 (first form), 0x5214 (second form), resets seen
    uint64_t bulkGeneration; // the box's generation the bulk exchange in progress began in
};

namespace {

// The box forgets a bulk exchange it was in (a write frame half received, a read or trailer
// pending) when it left the bus or the host moved on to a command frame.
void ForgetBulkExchange(KVD5BoxModel::State& state) {
    // Clearing the flags and the remaining count is enough: the addresses and readCount are read
    // only while one of these is non-zero, and each new request sets them again.
    state.frameRemaining = 0;
    state.pendingRead = 0;
    state.pendingTrailer = 0;
    state.trailerOwed = 0;
}

} // namespace

namespace {

// Load and Store move the state as raw bytes, which is defined only for a trivially copyable type.
// A string or vector member would break this.
static_assert(std::is_trivially_copyable_v<KVD5BoxModel::State>);
constexpr char kMagic[4] = {'K', 'V', 'D', '5'};
// The image is larger than the struct, so fields can be appended without resizing it. Moving or
// resizing existing fields makes saved images read wrongly unless the magic changes too.
constexpr uint64_t kStateSize = 1024;
static_assert(sizeof(KVD5BoxModel::State) <= kStateSize);

constexpr uint8_t kPoweredDown = 0x80;
constexpr uint8_t kPoweredUp = 0x40;
constexpr uint8_t kPlaying = 0x04;
constexpr uint8_t kBusy = 0x01;
// Bit 7 of a USB endpoint address gives the direction, so 0x83 is endpoint 3 towards the host and
// 0x04 is endpoint 4 towards the box.
constexpr int kOutEndpoint = 0x04;
constexpr int kInEndpoint = 0x83;
constexpr size_t kMaxPiece = 4096;
// Bounds the data of one write frame. The block length counts four bytes more than the data, so
// the largest accepted is 0xFFFB.
constexpr uint32_t kMaxBlockData = 0xFFF7;

// Bulk frames and the operand of 0xF2 carry numbers most significant byte first, whereas the
// register addresses in HID frames come low byte first. Neither reader checks bounds, so callers
// check the size beforehand.
uint32_t BE16(const uint8_t* p) {
    return uint32_t{p[0]} << 8 | p[1];
}
uint32_t BE24(const uint8_t* p) {
    return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
}

std::string Hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

// Being noreturn, it can end a function or branch that would otherwise have to return a value or
// set a variable.
[[noreturn]] void Refuse(const std::string& text) {
    throw SimError(text);
}

// True only while the current fault is of the Model kind and carries exactly this word. The words
// used here are busy, length, flip and status0.
bool ModelFault(SimBox& box, const char* word) {
    const FaultRule* fault = box.CurrentFault();
    return fault != nullptr && fault->kind == FaultKind::Model && fault->word == word;
}

// The flash's Fletcher sum as the chip computes it for 0xF2.
uint32_t FlashChecksum(std::span<const uint8_t> data) {
    // Both sums start at 0xFFFF and are folded to 16 bits by adding the carries back in. For the
    // single byte 0x01, s1 becomes 0x10000 and folds to 1, s2 becomes 0x1FFFF and folds to
    // 0x10000, and the result is 0x00010001.
    uint32_t s1 = 0xFFFF;
    uint32_t s2 = 0xFFFF;
    size_t at = 0;
    while (at < data.size()) {
        // Folding every 360 bytes keeps s2, which grows with the square of the run length, far
        // below 32 bits: a run adds about 40 million at most.
        const size_t end = std::min(data.size(), at + 360);
        for (; at < end; ++at) {
            s1 += data[at];
            s2 += s1;
        }
        s1 = (s1 & 0xFFFF) + (s1 >> 16);
        s2 = (s2 & 0xFFFF) + (s2 >> 16);
    }
    // The last fold of s2 is done in place in the upper half: its high half is added to its low
    // half shifted up, and s1 fills the lower half.
    return ((s2 & 0xFFFF0000u) + (s2 << 16)) | ((s1 & 0xFFFF) + (s1 >> 16));
}

// A missing key gives the fallback. A key that is present must parse as a number from 0 to 0xFF,
// otherwise construction fails with the key's name in the message.
uint8_t KeyByte(const BoxDescription& description, const char* key, uint8_t fallback) {
    const auto text = description.Key(key);
    uint64_t value = fallback;
    if (text && (!ParseNumber(*text, value) || value > 0xFF)) {
        throw SimError("bulk box " + description.id + ": " + key + " must be a byte, not \"" + *text + "\"");
    }
    return static_cast<uint8_t>(value);
}

} // namespace

KVD5BoxModel::KVD5BoxModel(const BoxDescription& description) {
    const FlashDescription* flash = description.Flash(1);
    if (flash == nullptr) {
        throw SimError("bulk box " + description.id + ": Flash1Size must be given");
    }
    // The size code is the exponent of a power-of-two size, so 0x100000 bytes give 20 (0x14). The
    // two sizes that are not powers of two have the codes 1 and 2, which cannot clash because the
    // exponents run from 15 to 30.
    uint8_t sizeCode = 0;
    if (flash->size == 0xB000) {
        sizeCode = 1;
    } else if (flash->size == 0x15000) {
        sizeCode = 2;
    } else if (std::has_single_bit(flash->size) && flash->size >= (1u << 15) && flash->size <= (1ull << 30)) {
        sizeCode = static_cast<uint8_t>(std::countr_zero(flash->size));
    } else {
        throw SimError("bulk box " + description.id +
                       ": Flash1Size must be 0xB000, 0x15000 or a power of two from 32K");
    }
    std::copy_n(flash->id.begin(), std::min(flash->id.size(), m_flashId.size()), m_flashId.begin());
    if (flash->id.size() < 3) {
        m_flashId[2] = 0x01; // a chip that has an id at all answers byte 2 non-zero
    }
    // Written after the id is copied, so the size code wins over a fifth id byte from the
    // description.
    m_flashId[4] = sizeCode;
    m_startStatus = KeyByte(description, "Status", kPoweredDown);
    m_boxMajor = KeyByte(description, "BoxRegister30", 2);
    m_boxMinor = KeyByte(description, "BoxRegister130", 0);
    m_busyPolls = KeyByte(description, "BusyPolls", 2);
}

DiskAnswer KVD5BoxModel::OnDiskCommand(SimBox& box, const DiskCommand&) {
    Refuse("bulk box " + box.Id() + " has no disk face");
}

FlashImage& KVD5BoxModel::StateImage(SimBox& box) {
    return box.Image("model", kStateSize);
}

// An image without the magic counts as a box not used yet: every field is zeroed and only the
// start status is taken from the description. The result is a copy, so changes are lost unless the
// caller passes it to Store.
KVD5BoxModel::State KVD5BoxModel::Load(FlashImage& image) const {
    State state;
    image.Read(0, std::span(reinterpret_cast<uint8_t*>(&state), sizeof state));
    if (std::memcmp(state.magic, kMagic, sizeof kMagic) != 0) {
        std::memset(&state, 0, sizeof state);
        std::memcpy(state.magic, kMagic, sizeof kMagic);
        state.status1 = m_startStatus;
    }
    return state;
}

void KVD5BoxModel::Store(FlashImage& image, const State& state) {
    image.Write(0, std::span(reinterpret_cast<const uint8_t*>(&state), sizeof state));
}

// ---- HID face ----

uint8_t KVD5BoxModel::HidCommandCode(const HidSession&, const HidReport& report) const {
    // Finds the chip command inside its wrapper. A 07 F7 frame has a zero and the wanted length in
    // bytes 5 and 6, so the command is byte 7; a 06 EE frame has it directly at byte 5. Other
    // frames are known by their op byte, and reports too short to look into give 0.
    const auto& r = report.data;
    if (r.size() < 8) {
        return 0;
    }
    if (r[1] == 0x07 && r[2] == 0xF7) {
        return r[7];
    }
    if (r[1] == 0x06 && r[2] == 0xEE) {
        return r[5];
    }
    return r[2];
}

HidAnswer KVD5BoxModel::OnHidReport(SimBox& box, HidSession& session, const HidReport& report) {
    switch (report.kind) {
    case HidReportKind::FeatureOut: {
        std::vector<uint8_t> reply;
        OnFrame(box, report.data, reply);
        // A frame without a reply stores an empty vector, which also drops an earlier reply nobody
        // read. When OnFrame throws, this line is not reached and the earlier reply stays.
        session.frame = std::move(reply);
        return HidAnswer::Moved(report.data.size());
    }
    case HidReportKind::InputReport: {
        // The pointer form of any_cast gives null when the session holds no frame reply yet, so
        // that case is refused just like an empty one.
        auto* reply = std::any_cast<std::vector<uint8_t>>(&session.frame);
        if (reply == nullptr || reply->empty()) {
            return HidAnswer::Refuse("input report asked for with no command frame to answer");
        }
        // A short-transfer fault cuts the reply on purpose: the host gets its first bytes, as a
        // report cut on the wire would bring them, so that it has to see the cut itself.
        const FaultRule* cut = box.CurrentFault();
        const bool cutShort = cut != nullptr && cut->kind == FaultKind::Short;
        if (report.data.size() < 65 && !cutShort) {
            return HidAnswer::Refuse("input report of " + std::to_string(report.data.size()) +
                                     " bytes asked for, the box's are 65");
        }
        // Byte 0 is the report id, 0, and the 64 reply bytes follow from byte 1. A buffer larger
        // than 65 bytes is zero-filled past the end.
        std::vector<uint8_t> whole(65, 0);
        std::copy(reply->begin(), reply->end(), whole.begin() + 1);
        const size_t moved = std::min(whole.size(), report.data.size());
        std::fill(report.data.begin(), report.data.end(), 0);
        std::copy_n(whole.begin(), moved, report.data.begin());
        // Each reply can be read once; a second input report without a new command frame is
        // refused.
        reply->clear();
        return HidAnswer::Moved(moved);
    }
    default:
        return HidAnswer::Refuse(std::string("the box takes no ") + HidReportKindName(report.kind) +
                                 " report");
    }
}

// The layout is report id, kind, op, a zero, the length, that many body bytes, the check byte and
// zeros up to 65. The checks run before any state is loaded, so the branches below can index the
// body once they have tested its length.
void KVD5BoxModel::OnFrame(SimBox& box, std::span<const uint8_t> report, std::vector<uint8_t>& reply) {
    if (report.size() != 65) {
        Refuse("feature report of " + std::to_string(report.size()) + " bytes, the box's are 65");
    }
    if (report[0] != 0 || report[3] != 0) {
        Refuse("feature report with report id " + std::to_string(report[0]) + " and byte 3 " +
               std::to_string(report[3]) + ": both must be 0");
    }
    const uint8_t kind = report[1];
    const uint8_t op = report[2];
    const size_t length = report[4];
    // The check byte sits at index 5 + length and must be inside the 65 bytes, so the longest body
    // is 59.
    if (5 + length >= report.size()) {
        Refuse("frame length byte " + std::to_string(length) + " leaves no room for the check byte");
    }
    uint8_t sum = 0;
    // The kind byte is outside the sum, which runs from the op to the check byte. Reading register
    // 0x0030 adds 0x21 + 0x00 + 0x02 + 0x30 + 0x00 = 0x53, so its check byte must be 0xAD.
    for (size_t i = 2; i <= 5 + length; ++i) {
        sum = static_cast<uint8_t>(sum + report[i]);
    }
    if (sum != 0) {
        Refuse("frame check byte 0x" + HexBytes(report.subspan(5 + length, 1)) +
               " does not make the frame sum 0");
    }
    if (std::any_of(report.begin() + static_cast<std::ptrdiff_t>(6 + length), report.end(),
                    [](uint8_t b) { return b != 0; })) {
        Refuse("frame bytes after the check byte must be 0");
    }
    FlashImage& image = StateImage(box);
    State state = Load(image);
    // Even a status poll sent between two pieces of a write frame ends that frame, and the next
    // piece is then taken as a new frame head.
    ForgetBulkExchange(state);
    const std::span<const uint8_t> body = report.subspan(5, length);
    if (kind == 0x07 && op == 0xF7) {
        if (length < 3 || length > 59 || body[0] != 0 || body[1] == 0) {
            Refuse("command frame with reply: length " + std::to_string(length) +
                   " must be 3 to 59, byte 5 0 and the wanted length not 0");
        }
        ChipCommand(box, state, body.subspan(2), body[1], reply);
    } else if (kind == 0x06 && op == 0xEE) {
        if (length < 1 || length > 59) {
            Refuse("command frame without reply: length " + std::to_string(length) + " must be 1 to 59");
        }
        ChipCommand(box, state, body, 0, reply);
    } else if (kind == 0x05 && op == 0x21) {
        if (length != 2) {
            Refuse("register read frame: length " + std::to_string(length) + " must be 2");
        }
        const uint32_t address = uint32_t{body[0]} | uint32_t{body[1]} << 8;
        uint8_t value = 0;
        if (address == 0x0030) {
            value = m_boxMajor;
        } else if (address == 0x0130) {
            value = m_boxMinor;
        } else {
            Refuse("register read of 0x" + Hex(address, 4) + ": the box answers 0x0030 and 0x0130");
        }
        reply.assign(64, 0);
        reply[0] = 2;
        reply[1] = 0x21;
        reply[2] = value;
    } else if (kind == 0x06 && (op == 0x22 || op == 0x27)) {
        if (length != 3) {
            Refuse("register write frame: length " + std::to_string(length) + " must be 3");
        }
        const uint32_t address = uint32_t{body[0]} | uint32_t{body[1]} << 8;
        if (address == 0x5214 && op == 0x22) {
            state.boxRegisters[0] = body[2];
        } else if (address == 0x5214 && op == 0x27) {
            state.boxRegisters[2] = body[2];
            box.Note("chip reset (second form)");
            state.status1 = kPoweredUp;
            state.busyPolls = 0;
        } else if (address == 0x5014 && op == 0x22) {
            // The first reset form is a pulse: 0x10 followed by 0x00. The old value must be
            // compared before it is overwritten below, and writing 0x00 alone resets nothing.
            if (state.boxRegisters[1] == 0x10 && body[2] == 0x00) {
                box.Note("chip reset");
                state.status1 = kPoweredUp;
                state.busyPolls = 0;
            }
            state.boxRegisters[1] = body[2];
        } else {
            Refuse("register write of 0x" + Hex(address, 4) + " with op 0x" + Hex(op, 2));
        }
    } else {
        Refuse("unknown frame " + HexBytes(report.subspan(1, 2)));
    }
    // Reached only when no branch refused the frame, so a refused one leaves the saved state as it
    // was.
    Store(image, state);
}

// A wanted length above 0 selects the commands that reply, and 0 those that only act and leave the
// answer empty. The same code can therefore mean different things in the two switches. The caller
// guarantees at least one payload byte.
void KVD5BoxModel::ChipCommand(SimBox& box, State& state, std::span<const uint8_t> payload, int wanted,
                               std::vector<uint8_t>& answer) {
    std::array<uint8_t, 63> reply{};
    size_t replyLength = 0;
    const uint8_t command = payload[0];
    // The count includes the command byte and must match exactly, which is what makes the payload
    // indexes after it valid.
    const auto needs = [&](size_t count) {
        if (payload.size() != count) {
            Refuse("chip command 0x" + HexBytes(payload.first(1)) + " takes " + std::to_string(count) +
                   " bytes, not " + std::to_string(payload.size()));
        }
    };
    const auto flash = [&box]() -> FlashImage& { return box.Flash(1); };
    if (wanted > 0) {
        switch (command) {
        case 0x40:
            needs(2);
            reply[0] = state.status1;
            // The count falls by one with each status read, so a setting of 2 gives two busy
            // answers and then a ready one. The busy fault keeps the bit set even after the count
            // has reached 0.
            if (state.busyPolls > 0 || ModelFault(box, "busy")) {
                reply[0] |= kBusy;
                state.busyPolls -= state.busyPolls > 0 ? 1 : 0;
            }
            reply[1] = state.status2;
            replyLength = 2;
            break;
        case 0x48:
            needs(1);
            std::copy(m_flashId.begin(), m_flashId.end(), reply.begin());
            replyLength = 6;
            break;
        case 0xBA:
            needs(2);
            reply[0] = 0xBA;
            reply[1] = payload[1];
            reply[2] = state.chipRegisters[payload[1]];
            replyLength = 3;
            break;
        default:
            box.Note("chip command 0x" + HexBytes(payload.first(1)) + " answered with zeros");
            // Only unknown commands use the wanted length, capped at 63 because the count byte
            // takes the first of the 64 reply bytes. Known commands report their own fixed length.
            replyLength = std::min<size_t>(static_cast<size_t>(wanted), reply.size());
            break;
        }
        answer.assign(64, 0);
        // The length fault alters only this count byte; the data after it stay correct.
        answer[0] = ModelFault(box, "length") ? 0xFF : static_cast<uint8_t>(replyLength);
        std::copy_n(reply.begin(), replyLength, answer.begin() + 1);
        return;
    }
    switch (command) {
    case 0x10:
        needs(1);
        state.status1 = kPoweredUp;
        break;
    case 0x2A:
        needs(1);
        // Clears just the playing bit: a status of 0x44 becomes 0x40. Command 0x10 above replaces
        // the whole status byte instead.
        state.status1 &= static_cast<uint8_t>(~kPlaying);
        break;
    case 0x26:
        needs(2);
        if (payload[1] != 0x01) {
            Refuse("erase command with 0x" + HexBytes(payload.subspan(1, 1)) + ", not 01");
        }
        flash().EraseAll();
        // The erase is already complete here; the busy count only makes the host poll as it would
        // for a real one.
        state.busyPolls = m_busyPolls;
        break;
    case 0xB8:
        needs(3);
        state.chipRegisters[payload[1]] = payload[2];
        break;
    case 0xF2: {
        needs(4);
        // The operand is the last address included, not a length. It is widened to 64 bits so that
        // adding 1 cannot wrap, and 0xFFFF means the first 0x10000 bytes.
        const uint64_t last = BE24(&payload[1]);
        if (!flash().Fits(0, last + 1)) {
            Refuse("checksum over 0.." + std::to_string(last) + " passes the flash end");
        }
        const uint32_t sum = FlashChecksum(flash().Bytes().first(static_cast<size_t>(last + 1)));
        for (int i = 0; i < 4; ++i) {
            // Stored low byte first: a sum of 0x00010001 puts 01, 00, 01, 00 into registers 0x31
            // to 0x34, where the host fetches them with 0xBA.
            state.chipRegisters[0x31 + i] = static_cast<uint8_t>(sum >> (8 * i));
        }
        state.busyPolls = m_busyPolls;
        break;
    }
    case 0xB0:
        box.Note("chip settles");
        break;
    default:
        box.Note("chip command 0x" + HexBytes(payload.first(1)) + " taken");
        break;
    }
}

// ---- bulk face ----

uint8_t KVD5BoxModel::BulkCode(SimBox& box, const BulkTransfer& transfer) {
    // Works on a copy and stores nothing, so asking for the code does not disturb the exchange.
    // That is why the generation test is repeated here.
    State state = Load(StateImage(box));
    if (state.bulkGeneration != box.Generation()) {
        ForgetBulkExchange(state);
    }
    if (transfer.In()) {
        return state.pendingTrailer && !state.pendingRead ? 0x00 : 0xF7;
    }
    // Later pieces of a write frame are bare data whose first byte could look like any frame head,
    // so the state decides and not the byte.
    if (state.frameRemaining > 0) {
        return 0xEE;
    }
    return transfer.data.empty() ? 0x00 : transfer.data[0];
}

size_t KVD5BoxModel::OnBulkTransfer(SimBox& box, const BulkTransfer& transfer) {
    {
        // The cleaned state has to be stored before the transfer is handled, because BulkIn and
        // BulkOut load it again from the image. The scope keeps this copy from being used after
        // that.
        FlashImage& image = StateImage(box);
        State state = Load(image);
        if (state.bulkGeneration != box.Generation()) {
            ForgetBulkExchange(state);
            state.bulkGeneration = box.Generation();
            Store(image, state);
        }
    }
    if (transfer.endpoint == kInEndpoint) {
        return BulkIn(box, StateImage(box), transfer.data);
    }
    if (transfer.endpoint == kOutEndpoint) {
        return BulkOut(box, StateImage(box), transfer.data);
    }
    Refuse("bulk transfer on endpoint 0x" + Hex(static_cast<uint32_t>(transfer.endpoint), 2) +
           ": the box has OUT 0x04 and IN 0x83");
}

size_t KVD5BoxModel::BulkOut(SimBox& box, FlashImage& image, std::span<const uint8_t> data) {
    if (data.empty() || data.size() > kMaxPiece) {
        Refuse("bulk OUT of " + std::to_string(data.size()) + " bytes: the box takes 1 to 4096 at a time");
    }
    State state = Load(image);
    const auto flash = [&box]() -> FlashImage& { return box.Flash(1); };
    std::span<const uint8_t> blockData;
    // This test comes first because a continuation piece has no head. Pieces may have any size up
    // to what is left, but one must not run into the next frame.
    if (state.frameRemaining > 0) {
        if (data.size() > state.frameRemaining) {
            Refuse("bulk OUT of " + std::to_string(data.size()) + " bytes where the write frame has " +
                   std::to_string(state.frameRemaining) + " left");
        }
        blockData = data;
    } else if (state.trailerOwed && data[0] != 0x00) {
        Refuse("bulk OUT frame starting 0x" + HexBytes(data.first(1)) +
               " where the trailer frame must follow the read reply");
    } else if (data[0] == 0xEE) {
        if (data.size() < 8 || data[3] != 0xA0) {
            Refuse("write frame head " + HexBytes(data.first(std::min<size_t>(data.size(), 7))) +
                   ": EE, length, A0, address and data expected");
        }
        // The block length counts the A0 byte, three address bytes and the data, but not the first
        // three bytes of the frame. For 256 data bytes it is 260 and the frame is 263 bytes long.
        const uint32_t blockLength = BE16(&data[1]);
        if (blockLength < 5 || blockLength - 4 > kMaxBlockData || data.size() > blockLength + 3) {
            Refuse("write frame of block length " + std::to_string(blockLength) + " with a first piece of " +
                   std::to_string(data.size()) + " bytes");
        }
        const uint32_t address = BE24(&data[4]);
        // The whole frame's range is checked at its head, so later pieces need only the check
        // against the remaining count.
        if (!flash().Fits(address, blockLength - 4)) {
            Refuse("write frame of " + std::to_string(blockLength - 4) + " bytes at 0x" + Hex(address, 6) +
                   " passes the flash end");
        }
        state.frameAddress = address;
        // The total frame size less the seven head bytes leaves the data bytes. With 8192 data
        // bytes, a first piece of 4096 carries 4089 of them, and pieces of 4096 and 7 finish the
        // frame.
        state.frameRemaining = blockLength + 3;
        state.frameRemaining -= 7;
        blockData = data.subspan(7);
    } else if (data[0] == 0xF7) {
        if (data.size() != 9 || data[1] != 0x00 || data[2] != 0x06 || data[5] != 0xA2) {
            Refuse("read request " + HexBytes(data) + ": F7 00 06, count + 4, A2 and the address expected");
        }
        const uint32_t count = BE16(&data[3]);
        const uint32_t address = BE24(&data[6]);
        // A count of 4 would ask for no data, so 5 is the least. Testing it first also keeps the
        // subtraction from wrapping.
        if (count < 5 || !flash().Fits(address, count - 4)) {
            Refuse("read request of " + std::to_string(count) + " - 4 bytes at 0x" + Hex(address, 6) +
                   " outside the flash");
        }
        state.pendingRead = 1;
        state.readAddress = address;
        state.readCount = count - 4;
        Store(image, state);
        return data.size();
    } else if (data[0] == 0x00) {
        // Comparing element addresses instead of values exempts byte 2 alone from the zero test,
        // so a 0x3C anywhere else is still refused.
        if (data.size() != 63 || data[2] != 0x3C ||
            std::any_of(data.begin(), data.end(),
                        [&](const uint8_t& b) { return &b != &data[2] && b != 0; })) {
            Refuse("trailer frame of " + std::to_string(data.size()) +
                   " bytes: 63 bytes, 0x3C at byte 2, else 0");
        }
        if (!state.trailerOwed) {
            Refuse("trailer frame with no read reply of a length with bit 6 clear before it");
        }
        state.trailerOwed = 0;
        state.pendingTrailer = 1;
        Store(image, state);
        return data.size();
    } else {
        Refuse("bulk OUT frame starting 0x" + HexBytes(data.first(1)));
    }
    if (ModelFault(box, "flip") && !blockData.empty()) {
        // One flash bit comes out wrong, as a weak cell would.
        std::vector<uint8_t> flipped(blockData.begin(), blockData.end());
        flipped[0] ^= 0x01;
        flash().Program(state.frameAddress, flipped);
    } else {
        // Nothing is erased on this path; the host clears the flash beforehand with chip command
        // 0x26.
        flash().Program(state.frameAddress, blockData);
    }
    // Moves on by the data bytes only, so the next piece continues where this one ended. At 0
    // remaining, the next OUT is read as a frame head again.
    state.frameAddress += static_cast<uint32_t>(blockData.size());
    state.frameRemaining -= static_cast<uint32_t>(blockData.size());
    Store(image, state);
    return data.size();
}

size_t KVD5BoxModel::BulkIn(SimBox& box, FlashImage& image, std::span<uint8_t> data) {
    State state = Load(image);
    if (state.pendingRead) {
        // Four head bytes, the data and one status byte. The buffer must match exactly, and a
        // mismatch is refused with the read still pending.
        const size_t length = state.readCount + 5;
        if (data.size() != length) {
            Refuse("bulk IN of " + std::to_string(data.size()) + " bytes where the read reply has " +
                   std::to_string(length));
        }
        data[0] = 0xF7;
        data[1] = 0x00;
        // The length field counts the data and the status byte, so 256 data bytes give 0x0101.
        data[2] = static_cast<uint8_t>((state.readCount + 1) >> 8);
        data[3] = static_cast<uint8_t>(state.readCount + 1);
        box.Flash(1).Read(state.readAddress, data.subspan(4, state.readCount));
        data[length - 1] = ModelFault(box, "status0") ? 0x00 : 0x01;
        state.pendingRead = 0;
        // The test is on the total reply length: 59 data bytes make 64 (0x40) and need no trailer,
        // while 58 make 63 (0x3F) and do. Until that trailer frame arrives, BulkOut refuses other
        // frames.
        state.trailerOwed = (length & 0x40) == 0 ? 1 : 0;
        Store(image, state);
        return length;
    }
    if (state.pendingTrailer) {
        if (data.size() != 64) {
            Refuse("bulk IN of " + std::to_string(data.size()) + " bytes where the trailer reply has 64");
        }
        std::fill(data.begin(), data.end(), 0);
        data[2] = 0x3C;
        state.pendingTrailer = 0;
        Store(image, state);
        return 64;
    }
    Refuse("bulk IN with no read request to answer");
}

FLASHPRESS_SIM_MODEL("kvd5", KVD5BoxModel);

} // namespace sim
