// A plain push button whose text colour the owner chooses (the version-update notice uses it):
// light grey, darker while pressed, with a raised edge that sinks while pressed.
// CColoredButtonView paints it. User-interface thread only.
#pragma once

#include "Dialogs/DrawTypes.h"

struct sColoredButtonLook {
    sDrawRect rect;
    COLORREF fillColour = 0;
    COLORREF textColour = 0;
    // The caption is drawn on one line, centred both ways, with a transparent background.
    bool sunken = false; // the edge around the rectangle; raised otherwise
};

class CColoredButton {
public:
    static constexpr COLORREF kPressedColour = MakeColour(200, 200, 200);
    static constexpr COLORREF kNormalColour = MakeColour(240, 240, 240);

    explicit CColoredButton(const sSystemColours& colours = {}) : m_crBrush(colours.btnFace) {}
    virtual ~CColoredButton() = default;
    CColoredButton(const CColoredButton&) = delete;
    CColoredButton& operator=(const CColoredButton&) = delete;

    sColoredButtonLook Look(const sDrawRect& rect, bool selected) const;
    // The background the control's own colour request gets: the button face.
    COLORREF GetBrushColour() const { return m_crBrush; }

    // The caption's colour; the owner sets it.
    COLORREF m_crTextColor = 0;

private:
    COLORREF m_crBrush;
};
