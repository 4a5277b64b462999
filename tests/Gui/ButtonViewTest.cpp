/*
 * Paints button views into bitmaps and compares single pixels with the expected colours, after
 * sending the views the mouse events a user would cause. The fixture ties one model, m_button, to
 * one view: events go in through Mouse, the model and view change state, and Paint renders that
 * state on demand. Clicks are counted from the view's own button event. The order of events
 * matters, since hover, press and release build on each other within a test.
 */
#include "Dialogs/CButtonSTView.h"
#include "Dialogs/CColoredButtonView.h"

#include "GuiFixture.h"

#include <wx/dcmemory.h>
#include <wx/image.h>

namespace {

// The three colours are far apart, so one pixel is enough to tell background, hover background and
// icon from each other. kIconColour has to match the RGB values Icon() fills in.
constexpr COLORREF kHoverBack = MakeColour(255, 0, 0);
constexpr COLORREF kNormalBack = MakeColour(0, 0, 255);
constexpr COLORREF kIconColour = MakeColour(0, 200, 0);

// A solid 16 x 16 icon.
wxBitmap Icon() {
    wxImage image(16, 16);
    image.SetRGB(wxRect(0, 0, 16, 16), 0, 200, 0);
    return wxBitmap(image);
}

// Packs a pixel with the same MakeColour as the constants, so the two can be compared directly.
COLORREF PixelAt(const wxImage& image, int x, int y) {
    return MakeColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

class ButtonView : public GuiTest {
protected:
    ButtonView() {
        m_button.SetColour(CButtonST::kBackOver, kHoverBack);
        m_button.SetColour(CButtonST::kBackNormal, kNormalBack);
        m_view = new CButtonSTView(Frame(), wxID_ANY, "Go", m_button, CButtonST::BS_PUSHBUTTON,
                                   wxDefaultPosition, wxSize(100, 30)); // the frame owns its children
        m_button.SetColour(CButtonST::kBackOver, kHoverBack);           // after the desktop colours came in
        m_button.SetColour(CButtonST::kBackNormal, kNormalBack);
        // Zero reports that the icon was taken; an empty bitmap gives 1 instead, as the tooltip
        // test shows.
        EXPECT_EQ(m_view->SetIcon(Icon()), 0u);
        m_view->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ++m_clicks; });
    }

    // What the button looks like now.
    wxImage Paint() {
        wxBitmap bitmap(100, 30, 24);
        {
            // The inner scope ends the memory DC before the conversion, because a bitmap should
            // not be read while it is still selected into a DC.
            wxMemoryDC dc(bitmap);
            m_view->Render(dc);
        }
        return bitmap.ConvertToImage();
    }

    void Mouse(wxEventType type, int x, int y, bool leftDown = false) {
        wxMouseEvent event(type);
        event.SetPosition(wxPoint(x, y));
        event.SetLeftDown(leftDown);
        Deliver(m_view, event);
    }

    CButtonST m_button;
    CColoredButton m_coloured;
    CButtonST m_default;
    CButtonSTView* m_view = nullptr;
    int m_clicks = 0;
};

} // namespace

TEST_F(ButtonView, ShowsHoverAndPressedStates) {
    wxImage image = Paint();
    // Column 97 lies inside the right border and clear of the icon and the centred text, so it
    // shows plain background.
    EXPECT_EQ(PixelAt(image, 97, 15), kNormalBack);
    EXPECT_EQ(PixelAt(image, 50, 0), kNormalBack) << "no border without the mouse";
    EXPECT_EQ(PixelAt(image, 10, 15), kIconColour) << "the icon at the left margin";

    Mouse(wxEVT_ENTER_WINDOW, 50, 15);
    Mouse(wxEVT_MOTION, 50, 15);
    ASSERT_TRUE(m_button.IsMouseOver());
    image = Paint();
    EXPECT_EQ(PixelAt(image, 97, 15), kHoverBack);
    // The look is taken while hovering and reused after the press: the sunken border is expected
    // to use the same two edge colours, swapped.
    const sButtonLook hovered = m_button.Look({{0, 0, 100, 30}});
    EXPECT_EQ(PixelAt(image, 50, 0), hovered.edgeTopLeft) << "raised border, light on top";
    EXPECT_EQ(PixelAt(image, 50, 29), hovered.edgeBottomRight);

    Mouse(wxEVT_LEFT_DOWN, 50, 15, true);
    ASSERT_TRUE(m_view->IsPressed());
    image = Paint();
    EXPECT_EQ(PixelAt(image, 50, 0), hovered.edgeBottomRight) << "sunken border, dark on top";
    EXPECT_EQ(PixelAt(image, 50, 29), hovered.edgeTopLeft);
    // The icon (at 3..19, 7..23 at rest) has moved one pixel right and down.
    EXPECT_NE(PixelAt(image, 3, 7), kIconColour);
    EXPECT_EQ(PixelAt(image, 4, 8), kIconColour);
    // This is the last pixel of the moved icon: 4 + 15 = 19 across and 8 + 15 = 23 down. At rest
    // the icon ended one pixel earlier, at 18, 22.
    EXPECT_EQ(PixelAt(image, 19, 23), kIconColour);

    Mouse(wxEVT_LEFT_UP, 50, 15);
    EXPECT_EQ(m_clicks, 1);
    Mouse(wxEVT_LEAVE_WINDOW, 150, 15);
    EXPECT_FALSE(m_button.IsMouseOver());
    image = Paint();
    EXPECT_EQ(PixelAt(image, 50, 0), PixelAt(image, 97, 15)) << "the border went with the mouse";
}

