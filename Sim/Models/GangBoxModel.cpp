#include "Sim/Models/GangBoxModel.h"

#include "Sim/FlashImage.h"
#include "Sim/ModelRegistry.h"
#include "Sim/SimBox.h"
#include "Sim/SimError.h"
#include "Sim/SimValueText.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
#include <string>

namespace sim {
namespace {

constexpr uint8_t kTag = 0x06;
constexpr uint64_t kSectorSize = 4096;
constexpr uint8_t kSignature[6] = {0x59, 0x16, 0x88, 0xA6, 0xE9, 0x77};
constexpr const char* kSupplyNames[6] = {"VA", "VPPA", "VDDA", "VB", "VPPB", "VDDB"};

bool IsIn(const DiskCommand& command) {
    return command.direction == platform::ScsiDirection::In;
}

// What the box takes for each sub-command: the way the data go, how many bytes the data phase
// may carry, and what the argument bytes may hold. A command block that breaks its row is
// refused before anything is done, as the box's firmware refuses it.
enum class Argument {
    Zero,    // bytes 2-5 are 0
    Address, // bytes 2-5 are an address, a sector or an offset
    Switch,  // byte 2 is 0 or 1, bytes 3-5 are 0
};

struct CommandForm {
    platform::ScsiDirection direction;
    size_t shortest;
    size_t longest;
    Argument argument;
};

constexpr size_t kPiece = 0x4000;

std::optional<CommandForm> FormOf(uint8_t code) {
    using platform::ScsiDirection;
    switch (code) {
    case 0x22: // identity
    case 0x23: // ids of flash 1 and flash 2
    case 0x40:
    case 0x27: // whole erase of flash 1 and flash 2, answered in a 16-byte reply
    case 0x41:
    case 0x38: // reset
        return CommandForm{ScsiDirection::In, 16, 16, Argument::Zero};
    case 0x28: // one 4 KB sector
        return CommandForm{ScsiDirection::In, 4, 4, Argument::Address};
    case 0x30: // flash reads, firmware read-back: pieces of at most 0x4000
    case 0x42:
    case 0x37:
        return CommandForm{ScsiDirection::In, 1, kPiece, Argument::Address};
    case 0x32: // flash writes
    case 0x43:
        return CommandForm{ScsiDirection::Out, 1, kPiece, Argument::Address};
    case 0x36: // the whole firmware image in one transfer
        return CommandForm{ScsiDirection::Out, 1, SIZE_MAX, Argument::Zero};
    default:
        if (code >= 0x3A && code <= 0x3F) { // the supply switches
            return CommandForm{ScsiDirection::In, 16, 16, Argument::Switch};
        }
        return std::nullopt;
    }
}

bool ArgumentFits(const DiskCommand& command, Argument argument) {
    switch (argument) {
    case Argument::Zero:
        return command.Argument() == 0;
    case Argument::Switch:
        return command.block[2] <= 1 && command.block[3] == 0 && command.block[4] == 0 &&
               command.block[5] == 0;
    case Argument::Address:
        return true;
    }
    return false;
}

const char* DirectionText(platform::ScsiDirection direction) {
    switch (direction) {
    case platform::ScsiDirection::In:
        return "in";
    case platform::ScsiDirection::Out:
        return "out";
    default:
        return "no data";
    }
}

} // namespace

GangBoxModel::GangBoxModel(const BoxDescription& description) {
    const auto profile = description.Key("Profile");
    m_profile = profile ? FindGangBoxProfile(*profile) : nullptr;
    if (m_profile == nullptr) {
        throw SimError("gang box " + description.id + ": Profile must be K210, M0, M4 or OTP" +
                       (profile ? ", not \"" + *profile + "\"" : ""));
    }
    if (!description.firmware.empty()) {
        if (description.firmware.size() != m_startVersion.size()) {
            throw SimError("gang box " + description.id +
                           ": Firmware must be four bytes, the version the box reports");
        }
        std::copy(description.firmware.begin(), description.firmware.end(), m_startVersion.begin());
    }
    for (int index = 1; index <= m_profile->flashes; ++index) {
        const FlashDescription* flash = description.Flash(index);
        if (flash == nullptr || !std::has_single_bit(flash->size)) {
            throw SimError("gang box " + description.id + " (" + m_profile->name + "): Flash" +
                           std::to_string(index) + "Size must be given as a power of two");
        }
        auto& id = m_ids[static_cast<size_t>(index - 1)];
        std::copy_n(flash->id.begin(), std::min(flash->id.size(), id.size()), id.begin());
        id[2] = static_cast<uint8_t>(std::countr_zero(flash->size));
    }
}

DiskAnswer GangBoxModel::Reply(const DiskCommand& command, const Reply16& reply, size_t length) {
    const size_t moved = std::min(command.data.size(), length);
    std::copy_n(reply.begin(), moved, command.data.begin());
    return DiskAnswer::Moved(static_cast<uint32_t>(moved));
}

DiskAnswer GangBoxModel::OnDiskCommand(SimBox& box, const DiskCommand& command) {
    const uint8_t code = command.Code();
    const std::optional<CommandForm> form = FormOf(code);
    if (command.Operation() != kTag || !m_profile->commands.test(code) || !form) {
        return DiskAnswer::IllegalRequest();
    }
    const bool reservedClear =
        std::all_of(command.block.begin() + 6, command.block.end(), [](uint8_t byte) { return byte == 0; });
    if (!reservedClear || command.direction != form->direction || command.data.size() < form->shortest ||
        command.data.size() > form->longest || !ArgumentFits(command, form->argument)) {
        box.Note("refused " + HexBytes(command.block, ' ') + " (" + DirectionText(command.direction) + ", " +
                 std::to_string(command.data.size()) + " bytes)");
        return DiskAnswer::InvalidField();
    }
    switch (code) {
    case 0x22:
        return Identity(box, command);
    case 0x23:
        return FlashId(1, command);
    case 0x40:
        return FlashId(2, command);
    case 0x27:
    case 0x41:
        box.Flash(code == 0x27 ? 1 : 2).EraseAll();
        return Reply(command, {kTag, code});
    case 0x28:
        return EraseSector(box, command);
    case 0x30:
    case 0x42:
        return ReadFlash(box.Flash(code == 0x30 ? 1 : 2), command);
    case 0x32:
    case 0x43:
        return ProgramFlash(box.Flash(code == 0x32 ? 1 : 2), command);
    case 0x36:
        box.WriteBlob("firmware", command.data);
        box.SetValue("FirmwarePending", "1");
        return DiskAnswer::Moved(static_cast<uint32_t>(command.data.size()));
    case 0x37:
        return ReadFirmware(box, command);
    case 0x38:
        return Reset(box, command);
    default:
        if (code >= 0x3A && code <= 0x3F) {
            return Supply(box, command);
        }
        return DiskAnswer::IllegalRequest();
    }
}

DiskAnswer GangBoxModel::Identity(SimBox& box, const DiskCommand& command) const {
    std::array<uint8_t, 4> version = m_startVersion;
    std::vector<uint8_t> updated;
    if (const auto value = box.Value("Version");
        value && ParseHexBytes(*value, updated) && updated.size() == 4) {
        std::copy(updated.begin(), updated.end(), version.begin());
    }
    return Reply(command, {kTag, 0x22, version[0], version[1], version[2], version[3]});
}

DiskAnswer GangBoxModel::FlashId(int flash, const DiskCommand& command) const {
    const auto& id = m_ids[static_cast<size_t>(flash - 1)];
    return Reply(command, {kTag, command.Code(), id[0], id[1], id[2], id[3]});
}

DiskAnswer GangBoxModel::ReadFlash(FlashImage& flash, const DiskCommand& command) const {
    if (!IsIn(command) || !flash.Fits(command.Argument(), command.data.size())) {
        return DiskAnswer::InvalidField();
    }
    flash.Read(command.Argument(), command.data);
    return DiskAnswer::Moved(static_cast<uint32_t>(command.data.size()));
}

DiskAnswer GangBoxModel::ProgramFlash(FlashImage& flash, const DiskCommand& command) const {
    const uint64_t address = command.Argument();
    const uint64_t length = command.data.size();
    if (command.direction != platform::ScsiDirection::Out || !flash.Fits(address, length)) {
        return DiskAnswer::InvalidField();
    }
    const uint64_t end = address + length;
    const uint64_t firstSector = (address + kSectorSize - 1) / kSectorSize * kSectorSize;
    if (m_profile->erasesOnProgram && firstSector < end) {
        // Each sector is erased when the data enter it at its start; a write that goes on inside a
        // sector (the tail of a split piece) keeps what the earlier write put there. Erased, then
        // programmed, a sector holds the data as they stand: they are copied, and only the rest of
        // the last sector they enter is erased (erasing all of them first cost a fifth of a run).
        const auto head = static_cast<size_t>(firstSector - address);
        flash.Program(address, command.data.first(head));
        flash.Write(firstSector, command.data.subspan(head));
        const uint64_t sectorsEnd =
            std::min((end + kSectorSize - 1) / kSectorSize * kSectorSize, flash.Size());
        flash.Erase(end, sectorsEnd - end);
    } else {
        flash.Program(address, command.data);
    }
    return DiskAnswer::Moved(static_cast<uint32_t>(length));
}

DiskAnswer GangBoxModel::EraseSector(SimBox& box, const DiskCommand& command) const {
    FlashImage& flash = box.Flash(1);
    const uint64_t address = command.Argument();
    // Byte 2 of the reply is the box's result: 0 erased, 1 an address that is no sector.
    uint8_t result = 1;
    if (address % kSectorSize == 0 && flash.Fits(address, kSectorSize)) {
        flash.Erase(address, kSectorSize);
        result = 0;
    }
    return Reply(command, {kTag, 0x28, result}, 4);
}

DiskAnswer GangBoxModel::ReadFirmware(SimBox& box, const DiskCommand& command) const {
    const std::vector<uint8_t> image = box.ReadBlob("firmware");
    const uint64_t offset = command.Argument();
    if (!IsIn(command) || offset > image.size() || command.data.size() > image.size() - offset) {
        return DiskAnswer::InvalidField();
    }
    std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(offset), command.data.size(),
                command.data.begin());
    return DiskAnswer::Moved(static_cast<uint32_t>(command.data.size()));
}

