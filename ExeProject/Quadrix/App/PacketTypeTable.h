// The packet type codes of the package-form table and of a chip's "PacketSupportSPIM": a packet
// name of "ChipProperty.cfg" stands for the code of its row, names compared without regard to
// ASCII case.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

struct sPacketTypeItem {
    int32_t Code;
    std::string_view Name;
};

// The code of "Unknown", which also stands for a name the table does not hold.
inline constexpr int32_t kPacketTypeUnknown = 13;

inline constexpr std::array<sPacketTypeItem, 14> g_PacketTypeTable{{
    {0, "DIE"},
    {1, "LQFP48"},
    {2, "LQFP64"},
    {3, "LQFP128"},
    {4, "SOP8"},
    {5, "SOP14"},
    {6, "SOP16"},
    {7, "SOP20"},
    {8, "SOP28"},
    {9, "TSSOP14"},
    {10, "TSSOP20"},
    {11, "TSSOP28"},
    {12, "QFN32"},
    {kPacketTypeUnknown, "Unknown"},
}};

// The code of the first row whose name equals `name` ignoring ASCII case; kPacketTypeUnknown when
// none does (so the name "Unknown" is no known packet either).
int32_t GetPacketTypeByName(std::string_view name);
