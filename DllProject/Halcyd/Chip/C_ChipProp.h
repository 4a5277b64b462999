// The chip constants of the emulator's chip family: where code flash, RAM and the special-function
// registers lie and where the register block and page register sit in the driver's memory image.
// One record for the whole process.
#pragma once

#include "Platform/WinTypes.h"

#include <string>

class C_ChipProp {
public:
    C_ChipProp() = default;
    virtual ~C_ChipProp() = default;

    DWORD dwReserved0 = 0;
    DWORD dwReserved1 = 0;
    DWORD dwReserved2 = 0;
    DWORD dwReserved3 = 0;
    DWORD dwCodeFlashBase = 0x1000;
    DWORD dwWord5 = 0x6F60;
    DWORD dwReserved6 = 0;
    DWORD dwReserved7 = 0;
    DWORD dwSfrBase = 0xF00;
    DWORD dwWord9 = 0x10A0;
    DWORD dwPageRegisterPos = 0xF8C;
    DWORD dwWord11 = 0x1000000;
    DWORD dwRegisterBlockPos = 0x4400000;
    DWORD dwRamWindowSize = 0;
    DWORD dwSfrEnd = 0x1000;
    DWORD dwWord15 = 0x10A0;
    DWORD dwWord16 = 0x4400000;
    DWORD dwWord17 = 0x20230000;
    std::string strInterruptTable = "diag\\K210\\ISR_K210L_M.tsk";
    DWORD dwWord19 = 0x0F930F92;
    DWORD dwTableListResource = 216;
    DWORD dwWord21 = 0x400000;
};

// The process's chip record.
C_ChipProp& ChipProp();
