// The flat icon button of the pages and the main dialog: an icon beside (or above) its text, a
// border that shows only while the mouse is over it, contents that move down and right while it
// is pressed, an embossed look when disabled, and a tooltip.
//
// This is the button's state and the description of how it looks in each state; CButtonSTView
// paints that description and forwards mouse, focus and enable events. User-interface thread
// only.
#pragma once

#include "Dialogs/DrawTypes.h"
#include "Platform/WinTypes.h"

#include <array>
#include <string>
#include <string_view>

// What the view knows when it paints.
struct sButtonDrawItem {
    sDrawRect rect;        // the client area
    bool selected = false; // the mouse or the space bar holds the button down
    bool focused = false;
    bool disabled = false;
    int textWidth = 0; // the caption's measured size; 0 x 0 when there is no caption
    int textHeight = 0;
};

enum class eButtonBorder {
    None,
    ShadowFrame, // a one-pixel frame in the shadow colour
    Sunken,      // edgeTopLeft / edgeBottomRight one pixel wide
    Raised,      // likewise
    RaisedEdge,  // two pixels: outer edge* pair, then inner* pair
};

// How the button looks, step by step: frame, fill, border, icon, text, focus rectangle.
struct sButtonLook {
    bool pressed = false;
    bool blackFrame = false; // a black one-pixel frame around the client area
    sDrawRect fillRect;
    COLORREF fillColour = 0;
    eButtonBorder border = eButtonBorder::None;
    sDrawRect borderRect;
    COLORREF edgeTopLeft = 0;
    COLORREF edgeBottomRight = 0;
    COLORREF innerTopLeft = 0;
    COLORREF innerBottomRight = 0;
    bool showIcon = false;
    sDrawRect iconRect;
    bool iconDisabled = false;
    bool showText = false;
    sDrawRect textRect;
    COLORREF textColour = 0;
    // Disabled: the text is drawn at textRect moved by (1, 1) in embossLight, then at textRect
    // in embossShadow; textColour is not used.
    bool embossed = false;
    COLORREF embossLight = 0;
    COLORREF embossShadow = 0;
    bool showFocus = false;
    sDrawRect focusRect;
};

class CButtonST {
public:
    enum ColourIndex { kBackOver, kTextOver, kBackNormal, kTextNormal, kBackFocus, kTextFocus, kColourCount };
    static constexpr int kIconLeft = 0;
    static constexpr int kIconAbove = 1;
    static constexpr int kIconRight = 2;

    // Button style types: the low four bits of a button's style.
    static constexpr DWORD BS_PUSHBUTTON = 0x0;
    static constexpr DWORD BS_DEFPUSHBUTTON = 0x1;
    static constexpr DWORD BS_CHECKBOX = 0x2;
    static constexpr DWORD BS_OWNERDRAW = 0xB;
    static constexpr DWORD BS_TYPEMASK = 0xF;

    // Checked states.
    static constexpr int BST_UNCHECKED = 0;
    static constexpr int BST_CHECKED = 1;
    static constexpr int BST_INDETERMINATE = 2;

    explicit CButtonST(const sSystemColours& colours = {});
    virtual ~CButtonST() = default;
    CButtonST(const CButtonST&) = delete;
    CButtonST& operator=(const CButtonST&) = delete;

    // Takes over a button: remembers whether it was the default button or a check box and returns
    // the style switched to owner drawing.
    DWORD SubclassStyle(DWORD style);
    // A new style for the taken button: keeps owner drawing, updates the default flag.
    DWORD SetStyle(DWORD style);

    // Shows an icon of this size (the view reads it from the image). Returns 0; 1 when the image
    // has no size (not an icon), and the button is then left without an icon.
    DWORD SetIcon(int width, int height);
    bool HasIcon() const { return m_bHasIcon; }

    // Creates the tooltip once, inactive, 400 pixels wide at most.
    void InitToolTip();
    // Sets the tooltip's text and activates it (or leaves it inactive).
    void SetTooltipText(std::string_view text, bool activate = true);
    bool HasToolTip() const { return m_bToolTipCreated; }
    bool IsToolTipActive() const { return m_bToolTipActive; }
    const std::string& GetToolTipText() const { return m_strToolTip; }
    int GetToolTipMaxWidth() const { return m_nToolTipMaxWidth; }

    void SetFlat(bool flat) { m_bIsFlat = flat; }
    bool IsFlat() const { return m_bIsFlat; }
    void SetAlign(int align) { m_nAlign = align; }
    void SetColour(ColourIndex index, COLORREF colour) { m_colours[index] = colour; }
    COLORREF GetColour(ColourIndex index) const { return m_colours[index]; }
    bool IsDefault() const { return m_bIsDefault; }
    bool IsCheckBox() const { return m_bIsCheckBox; }

    // The mouse moved: `overButton` whether the cursor is over the button. Flat buttons only.
    // True when the hover changed and the button must be repainted.
    bool OnMouseMove(bool overButton, bool leftButtonDown, bool appActive);
    // Mouse leave, focus lost, deactivation, cancel mode, disabling: the hover goes. True when it
    // was on (repaint).
    bool CancelHover();
    bool IsMouseOver() const { return m_bMouseOver; }

    // A click (a double click counts as a second click): a check box toggles. True when the
    // button must be repainted.
    bool OnClicked();
    void SetCheck(int state);
    int GetCheck() const { return m_bChecked ? BST_CHECKED : BST_UNCHECKED; }

    // The desktop's colours changed: the six state colours start over from them.
    void OnSysColorChange(const sSystemColours& colours);

    sButtonLook Look(const sButtonDrawItem& item) const;

private:
    bool m_bIsFlat = true;
    bool m_bDrawBorder = true;
    bool m_bDrawFlatFocus = false;
    int m_nAlign = kIconLeft;
    int m_nMarginX = 3;
    int m_nMarginY = 3;
    int m_nPressedOffsetX = 1;
    int m_nPressedOffsetY = 1;
    bool m_bAlwaysTrack = true;
    sSystemColours m_system;
    std::array<COLORREF, kColourCount> m_colours{};
    bool m_bIsDefault = false;
    bool m_bIsCheckBox = false;
    bool m_bChecked = false;
    bool m_bMouseOver = false;
    bool m_bHasIcon = false;
    int m_nIconWidth = 0;
    int m_nIconHeight = 0;
    bool m_bToolTipCreated = false;
    bool m_bToolTipHasTool = false;
    bool m_bToolTipActive = false;
    int m_nToolTipMaxWidth = 0;
    std::string m_strToolTip;
};
