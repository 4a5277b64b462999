// The chip item that fits an object file best, with what was read from the file.
#pragma once

#include "Settings/sChipInfo.h"

#include <cstdint>
#include <memory>
#include <string>

struct sObjChipInfo : sChipInfo {
    // Code size: the file's code length, or the length of the first "MergeInfoV1" pair.
    DWORD ObjSize = 0;
    // The header-length word of the object header.
    DWORD ObjHeaderLength = 0;
    // Pairs in the "MergeInfoV1" directory; 0 without one.
    DWORD ObjMergeCount = 0;
    // 16-bit sum of the file without its last two bytes.
    WORD ObjChecksum = 0;
    // 1 when the chip controls the SPI flash supply, is of the K210 family and the object asks
    // for it (bit 0 of byte 18 of its information block).
    int32_t VssCtrlOn = 0;
    // The object file that was read: for a package, the file its object was extracted to.
    std::string ObjPath;
    // Packet type code from the package-form table; 13 is "Unknown".
    int32_t PackageType = 13;
    // The file-kind code the object-file reader gave.
    int32_t ObjFileKind = -1;
    // Keeps the file ObjPath names alive while any copy of this record refers to it (the
    // extracted object of a package is deleted with the package).
    std::shared_ptr<const void> ObjFileOwner;

    void Reset();
};