TEST_F(ButtonView, ADisabledButtonGreysItsIcon) {
    m_view->Disable();
    const wxImage image = Paint();
    EXPECT_NE(PixelAt(image, 10, 15), kIconColour) << "the icon in its disabled look";
    EXPECT_NE(PixelAt(image, 10, 15), PixelAt(image, 97, 15)) << "but still drawn";
    Mouse(wxEVT_LEFT_DOWN, 50, 15, true);
    Mouse(wxEVT_LEFT_UP, 50, 15);
    EXPECT_EQ(m_clicks, 0) << "a disabled button does not click";
}

TEST_F(ButtonView, ADoubleClickIsTwoClicks) {
    Mouse(wxEVT_LEFT_DOWN, 10, 10, true);
    Mouse(wxEVT_LEFT_UP, 10, 10);
    // The second press of a quick pair arrives as a double-click event in place of a left-down, so
    // the view must treat it as a press or the second click would be lost.
    Mouse(wxEVT_LEFT_DCLICK, 10, 10, true);
    Mouse(wxEVT_LEFT_UP, 10, 10);
    EXPECT_EQ(m_clicks, 2);

    // Released away from the button: no click.
    Mouse(wxEVT_LEFT_DOWN, 10, 10, true);
    // x = 300 is outside the 100 pixel wide button while the mouse button is still held; leaving
    // this way must cancel the press before the release comes.
    Mouse(wxEVT_MOTION, 300, 10, true);
    EXPECT_FALSE(m_view->IsPressed());
    Mouse(wxEVT_LEFT_UP, 300, 10);
    EXPECT_EQ(m_clicks, 2);
}

TEST_F(ButtonView, TheTooltipShowsItsTextWhileActive) {
    m_view->SetTooltipText("Click to process file");
    EXPECT_EQ(m_view->GetToolTipText(), "Click to process file");
    m_view->SetTooltipText("Click to upload file", false);
    EXPECT_EQ(m_view->GetToolTipText(), "");
    // An empty bitmap is answered with 1 and also removes the icon set by the fixture, so the next
    // paint shows none.
    EXPECT_EQ(m_view->SetIcon(wxBitmap()), 1u);
    EXPECT_FALSE(m_button.HasIcon());
    EXPECT_NE(PixelAt(Paint(), 10, 15), kIconColour);
}

TEST_F(ButtonView, TheColouredButtonDarkensWhilePressed) {
    CColoredButton& button = m_coloured;
    button.m_crTextColor = MakeColour(255, 0, 0);
    auto* view = new CColoredButtonView(Frame(), wxID_ANY, "Update", button, wxDefaultPosition,
                                        wxSize(80, 24)); // the frame owns its children
    const auto paint = [&] {
        wxBitmap bitmap(80, 24, 24);
        {
            wxMemoryDC dc(bitmap);
            view->Render(dc);
        }
        return bitmap.ConvertToImage();
    };
    // Pixel 4, 4 is near the corner, away from the caption, so it shows the face colour.
    EXPECT_EQ(PixelAt(paint(), 4, 4), CColoredButton::kNormalColour);
    wxMouseEvent down(wxEVT_LEFT_DOWN);
    down.SetPosition(wxPoint(5, 5));
    Deliver(view, down);
    EXPECT_EQ(PixelAt(paint(), 4, 4), CColoredButton::kPressedColour);
    wxMouseEvent up(wxEVT_LEFT_UP);
    up.SetPosition(wxPoint(5, 5));
    Deliver(view, up);
    EXPECT_EQ(PixelAt(paint(), 4, 4), CColoredButton::kNormalColour);
}

TEST_F(ButtonView, ADefaultButtonIsWhatEnterPresses) {
    CButtonST& button = m_default;
    auto* view = new CButtonSTView(Frame(), wxID_ANY, "Run", button, CButtonST::BS_DEFPUSHBUTTON);
    // The style given to the view's constructor has to reach the model as well as the frame, whose
    // default item is the one Enter activates.
    EXPECT_TRUE(button.IsDefault());
    EXPECT_EQ(Frame()->GetDefaultItem(), view);
}
