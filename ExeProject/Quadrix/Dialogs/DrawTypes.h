// Colours and rectangles of the owner-drawn controls, free of any toolkit: the logic classes
// describe what to draw in these, the views draw it.
#pragma once

#include "Platform/WinTypes.h"

// A colour as 0x00BBGGRR.
using COLORREF = DWORD;

constexpr COLORREF MakeColour(BYTE red, BYTE green, BYTE blue) {
    return static_cast<COLORREF>(red) | static_cast<COLORREF>(green) << 8 | static_cast<COLORREF>(blue) << 16;
}

// Right and bottom are exclusive.
struct sDrawRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    sDrawRect Offset(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
    sDrawRect Deflate(int dx, int dy) const { return {left + dx, top + dy, right - dx, bottom - dy}; }
    bool operator==(const sDrawRect&) const = default;
};

// The system colours the buttons draw with; the views fill them from the desktop's theme.
struct sSystemColours {
    COLORREF btnFace = MakeColour(240, 240, 240);
    COLORREF btnText = MakeColour(0, 0, 0);
    COLORREF btnShadow = MakeColour(160, 160, 160);
    COLORREF btnHighlight = MakeColour(255, 255, 255);
    COLORREF light3D = MakeColour(227, 227, 227);
    COLORREF darkShadow3D = MakeColour(105, 105, 105);
};
