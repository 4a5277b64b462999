/*
 * Checks how owner-drawn buttons decide their appearance, without a window or any painting. A test
 * changes a button's state through mouse, style, check or colour calls, then asks Look for a
 * description of borders, colours and rectangles and compares it with worked-out values. Look
 * takes the momentary state (selected, disabled, focused) from the draw item, while hover, check,
 * default and alignment stay in the button, so the order of calls within a test matters.
 */
#include "Dialogs/CButtonST.h"
#include "Dialogs/CColoredButton.h"

#include <gtest/gtest.h>

namespace {

// The default system colours. Buttons that were given no colours are expected to show these same
// values.
const sSystemColours kSystem{};
constexpr sDrawRect kClient{0, 0, 100, 30};

// A button 100 x 30 with a 16 x 16 icon and a 40 x 12 caption.
sButtonDrawItem Item() {
    // The state flags keep their defaults, which the tests rely on as not selected, not disabled
    // and not focused.
    sButtonDrawItem item;
    item.rect = kClient;
    item.textWidth = 40;
    item.textHeight = 12;
    return item;
}

// Gives the hover background, hover text and focus background a pure colour apiece, so a look that
// picks the wrong slot cannot pass by chance. The normal colours stay unset and must come out as
// the system's.
class IconButton : public ::testing::Test {
protected:
    IconButton() {
        m_button.SetIcon(16, 16);
        m_button.SetColour(CButtonST::kBackOver, MakeColour(255, 0, 0));
        m_button.SetColour(CButtonST::kTextOver, MakeColour(0, 0, 255));
        m_button.SetColour(CButtonST::kBackFocus, MakeColour(0, 255, 0));
    }

    CButtonST m_button;
};

} // namespace

TEST_F(IconButton, AFlatButtonShowsItsBorderOnlyWhileTheMouseIsOverIt) {
    sButtonLook look = m_button.Look(Item());
    EXPECT_EQ(look.border, eButtonBorder::None);
    EXPECT_EQ(look.fillColour, kSystem.btnFace);
    EXPECT_EQ(look.textColour, kSystem.btnText);
    EXPECT_FALSE(look.blackFrame);
    EXPECT_FALSE(look.showFocus);

    // The first argument tells whether the mouse is over the button. The result is true when the
    // hover state changed, which is when a repaint is needed.
    EXPECT_TRUE(m_button.OnMouseMove(true, false, false));
    look = m_button.Look(Item());
    EXPECT_EQ(look.border, eButtonBorder::Raised);
    // A raised border is light at the top left and dark at the bottom right; the sunken one swaps
    // the two colours.
    EXPECT_EQ(look.edgeTopLeft, kSystem.btnHighlight);
    EXPECT_EQ(look.edgeBottomRight, kSystem.btnShadow);
    EXPECT_EQ(look.borderRect, kClient);
    EXPECT_EQ(look.fillColour, MakeColour(255, 0, 0));
    EXPECT_EQ(look.textColour, MakeColour(0, 0, 255));

    EXPECT_FALSE(m_button.OnMouseMove(true, false, false)) << "already hovered: no repaint";
    EXPECT_TRUE(m_button.OnMouseMove(false, false, false));
    EXPECT_EQ(m_button.Look(Item()).border, eButtonBorder::None);
}

TEST_F(IconButton, PressingSinksTheBorderAndMovesIconAndTextByOnePixel) {
    // Taken at rest, before hover and press, so the offsets below measure the whole shift: an icon
    // at 3,7 would go to 4,8.
    const sButtonLook normal = m_button.Look(Item());
    m_button.OnMouseMove(true, false, false);
    sButtonDrawItem item = Item();
    item.selected = true;
    const sButtonLook pressed = m_button.Look(item);

    EXPECT_TRUE(pressed.pressed);
    EXPECT_EQ(pressed.border, eButtonBorder::Sunken);
    EXPECT_EQ(pressed.edgeTopLeft, kSystem.btnShadow);
    EXPECT_EQ(pressed.edgeBottomRight, kSystem.btnHighlight);
    EXPECT_EQ(pressed.iconRect, normal.iconRect.Offset(1, 1));
    EXPECT_EQ(pressed.textRect, normal.textRect.Offset(1, 1));
    EXPECT_EQ(pressed.fillColour, MakeColour(255, 0, 0)) << "pressed uses the hover colours";
}

