// The service object (GetServiceInstance code 10): finds a chip item by its main body in the chip
// database beside the library.
#pragma once

#include "Common/ChipInfo/I_VantryService.h"

class CVantryService final : public I_VantryService {
public:
    C_ItemProperty* GetChipByBodyName(const char* bodyName) override;
};