DiskAnswer GangBoxModel::Reset(SimBox& box, const DiskCommand& command) const {
    if (box.Value("FirmwarePending").value_or("0") == "1") {
        // The box starts the image it was given: its version is the four bytes before the
        // signature that ends it. An image without the signature is not started.
        const std::vector<uint8_t> image = box.ReadBlob("firmware");
        if (image.size() >= 10 && std::equal(std::begin(kSignature), std::end(kSignature), image.end() - 6)) {
            const std::span<const uint8_t> version(image.data() + image.size() - 10, 4);
            box.SetValue("Version", HexBytes(version, '.'));
            box.Note("reset into firmware " + HexBytes(version, '.'));
        } else {
            box.Note("reset: the firmware image has no signature, the old firmware runs on");
        }
        box.SetValue("FirmwarePending", "0");
    }
    box.Drop();
    return Reply(command, {kTag, 0x38});
}

DiskAnswer GangBoxModel::Supply(SimBox& box, const DiskCommand& command) const {
    const uint8_t code = command.Code();
    const uint8_t on = command.block[2];
    box.SetValue(kSupplyNames[code - 0x3A], on != 0 ? "1" : "0");
    return Reply(command, {static_cast<uint8_t>(code + 0x10), on});
}

FLASHPRESS_SIM_MODEL("gangbox", GangBoxModel);

} // namespace sim