TEST_F(IconButton, ADisabledButtonShowsADisabledIconAndAnEmbossedCaption) {
    sButtonDrawItem item = Item();
    item.disabled = true;
    const sButtonLook look = m_button.Look(item);
    EXPECT_TRUE(look.showIcon);
    EXPECT_TRUE(look.iconDisabled);
    EXPECT_TRUE(look.embossed);
    EXPECT_EQ(look.embossLight, kSystem.btnHighlight);
    EXPECT_EQ(look.embossShadow, kSystem.btnShadow);
    // Being disabled belongs to the draw item, so the same button asked with a plain item is not
    // embossed any more.
    EXPECT_FALSE(m_button.Look(Item()).embossed);
}

TEST_F(IconButton, HoverFollowsTheMouseOnlyWhenItMayTrackIt) {
    EXPECT_FALSE(m_button.OnMouseMove(true, true, true)) << "dragged in with the button held";
    EXPECT_FALSE(m_button.IsMouseOver());
    EXPECT_TRUE(m_button.OnMouseMove(true, false, false));
    // The same arguments as the first call and the same false, but the state differs: there hover
    // was not entered, here it is kept. IsMouseOver tells the two apart.
    EXPECT_FALSE(m_button.OnMouseMove(true, true, true)) << "held down while already hovered keeps it";
    EXPECT_TRUE(m_button.IsMouseOver());
    // The result is true only if there was a hover to end. It also clears the state for the check
    // of the button that is not flat.
    EXPECT_TRUE(m_button.CancelHover());
    EXPECT_FALSE(m_button.CancelHover());

    m_button.SetFlat(false);
    EXPECT_FALSE(m_button.OnMouseMove(true, false, true)) << "a button that is not flat never hovers";
    EXPECT_FALSE(m_button.IsMouseOver());
}

TEST_F(IconButton, PlacesTheIconByItsAlignment) {
    // With the icon at the left it spans 3..19 across and (30 - 16) / 2 = 7 to 23 down. The
    // caption's area starts a margin later at 22, so its left edge is 22 + (78 - 40) / 2 = 41.
    struct Case {
        int align;
        sDrawRect icon;
        sDrawRect text;
    };
    // Icon 16 x 16, margins 3; the caption is centred in what the icon leaves.
    const Case cases[] = {
        {CButtonST::kIconLeft, {3, 7, 19, 23}, {41, 9, 81, 21}},    // text area 22..100
        {CButtonST::kIconRight, {81, 7, 97, 23}, {19, 9, 59, 21}},  // text area 0..78
        {CButtonST::kIconAbove, {42, 3, 58, 19}, {30, 20, 70, 32}}, // text area 22..30
    };
    // With the icon above, the caption gets a strip 8 high for its 12 pixels: 22 + (8 - 12) / 2 =
    // 20, so it runs to 32, two pixels below the button's edge. It is centred all the same, not
    // clipped or moved.
    for (const Case& c : cases) {
        m_button.SetAlign(c.align);
        const sButtonLook look = m_button.Look(Item());
        EXPECT_EQ(look.iconRect, c.icon) << "alignment " << c.align;
        EXPECT_EQ(look.textRect, c.text) << "alignment " << c.align;
    }

    // The button still has the last alignment of the loop, icon above. Without a caption the icon
    // leaves the top margin, from y 3 to (30 - 16) / 2 = 7.
    sButtonDrawItem noText = Item();
    noText.textWidth = noText.textHeight = 0;
    const sButtonLook look = m_button.Look(noText);
    EXPECT_EQ(look.iconRect, (sDrawRect{42, 7, 58, 23})) << "without a caption the icon is centred";
    EXPECT_FALSE(look.showText);
}

