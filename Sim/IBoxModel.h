// A kind of simulated box: the protocol's other side. The host does everything boxes share
// (identity, state files under the box lock, the command log, faults, unplug, the transfer
// limit) and hands the model each command with the box's state held; the model answers from and
// into that state through the SimBox it is given. A model keeps nothing that other processes
// must see in its own members: the same box may be simulated by several processes at once.
#pragma once

#include "Sim/BulkTransfer.h"
#include "Sim/DiskCommand.h"

#include <cstddef>

namespace sim {

class SimBox;

class IBoxModel {
public:
    virtual ~IBoxModel() = default;

    // The disk face: one command block. May throw SimError (the request then fails with its
    // text); the state changes of a throwing command are not committed, but image bytes already
    // written stay written, as on a box that lost power.
    virtual DiskAnswer OnDiskCommand(SimBox& box, const DiskCommand& command) = 0;

    // The bulk face: one transfer; returns the bytes the box took (OUT) or gave (IN). Throws
    // SimError for a transfer the box refuses (the host's call fails with EIO). A model without a
    // bulk face keeps this refusal.
    virtual size_t OnBulkTransfer(SimBox& box, const BulkTransfer& transfer);
    // The command code a bulk transfer's fault rules and log line are keyed by: by default the
    // first byte sent (0 for an IN transfer or an empty one).
    virtual uint8_t BulkCode(SimBox& box, const BulkTransfer& transfer);
};

} // namespace sim
