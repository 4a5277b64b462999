// The record a library helper sends to its host window with WM_MSGREPORT. Hosts on the other
// side of a module boundary read it byte for byte, so the layout is fixed.
#pragma once

#include "Platform/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

inline constexpr UINT WM_MSGREPORT = WM_USER + 100;

struct sMsgReport {
    int32_t type;      // the message type the caller gave
    char caption[256]; // NUL-terminated, empty when there is none
    int32_t value;
    char text[256]; // the type's prefix and the message, cut to 255 characters
};

static_assert(std::is_standard_layout_v<sMsgReport> && std::is_trivially_copyable_v<sMsgReport>);
static_assert(sizeof(sMsgReport) == 520);
static_assert(offsetof(sMsgReport, type) == 0);
static_assert(offsetof(sMsgReport, caption) == 4);
static_assert(offsetof(sMsgReport, value) == 260);
static_assert(offsetof(sMsgReport, text) == 264);
