/*
 * Keeps the state of an owner-drawn button and works out from it how the button is to be painted.
 * Style, icon, mouse and click calls change the state, and those for hover and clicks return
 * whether a repaint is needed. Look then combines that state with the view's draw item into
 * rectangles and colours, without changing anything. The colours come from the system set given at
 * construction and start over when that set changes.
 */
#include "Dialogs/CButtonST.h"

namespace {

// `size` centred in `area`.
sDrawRect Centred(const sDrawRect& area, int width, int height) {
    // A 16 wide item in an area from 0 to 100 gets left 42 and right 58. One larger than the area
    // sticks out on both sides.
    const int left = area.left + (area.Width() - width) / 2;
    const int top = area.top + (area.Height() - height) / 2;
    return {left, top, left + width, top + height};
}

} // namespace

CButtonST::CButtonST(const sSystemColours& colours) {
    OnSysColorChange(colours);
}

// Expects the button's own style, not one already switched: BS_OWNERDRAW (0xB) contains the check
// box bit too. Style 0x50010003 has that bit set, so it is remembered as a check box and returned
// as 0x5001000B.
DWORD CButtonST::SubclassStyle(DWORD style) {
    const DWORD type = style & BS_TYPEMASK;
    m_bIsCheckBox = (style & BS_CHECKBOX) != 0;
    m_bIsDefault = type == BS_DEFPUSHBUTTON;
    return (style & ~BS_TYPEMASK) | BS_OWNERDRAW;
}