TEST_F(IconButton, AnImageWithoutSizeLeavesTheButtonWithoutAnIcon) {
    EXPECT_TRUE(m_button.HasIcon());
    // A size of zero reports 1 and drops the icon that was there instead of keeping it; a usable
    // size reports 0.
    EXPECT_EQ(m_button.SetIcon(0, 0), 1u);
    EXPECT_FALSE(m_button.HasIcon());
    EXPECT_FALSE(m_button.Look(Item()).showIcon);
    EXPECT_EQ(m_button.SetIcon(32, 32), 0u);
    EXPECT_TRUE(m_button.HasIcon());
}

TEST_F(IconButton, ANotFlatButtonDrawsItsEdgeFocusAndDefaultFrame) {
    m_button.SetFlat(false);
    sButtonLook look = m_button.Look(Item());
    // Two lines make up this edge, an outer and an inner pair of colours, where the flat button's
    // border has the outer pair alone.
    EXPECT_EQ(look.border, eButtonBorder::RaisedEdge);
    EXPECT_EQ(look.edgeTopLeft, kSystem.btnHighlight);
    EXPECT_EQ(look.edgeBottomRight, kSystem.darkShadow3D);
    EXPECT_EQ(look.innerTopLeft, kSystem.light3D);
    EXPECT_EQ(look.innerBottomRight, kSystem.btnShadow);
    EXPECT_FALSE(look.blackFrame);

    sButtonDrawItem focused = Item();
    focused.focused = true;
    look = m_button.Look(focused);
    EXPECT_TRUE(look.blackFrame);
    // The black frame takes the outermost pixel, so the fill starts one pixel further in and the
    // focus rectangle three.
    EXPECT_EQ(look.fillRect, kClient.Deflate(1, 1));
    EXPECT_EQ(look.fillColour, MakeColour(0, 255, 0)) << "the focus colours";
    EXPECT_TRUE(look.showFocus);
    EXPECT_EQ(look.focusRect, kClient.Deflate(3, 3));

    // Pressed while focused gives a plain shadow frame, not the sunken border of a flat button.
    focused.selected = true;
    EXPECT_EQ(m_button.Look(focused).border, eButtonBorder::ShadowFrame);

    // A flat button draws no focus rectangle.
    m_button.SetFlat(true);
    EXPECT_FALSE(m_button.Look(Item()).showFocus);

    m_button.SetFlat(false);
    // The button type is replaced by owner draw and the other style bits pass through. The button
    // has to remember that it was the default one, as the returned style no longer says so.
    EXPECT_EQ(m_button.SubclassStyle(CButtonST::BS_DEFPUSHBUTTON | 0x10000),
              CButtonST::BS_OWNERDRAW | 0x10000);
    EXPECT_TRUE(m_button.IsDefault());
    // The item is not focused here, so the black frame comes from the default state alone.
    EXPECT_TRUE(m_button.Look(Item()).blackFrame);
    EXPECT_EQ(m_button.SetStyle(CButtonST::BS_PUSHBUTTON), CButtonST::BS_OWNERDRAW);
    EXPECT_FALSE(m_button.IsDefault());
}

