// The emulator chip IDs of the chip database, read once at the driver's start-up.
#pragma once

#include "Platform/WinTypes.h"

#include <vector>

std::vector<DWORD> IceIdList();
void SetIceIdList(std::vector<DWORD> ids);
