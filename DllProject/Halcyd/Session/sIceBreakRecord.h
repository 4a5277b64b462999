// What a break notice (WM_USER+560) carries: the cause and either a text or the program-counter
// word. The notice's message holds a copy of the record; lParam points at the session's list,
// which stays until the next notice.
#pragma once

#include "Platform/WinTypes.h"

#include <cstdint>

inline constexpr UINT WM_ICE_STATUS = WM_USER + 101;
inline constexpr UINT WM_ICE_BREAK = WM_USER + 560;
// Percent steps of the firmware note.
inline constexpr UINT WM_ICE_NOTE_PERCENT = 0x1400;

struct sIceBreakRecord {
    static constexpr uint16_t kProgramCounter = 0x0001;
    static constexpr uint16_t kOwnsText = 0x0010;
    static constexpr uint16_t kText = 0x8000;

    int32_t cause = -1;
    int32_t count = 1;
    int32_t length = 0;
    uint16_t flags = 0;
    DWORD pcWord = 0;    // the payload with kProgramCounter
    char text[257] = {}; // the payload with kText
};

struct sIceBreakList {
    int32_t count = 1;
    sIceBreakRecord* items[1] = {};
};
