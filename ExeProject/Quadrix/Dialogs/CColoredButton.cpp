/*
 * Turns a rectangle and the pressed state into a description of the look, without drawing
 * anything.
 */
#include "Dialogs/CColoredButton.h"

sColoredButtonLook CColoredButton::Look(const sDrawRect& rect, bool selected) const {
    sColoredButtonLook look;
    look.rect = rect;
    look.fillColour = selected ? kPressedColour : kNormalColour;
    look.textColour = m_crTextColor;
    look.sunken = selected;
    return look;
}