// The check box flag stays as SubclassStyle found it, since only the default flag is read again
// here.
DWORD CButtonST::SetStyle(DWORD style) {
    m_bIsDefault = (style & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
    return (style & ~BS_TYPEMASK) | BS_OWNERDRAW;
}

DWORD CButtonST::SetIcon(int width, int height) {
    // The old icon is dropped before the size is checked, so a refused image does not leave the
    // previous one showing.
    m_bHasIcon = false;
    m_nIconWidth = 0;
    m_nIconHeight = 0;
    if (width <= 0 || height <= 0) {
        return 1;
    }
    m_bHasIcon = true;
    m_nIconWidth = width;
    m_nIconHeight = height;
    return 0;
}

void CButtonST::InitToolTip() {
    if (m_bToolTipCreated) {
        return;
    }
    m_bToolTipCreated = true;
    m_bToolTipActive = false;
    m_nToolTipMaxWidth = 400;
}

void CButtonST::SetTooltipText(std::string_view text, bool activate) {
    // This has to come first: on its first run InitToolTip clears the active flag, which would
    // undo `activate`.
    InitToolTip();
    m_bToolTipHasTool = true;
    m_strToolTip = text;
    m_bToolTipActive = activate;
}

bool CButtonST::OnMouseMove(bool overButton, bool leftButtonDown, bool appActive) {
    if (!m_bIsFlat) {
        return false;
    }
    // A button held down since before the cursor arrived, as in a drag from elsewhere, does not
    // start a hover.
    if (leftButtonDown && !m_bMouseOver) {
        return false;
    }
    if (overButton && (m_bAlwaysTrack || appActive)) {
        if (m_bMouseOver) {
            return false;
        }
        m_bMouseOver = true;
        return true;
    }
    // Reached when the cursor is off the button, or when tracking is tied to an inactive program;
    // it asks for a repaint only if the hover was on.
    return CancelHover();
}

bool CButtonST::CancelHover() {
    const bool was = m_bMouseOver;
    m_bMouseOver = false;
    return was;
}

bool CButtonST::OnClicked() {
    if (!m_bIsCheckBox) {
        return false;
    }
    m_bChecked = !m_bChecked;
    return true;
}

void CButtonST::SetCheck(int state) {
    if (m_bIsCheckBox) {
        // Indeterminate is stored as checked, so GetCheck never reports it.
        m_bChecked = state == BST_CHECKED || state == BST_INDETERMINATE;
    }
}

// Overwrites colours set through SetColour as well; a caller that wants its own must set them
// again afterwards.
void CButtonST::OnSysColorChange(const sSystemColours& colours) {
    m_system = colours;
    for (ColourIndex back : {kBackOver, kBackNormal, kBackFocus}) {
        m_colours[back] = colours.btnFace;
    }
    for (ColourIndex text : {kTextOver, kTextNormal, kTextFocus}) {
        m_colours[text] = colours.btnText;
    }
}

sButtonLook CButtonST::Look(const sButtonDrawItem& item) const {
    sButtonLook look;
    look.pressed = m_bIsCheckBox ? (item.selected || m_bChecked) : item.selected;
    // A checked check box looks pressed, but its contents stay in place.
    const bool moveContents = look.pressed && !m_bIsCheckBox;

    // The state whose colours are used: hovered or pressed, else focused, else normal.
    ColourIndex back = kBackNormal;
    ColourIndex text = kTextNormal;
    // Hover and press win over focus, so a focused button under the mouse uses the hover colours.
    if (m_bMouseOver || look.pressed) {
        back = kBackOver;
        text = kTextOver;
    } else if (item.focused) {
        back = kBackFocus;
        text = kTextFocus;
    }

    // Background.
    sDrawRect area = item.rect;
    if (!m_bIsFlat && (item.focused || m_bIsDefault)) {
        look.blackFrame = true;
        // The fill and border move in by one pixel so that they do not cover the black frame.
        area = area.Deflate(1, 1);
    }
    look.fillRect = area;
    look.fillColour = m_colours[back];

    // Border.
    look.borderRect = area;
    if (look.pressed) {
        if (!m_bIsFlat) {
            look.border = eButtonBorder::ShadowFrame;
            look.edgeTopLeft = look.edgeBottomRight = m_system.btnShadow;
        } else if (m_bDrawBorder) {
            look.border = eButtonBorder::Sunken;
            look.edgeTopLeft = m_system.btnShadow;
            look.edgeBottomRight = m_system.btnHighlight;
        }
    } else if (!m_bIsFlat) {
        look.border = eButtonBorder::RaisedEdge;
        look.edgeTopLeft = m_system.btnHighlight;
        look.edgeBottomRight = m_system.darkShadow3D;
        look.innerTopLeft = m_system.light3D;
        look.innerBottomRight = m_system.btnShadow;
    } else if (m_bMouseOver && m_bDrawBorder) {
        look.border = eButtonBorder::Raised;
        look.edgeTopLeft = m_system.btnHighlight;
        look.edgeBottomRight = m_system.btnShadow;
    }

    // Icon, and the area left for the text.
    const bool hasText = item.textWidth > 0 && item.textHeight > 0;
    // Icon and text are placed in the whole client area, not the deflated one, so they do not
    // shift when the black frame appears.
    sDrawRect textArea = item.rect;
    if (m_bHasIcon) {
        const int width = m_nIconWidth;
        const int height = m_nIconHeight;
        sDrawRect icon = Centred(item.rect, width, height);
        // An icon without text keeps its centred place. With text in a 100 by 24 area, a 16 by 16
        // icon on the left spans 3 to 19, the text area starts at 22, and a 40 wide text is
        // centred there from 41 to 81.
        if (hasText) {
            switch (m_nAlign) {
            case kIconAbove:
                icon = {icon.left, item.rect.top + m_nMarginY, icon.right,
                        item.rect.top + m_nMarginY + height};
                textArea.top = icon.bottom + m_nMarginY;
                break;
            case kIconRight:
                icon = {item.rect.right - m_nMarginX - width, icon.top, item.rect.right - m_nMarginX,
                        icon.bottom};
                textArea.right = icon.left - m_nMarginX;
                break;
            default:
                icon = {item.rect.left + m_nMarginX, icon.top, item.rect.left + m_nMarginX + width,
                        icon.bottom};
                textArea.left = icon.right + m_nMarginX;
                break;
            }
        }
        look.showIcon = true;
        look.iconRect = moveContents ? icon.Offset(m_nPressedOffsetX, m_nPressedOffsetY) : icon;
        look.iconDisabled = item.disabled;
    }

    // Text.
    if (hasText) {
        sDrawRect rect = Centred(textArea, item.textWidth, item.textHeight);
        look.showText = true;
        look.textRect = moveContents ? rect.Offset(m_nPressedOffsetX, m_nPressedOffsetY) : rect;
        if (item.disabled) {
            look.embossed = true;
            look.embossLight = m_system.btnHighlight;
            look.embossShadow = m_system.btnShadow;
        } else {
            look.textColour = m_colours[text];
        }
    }

    // A flat button shows its focus by colour alone unless m_bDrawFlatFocus is set.
    if (item.focused && (!m_bIsFlat || m_bDrawFlatFocus)) {
        look.showFocus = true;
        look.focusRect = item.rect.Deflate(3, 3);
    }
    return look;
}
