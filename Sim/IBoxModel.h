// A kind of simulated box: the protocol's other side. The host does everything boxes share
// (identity, state files under the box lock, the command log, faults, unplug, the transfer
// limit) and hands the model each command with the box's state held; the model answers from and
// into that state through the SimBox it is given. A model keeps nothing that other processes
// must see in its own members: the same box may be simulated by several processes at once.
#pragma once

#include "Sim/DiskCommand.h"

namespace sim {

class SimBox;

class IBoxModel {
public:
    virtual ~IBoxModel() = default;

    // The disk face: one command block. May throw SimError (the request then fails with its
    // text); the state changes of a throwing command are not committed, but image bytes already
    // written stay written, as on a box that lost power.
    virtual DiskAnswer OnDiskCommand(SimBox& box, const DiskCommand& command) = 0;
};

} // namespace sim
