// A kind of simulated box: the protocol's other side. The host does everything boxes share
// (identity, state files under the box lock, the command log, faults, unplug, the transfer
// limit) and hands the model each command with the box's state held; the model answers from and
// into that state through the SimBox it is given. A model keeps nothing that other processes
// must see in its own members: the same box may be simulated by several processes at once.
#pragma once

#include "Sim/BulkTransfer.h"
#include "Sim/DiskCommand.h"
#include "Sim/HidReport.h"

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

    // The hid face: the command code a report that opens a frame (a feature report set) names;
    // the other reports of the frame go by the session's code. The default takes byte 1.
    virtual uint8_t HidCommandCode(const HidSession& session, const HidReport& report) const {
        (void)session;
        return report.data.size() > 1 ? report.data[1] : 0;
    }
    // One report on the hid face, with the handle's session. May throw SimError (the transfer
    // then fails with its text). A model without a hid face refuses every report.
    virtual HidAnswer OnHidReport(SimBox& box, HidSession& session, const HidReport& report) {
        (void)box;
        (void)session;
        (void)report;
        return HidAnswer::Refuse("this kind of box has no hid face");
    }

    // The bulk face: one transfer; returns the bytes the box took (OUT) or gave (IN). Throws
    // SimError for a transfer the box refuses (the host's call fails with EIO). A model without a
    // bulk face keeps this refusal.
    virtual size_t OnBulkTransfer(SimBox& box, const BulkTransfer& transfer);
    // The command code a bulk transfer's fault rules and log line are keyed by: by default the
    // first byte sent (0 for an IN transfer or an empty one).
    virtual uint8_t BulkCode(SimBox& box, const BulkTransfer& transfer);
};

} // namespace sim
