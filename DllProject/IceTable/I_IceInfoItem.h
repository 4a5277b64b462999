// The writable part of an item (QueryPart code 2).
#pragma once

#include <cstdint>

class I_IceInfoItem {
public:
    virtual void SetValue(uint32_t value) = 0;

protected:
    ~I_IceInfoItem() = default;
};
