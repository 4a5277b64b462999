// The gang programmer boxes seen as USB disks, answering their vendor sub-commands (command
// block byte 0 0x06, byte 1 the sub-command, bytes 2-5 the argument, most significant first) as
// the boxes do. One model serves the four boxes through the description's Profile key (K210, M0,
// M4, OTP); a sub-command the profile does not have is refused with ILLEGAL REQUEST.
//
// State: the flashes (flash1.bin, flash2.bin), the last firmware image written (firmware.bin),
// and the values Version (the firmware version after an update and reset), FirmwarePending and
// the supply switches VA ... VDDB.
#pragma once

#include "Sim/BoxDescription.h"
#include "Sim/IBoxModel.h"
#include "Sim/Models/GangBoxProfile.h"

#include <array>
#include <cstdint>
#include <span>

namespace sim {

class FlashImage;

class GangBoxModel final : public IBoxModel {
public:
    // Throws SimError when the description does not make a box of its profile (no or an unknown
    // Profile, a flash the profile needs missing, a flash size that is not a power of two, a
    // Firmware value that is not four bytes).
    explicit GangBoxModel(const BoxDescription& description);

    DiskAnswer OnDiskCommand(SimBox& box, const DiskCommand& command) override;

private:
    using Reply16 = std::array<uint8_t, 16>;

    DiskAnswer Identity(SimBox& box, const DiskCommand& command) const;
    DiskAnswer FlashId(int flash, const DiskCommand& command) const;
    DiskAnswer ReadFlash(FlashImage& flash, const DiskCommand& command) const;
    DiskAnswer ProgramFlash(FlashImage& flash, const DiskCommand& command) const;
    DiskAnswer EraseSector(SimBox& box, const DiskCommand& command) const;
    DiskAnswer ReadFirmware(SimBox& box, const DiskCommand& command) const;
    DiskAnswer Reset(SimBox& box, const DiskCommand& command) const;
    DiskAnswer Supply(SimBox& box, const DiskCommand& command) const;
    // Puts the reply into the data asked for (as much as fits) and moves that much.
    static DiskAnswer Reply(const DiskCommand& command, const Reply16& reply, size_t length = 16);

    const GangBoxProfile* m_profile = nullptr;
    std::array<uint8_t, 4> m_startVersion{};
    // Bytes 2-5 of the id reply of each flash: the description's id bytes in that order (missing
    // ones 0), except byte 4, the capacity, which is the size byte: 2 to its power is the
    // configured size.
    std::array<std::array<uint8_t, 4>, 2> m_ids{};
};

} // namespace sim
