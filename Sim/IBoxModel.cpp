/*
 * Gives models their default bulk behaviour: transfers throw, and the code falls back to 0 where
 * no first byte was sent.
 */
#include "Sim/IBoxModel.h"

#include "Sim/SimBox.h"
#include "Sim/SimError.h"

namespace sim {

size_t IBoxModel::OnBulkTransfer(SimBox& box, const BulkTransfer&) {
    throw SimError("box " + box.Id() + " has no bulk face");
}

uint8_t IBoxModel::BulkCode(SimBox&, const BulkTransfer& transfer) {
    return transfer.In() || transfer.data.empty() ? 0 : transfer.data[0];
}

} // namespace sim
