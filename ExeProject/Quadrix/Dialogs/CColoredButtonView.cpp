/*
 * Paints the button from the look that its button object gives for the current rectangle and
 * pressed state: first the fill, then a two-ring edge, then the caption, since each would be
 * hidden by the fill if drawn earlier.
 */
#include "Dialogs/CColoredButtonView.h"

CColoredButtonView::CColoredButtonView(wxWindow* parent, wxWindowID id, const wxString& label,
                                       CColoredButton& button, const wxPoint& pos, const wxSize& size)
    : COwnerDrawnButtonView(parent, id, label, pos, size), m_button(button) {}

void CColoredButtonView::Render(wxDC& dc) {
    const sColoredButtonLook look = m_button.Look(ClientDrawRect(), IsPressed());
    FillRect(dc, look.rect, look.fillColour);
    const sSystemColours colours = DesktopColours();
    // Sunken puts the darker colours at the top left and the lighter ones at the bottom right;
    // raised reverses this.
    if (look.sunken) {
        FrameRect(dc, look.rect, colours.btnShadow, colours.btnHighlight);
        FrameRect(dc, look.rect.Deflate(1, 1), colours.darkShadow3D, colours.light3D);
    } else {
        FrameRect(dc, look.rect, colours.btnHighlight, colours.darkShadow3D);
        FrameRect(dc, look.rect.Deflate(1, 1), colours.light3D, colours.btnShadow);
    }
    dc.SetFont(GetFont());
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    dc.SetTextForeground(Colour(look.textColour));
    const sDrawRect& rect = look.rect;
    dc.DrawLabel(GetLabel(), wxRect(rect.left, rect.top, rect.Width(), rect.Height()), wxALIGN_CENTER);
}