TEST(CButtonST, ACheckBoxButtonTogglesOnClickAndStaysDownWhileChecked) {
    CButtonST button;
    // The check box type is likewise kept inside the button, since the style handed back is owner
    // draw.
    EXPECT_EQ(button.SubclassStyle(CButtonST::BS_CHECKBOX), CButtonST::BS_OWNERDRAW);
    ASSERT_TRUE(button.IsCheckBox());
    button.SetIcon(16, 16);

    const sButtonLook up = button.Look(Item());
    EXPECT_FALSE(up.pressed);
    EXPECT_TRUE(button.OnClicked());
    EXPECT_EQ(button.GetCheck(), CButtonST::BST_CHECKED);
    const sButtonLook down = button.Look(Item());
    // The item is not selected: the checked state alone holds the button down.
    EXPECT_TRUE(down.pressed);
    EXPECT_EQ(down.iconRect, up.iconRect) << "a check box does not move its contents";
    EXPECT_TRUE(button.OnClicked());
    EXPECT_EQ(button.GetCheck(), CButtonST::BST_UNCHECKED);

    // There are two check states, so indeterminate is stored as checked.
    button.SetCheck(CButtonST::BST_INDETERMINATE);
    EXPECT_EQ(button.GetCheck(), CButtonST::BST_CHECKED);
    button.SetCheck(CButtonST::BST_UNCHECKED);
    EXPECT_EQ(button.GetCheck(), CButtonST::BST_UNCHECKED);

    // A push button has no check state: a click reports false and SetCheck is ignored.
    CButtonST push;
    EXPECT_FALSE(push.OnClicked());
    push.SetCheck(CButtonST::BST_CHECKED);
    EXPECT_EQ(push.GetCheck(), CButtonST::BST_UNCHECKED);
}

TEST(CButtonST, TheTooltipIsMadeOnceInactiveAndActivatedWithItsText) {
    CButtonST button;
    EXPECT_FALSE(button.HasToolTip());
    button.InitToolTip();
    EXPECT_TRUE(button.HasToolTip());
    EXPECT_FALSE(button.IsToolTipActive());
    EXPECT_EQ(button.GetToolTipMaxWidth(), 400);

    button.SetTooltipText("Click to process file");
    EXPECT_TRUE(button.IsToolTipActive());
    EXPECT_EQ(button.GetToolTipText(), "Click to process file");
    button.InitToolTip();
    EXPECT_TRUE(button.IsToolTipActive()) << "a second init changes nothing";

    // InitToolTip was not called here: setting the text makes the tooltip by itself, and the
    // second argument decides whether it is activated.
    CButtonST quiet;
    quiet.SetTooltipText("Click to upload file", false);
    EXPECT_TRUE(quiet.HasToolTip());
    EXPECT_FALSE(quiet.IsToolTipActive());
}

TEST(CButtonST, ADesktopColourChangeResetsTheStateColours) {
    CButtonST button;
    // A colour the owner chose does not survive the change either, so an owner that wants it must
    // set it again afterwards.
    button.SetColour(CButtonST::kBackNormal, MakeColour(1, 2, 3));
    sSystemColours dark;
    dark.btnFace = MakeColour(40, 40, 40);
    dark.btnText = MakeColour(220, 220, 220);
    button.OnSysColorChange(dark);
    for (auto index : {CButtonST::kBackOver, CButtonST::kBackNormal, CButtonST::kBackFocus}) {
        EXPECT_EQ(button.GetColour(index), dark.btnFace);
    }
    for (auto index : {CButtonST::kTextOver, CButtonST::kTextNormal, CButtonST::kTextFocus}) {
        EXPECT_EQ(button.GetColour(index), dark.btnText);
    }
}

TEST(CColoredButton, DarkensAndSinksWhilePressedInTheOwnersTextColour) {
    CColoredButton button;
    button.m_crTextColor = MakeColour(0, 0, 255);
    const sColoredButtonLook up = button.Look(kClient, false);
    EXPECT_EQ(up.fillColour, 0xF0F0F0u);
    EXPECT_FALSE(up.sunken);
    EXPECT_EQ(up.textColour, MakeColour(0, 0, 255));
    const sColoredButtonLook down = button.Look(kClient, true);
    // Pressing darkens every channel by 40, from 240 (F0) to 200 (C8).
    EXPECT_EQ(down.fillColour, 0xC8C8C8u);
    EXPECT_TRUE(down.sunken);
    EXPECT_EQ(button.GetBrushColour(), kSystem.btnFace);
}
