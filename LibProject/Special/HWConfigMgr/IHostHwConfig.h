// The host's hardware-configuration object, as the pin-allocation checker reads and writes it.
#pragma once

#include "Special/HWConfigMgr/sHostHwConfig.h"

class IHostHwConfig {
public:
    virtual ~IHostHwConfig() = default;
    virtual sHostHwConfig Get() = 0;
    virtual void Set(const sHostHwConfig& config) = 0;
};
