/*
 * Keeps the known raw commands in one constant table and works out how long a typed list should
 * be. A caller first finds the row by bus and first byte, then passes that row with the same bytes
 * to get the length to compare with.
 */
#include "App/Console/KvdCommandTable.h"

#include <array>

namespace {

using Bus = sKvdConsoleCommand::Bus;
using Length = sKvdConsoleCommand::Length;

// The lookup stops at the first match, so a code must appear once per bus. The counted playback
// rows carry a Count of 0, which their rules do not read.
constexpr std::array<sKvdConsoleCommand, 18> kCommands = {{
    {Bus::TwoWire, 0x10, "PWR_UP", Length::Fixed, 2, 1},
    {Bus::TwoWire, 0x11, "READ_STATUS", Length::Fixed, 2, 2},
    {Bus::TwoWire, 0x84, "ISP_ENTER", Length::Fixed, 2, 1},
    {Bus::TwoWire, 0x83, "ISP_LEAVE", Length::Fixed, 2, 1},
    {Bus::TwoWire, 0xD0, "ISP_WRITE_START", Length::Fixed, 8, 1},
    {Bus::TwoWire, 0xD1, "ISP_WRITE_END", Length::Fixed, 2, 1},
    {Bus::TwoWire, 0xD4, "ISP_CHECKSUM", Length::Fixed, 2, 3},
    {Bus::TwoWire, 0xD5, "ISP_READ_RESOURCE_INDEX", Length::Fixed, 4, 1},
    {Bus::TwoWire, 0xD7, "ISP_WRITE_PARTIAL_START", Length::Fixed, 2, 1},
    {Bus::TwoWire, 0xD8, "ISP_WRITE_PARTIAL_BACKUP", Length::Fixed, 5, 1},
    {Bus::TwoWire, 0x7D, "MULTI_PLAY", Length::ListOfOne, 0, 1},
    {Bus::TwoWire, 0x72, "MULTI_PLAY_SILENCE", Length::MaskedOfTwo, 0, 1},
    {Bus::TwoWire, 0x7A, "MULTI_PLAY_2BYTE", Length::ListOfTwo, 0, 1},
    {Bus::TwoWire, 0x73, "MULTI_PLAY_2BYTE_SILENCE", Length::MaskedOfThree, 0, 1},
    {Bus::TwoWire, 0xF2, "SET_CH_VOL", Length::AtLeast, 4, 1},
    // The volume data of a four-byte SET_CH_VOL.
    {Bus::TwoWire, 0xF3, "GET_CH_VOL", Length::Fixed, 3, 2},
    {Bus::OneWire, 0x01, "ONE_WIRE_01", Length::Fixed, 1, 0},
    {Bus::OneWire, 0xF1, "MULTI_PLAY_ONE_WIRE", Length::AtLeast, 3, 0},
}};

} // namespace

const sKvdConsoleCommand* FindKvdConsoleCommand(sKvdConsoleCommand::Bus bus, std::span<const BYTE> bytes) {
    if (bytes.empty()) {
        return nullptr;
    }
    for (const sKvdConsoleCommand& row : kCommands) {
        if (row.Where == bus && row.Code == bytes[0]) {
            return &row;
        }
    }
    return nullptr;
}

int ExpectedKvdCommandLength(const sKvdConsoleCommand& row, std::span<const BYTE> bytes) {
    // A missing count byte is taken as 1, so the wanted length still exceeds what was typed and
    // the list is refused.
    const auto countAt = [&](size_t at) { return bytes.size() > at ? static_cast<int>(bytes[at]) : 1; };
    switch (row.Rule) {
    case Length::Fixed:
        return row.Count;
    case Length::AtLeast:
        // A long enough list gets its own size back, so a test for equality passes; a three-byte
        // SET_CH_VOL gets 4 and fails.
        return bytes.size() >= static_cast<size_t>(row.Count) ? static_cast<int>(bytes.size()) : row.Count;
    case Length::ListOfOne:
        return countAt(1) + 3;
    case Length::ListOfTwo:
        return 2 * countAt(1) + 3;
    case Length::MaskedOfTwo:
        // With 3 in byte 2 this gives 2 * 3 + 4 = 10 bytes.
        return 2 * countAt(2) + 4;
    case Length::MaskedOfThree:
        return 3 * countAt(2) + 4;
    }
    return row.Count;
}
