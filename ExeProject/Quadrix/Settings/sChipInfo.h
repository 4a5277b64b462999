// One chip item of the chip database: what "ChipProperty.cfg" says about a chip the program can
// program. Items are values: a copy owns its texts and both lists, so lists of items hold copies
// and Reset may be called on a live item at any time.
#pragma once

#include "Platform/WinTypes.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct sChipInfo {
    std::string ChipName; // the item's section name
    std::string AliasName;
    std::string GeneralMainBodyName; // board name, e.g. MAINBODY_...
    std::string MainBodyChip;
    std::string Package;
    std::string ICE_Name;
    std::string GroupName;

    DWORD ChipPID = 0;
    DWORD ChipIDMask = 0xFFFFFFFF;
    DWORD SPIFlashID = 0;
    DWORD ApRomSize = 0;
    DWORD LdRomSize = 0;
    DWORD EmbeddedSPIFSize = 0;
    // Bytes of DefaultCfg in use: 4 for one word, 8 for two.
    DWORD DefaultCfgSize = 0;
    DWORD MainBodySize = 0;
    std::array<DWORD, 4> UCID{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    std::array<DWORD, 2> DefaultCfg{0, 0};
    int32_t ErasePageSize = 0;
    int32_t ProgramTimes = 1;
    int32_t ChipEraseTimes = 1;
    DWORD LdRomStartAddress = 0;
    DWORD CfgStartAddress = 0;
    DWORD CfgSize = 0;
    // The chip-series code of the chip-ID table; 0xFFFFFF for none.
    DWORD SeriesEnum = 0xFFFFFF;
    DWORD ICE_ID = 0;
    int32_t HasDataFlash = 0;
    int32_t HasExtSPIFlash = 0;
    int32_t IsLapisChip = 0;
    int32_t IsObjFileMergeAPROMLDROM = 0;
    int32_t IsSkipEnLDO33BeforeProgramSPIFlash = 0;
    int32_t WriteCfgBySize = 0;
    int32_t SkipCompareSize = 0;
    int32_t SpiFlashBypassMode = 0;
    int32_t SpiFlashVssCtrl = 0;
    int32_t IsOTP = 0;
    int32_t N0N1Rule = 0;
    int32_t ReservedWord = 0;
    BYTE BYPASS = 255;
    BYTE CfgType = 0;

    // Items named by "CompatibleChip"; each holds only its name until the parser copies the full
    // item of that name into it.
    std::vector<sChipInfo> CompatibleChips;
    // Packet type codes of "PacketSupportSPIM".
    std::vector<DWORD> PacketSupportSPIM;
    // "key = text" of the first size or address the parser found unusable (negative, or 2 GiB and
    // more); empty when every one is sound. Such a chip stays listed but is never run.
    std::string InvalidValue;

    // Every field back to its value after construction; the lists are emptied.
    void Reset();
};
