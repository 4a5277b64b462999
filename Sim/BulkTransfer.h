// One bulk transfer as a box model receives it on the bulk face.
#pragma once

#include <cstdint>
#include <span>

namespace sim {

struct BulkTransfer {
    int endpoint = 0; // with bit 7 set for IN
    // OUT: the bytes the host sent (the model reads them only); IN: the model fills them.
    std::span<uint8_t> data;

    bool In() const { return (endpoint & 0x80) != 0; }
};

} // namespace sim
