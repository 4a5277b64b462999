// Records and codes shared by the driver and its hosts for the emulator table list.
#pragma once

#include <cstdint>

// An opaque place in a table list or a table; null is "past the end".
struct IcePositionTag;
using POSITION = IcePositionTag*;

// Table types.
inline constexpr int kIceTablePhysical = 1;
inline constexpr int kIceTableMemory = 2;
inline constexpr int kIceTableItems = 3;
inline constexpr int kIceTableWatch = 6;

// Entry kinds.
inline constexpr int kIceKindPhyMemBlk = 16;
inline constexpr int kIceKindMemBlk = 17;
inline constexpr int kIceKindItem = 18;

// Unit codes: 4 is one 32-bit word in writes, any other code no unit.
inline constexpr int kIceUnitBit = 0;
inline constexpr int kIceUnitNibble = 1;
inline constexpr int kIceUnitByte = 2;
inline constexpr int kIceUnitWord = 3;
inline constexpr int kIceUnitDword = 4;

#pragma pack(push, 1)
// One value for the box to write (`Modify`), as it crosses the driver's boundary.
struct sIceWriteRequest {
    int32_t id; // the table id in bits 16-31
    int32_t address;
    int32_t value;
    uint8_t width; // in nibbles
};
static_assert(sizeof(sIceWriteRequest) == 13);

// What ITableEntryBase::GetInfo hands out. The map words stay untouched without a map.
struct sTableEntryInfo {
    int32_t kind;
    int32_t id;
    char name[257];
    int32_t unit;
    int32_t count;
    int32_t access;
    int32_t mapPage;
    int32_t mapAddress;
    int32_t mapSize;
    // Where the value lies in the image; null without a map. A pointer, since 32 bits cannot hold it.
    uint8_t* data;
    int32_t noAddress;
};
#pragma pack(pop)
