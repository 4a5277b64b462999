/*
 * Turns raw mouse, keyboard and focus events into one pressed state, and a finished press into a
 * click, while a derived class draws the result in Render. The mouse and the space bar both go
 * through Press and Release, and only Release with `click` true sends wxEVT_BUTTON. The mouse
 * capture marks a press begun with the mouse and m_bKeyPressed one begun with the space bar.
 * Disabling the button, losing the capture or losing the focus during a key press ends the press
 * without a click.
 */
#include "Dialogs/COwnerDrawnButtonView.h"

#include <wx/dcbuffer.h>
#include <wx/settings.h>

COwnerDrawnButtonView::COwnerDrawnButtonView(wxWindow* parent, wxWindowID id, const wxString& label,
                                             const wxPoint& pos, const wxSize& size)
    : wxControl(parent, id, pos, size, wxBORDER_NONE) {
    // The label has to be set before SetInitialSize, which measures it through DoGetBestSize for a
    // width or height left at the default.
    SetLabel(label);
    // wxAutoBufferedPaintDC in OnPaint needs this style; the background is then not erased
    // separately, so Render has to cover the whole client area.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetInitialSize(size);
    Bind(wxEVT_PAINT, &COwnerDrawnButtonView::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, &COwnerDrawnButtonView::OnLeftDown, this);
    // The second press of a quick pair arrives as a double click in place of a left-down, and
    // would be lost without this.
    Bind(wxEVT_LEFT_DCLICK, &COwnerDrawnButtonView::OnLeftDown, this);
    Bind(wxEVT_LEFT_UP, &COwnerDrawnButtonView::OnLeftUp, this);
    Bind(wxEVT_MOTION, &COwnerDrawnButtonView::OnMotion, this);
    Bind(wxEVT_ENTER_WINDOW, &COwnerDrawnButtonView::OnMotion, this);
    Bind(wxEVT_LEAVE_WINDOW, &COwnerDrawnButtonView::OnLeave, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &COwnerDrawnButtonView::OnCaptureLost, this);
    Bind(wxEVT_SET_FOCUS, &COwnerDrawnButtonView::OnFocus, this);
    Bind(wxEVT_KILL_FOCUS, &COwnerDrawnButtonView::OnFocus, this);
    Bind(wxEVT_KEY_DOWN, &COwnerDrawnButtonView::OnKeyDown, this);
    Bind(wxEVT_KEY_UP, &COwnerDrawnButtonView::OnKeyUp, this);
}

COwnerDrawnButtonView::~COwnerDrawnButtonView() {
    // A window that goes while it holds the mouse would leave the capture dangling.
    if (HasCapture()) {
        ReleaseMouse();
    }
}

bool COwnerDrawnButtonView::Enable(bool enable) {
    if (!enable) {
        if (FindFocus() == this) {
            // A disabled button hands the focus on to the next item.
            Navigate(wxNavigationKeyEvent::IsForward);
        }
        // Ends a held press without a click, so disabling the button from code never sends
        // wxEVT_BUTTON.
        Release(false);
        OnHoverLost();
    }
    const bool changed = wxControl::Enable(enable);
    Refresh();
    return changed;
}

wxSize COwnerDrawnButtonView::DoGetBestSize() const {
    wxCoord width = 0;
    wxCoord height = 0;
    GetTextExtent(GetLabel(), &width, &height);
    // Room around the text: a label measuring 50 by 15 gives a button of 74 by 27.
    return wxSize(width + 24, height + 12);
}

sDrawRect COwnerDrawnButtonView::ClientDrawRect() const {
    const wxSize size = GetClientSize();
    return {0, 0, size.GetWidth(), size.GetHeight()};
}

void COwnerDrawnButtonView::FillRect(wxDC& dc, const sDrawRect& rect, COLORREF colour) {
    if (rect.Width() <= 0 || rect.Height() <= 0) {
        return;
    }
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(Colour(colour)));
    dc.DrawRectangle(rect.left, rect.top, rect.Width(), rect.Height());
}

// `right` and `bottom` lie just outside the rectangle: for {0, 0, 10, 6} the right edge is column
// 9 and the bottom edge row 5. The bottom and right strips are drawn last, so the top-right and
// bottom-left corners take `bottomRight`.
void COwnerDrawnButtonView::FrameRect(wxDC& dc, const sDrawRect& rect, COLORREF topLeft,
                                      COLORREF bottomRight) {
    FillRect(dc, {rect.left, rect.top, rect.right, rect.top + 1}, topLeft);
    FillRect(dc, {rect.left, rect.top, rect.left + 1, rect.bottom}, topLeft);
    FillRect(dc, {rect.left, rect.bottom - 1, rect.right, rect.bottom}, bottomRight);
    FillRect(dc, {rect.right - 1, rect.top, rect.right, rect.bottom}, bottomRight);
}

sSystemColours COwnerDrawnButtonView::DesktopColours() {
    const auto colour = [](wxSystemColour index) {
        // GetRGB packs the colour with red in the lowest byte, the same layout as COLORREF.
        return static_cast<COLORREF>(wxSystemSettings::GetColour(index).GetRGB());
    };
    sSystemColours colours;
    colours.btnFace = colour(wxSYS_COLOUR_BTNFACE);
    colours.btnText = colour(wxSYS_COLOUR_BTNTEXT);
    colours.btnShadow = colour(wxSYS_COLOUR_BTNSHADOW);
    colours.btnHighlight = colour(wxSYS_COLOUR_BTNHIGHLIGHT);
    colours.light3D = colour(wxSYS_COLOUR_3DLIGHT);
    colours.darkShadow3D = colour(wxSYS_COLOUR_3DDKSHADOW);
    return colours;
}

void COwnerDrawnButtonView::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    Render(dc);
}

void COwnerDrawnButtonView::OnLeftDown(wxMouseEvent&) {
    if (!IsEnabled()) {
        return;
    }
    SetFocus();
    // Capturing a second time would trip a wxWidgets assertion. The capture keeps motion and the
    // button release coming here while the pointer is outside.
    if (!HasCapture()) {
        CaptureMouse();
    }
    Press();
}

void COwnerDrawnButtonView::OnLeftUp(wxMouseEvent& event) {
    const bool captured = HasCapture();
    if (captured) {
        // The capture is given up before Release, since the click handlers run inside that call
        // and must not find the mouse still held.
        ReleaseMouse();
        // After a drag off the button OnMotion has already cleared m_bPressed, so Release returns
        // early and no click goes out.
        Release(GetClientRect().Contains(event.GetPosition()));
    }
}

void COwnerDrawnButtonView::OnMotion(wxMouseEvent& event) {
    const bool over = GetClientRect().Contains(event.GetPosition());
    // A press held by the space bar ignores where the pointer is.
    if (HasCapture() && !m_bKeyPressed && over != m_bPressed) {
        // Held down and dragged off the button it pops up, and goes down again when back.
        m_bPressed = over;
        Refresh();
    }
    OnMouseOver(over, event.LeftIsDown());
    event.Skip();
}

void COwnerDrawnButtonView::OnLeave(wxMouseEvent& event) {
    OnHoverLost();
    event.Skip();
}

void COwnerDrawnButtonView::OnCaptureLost(wxMouseCaptureLostEvent&) {
    // The capture is already gone here, so ReleaseMouse must not be called. wxWidgets expects each
    // window that captures the mouse to handle this event.
    Release(false);
    OnHoverLost();
}

void COwnerDrawnButtonView::OnFocus(wxFocusEvent& event) {
    if (event.GetEventType() == wxEVT_KILL_FOCUS) {
        // The key-up will go to whichever window has the focus next, so a space bar press has to
        // be cancelled now. A mouse press goes on, as it depends on the capture.
        if (m_bKeyPressed) {
            m_bKeyPressed = false;
            Release(false);
        }
        OnHoverLost();
    }
    Refresh();
    event.Skip();
}

void COwnerDrawnButtonView::OnKeyDown(wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_SPACE && IsEnabled()) {
        // Holding the key repeats the key-down event; the flag lets only the first one press the
        // button.
        if (!m_bKeyPressed) {
            m_bKeyPressed = true;
            Press();
        }
        return;
    }
    event.Skip();
}

void COwnerDrawnButtonView::OnKeyUp(wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_SPACE && m_bKeyPressed) {
        m_bKeyPressed = false;
        // If the press was cancelled while the key was down, m_bPressed is false and no click
        // follows.
        Release(m_bPressed);
        return;
    }
    event.Skip();
}

void COwnerDrawnButtonView::Press() {
    m_bPressed = true;
    Refresh();
}

void COwnerDrawnButtonView::Release(bool click) {
    if (!m_bPressed) {
        return;
    }
    // The state is cleared before the handlers run, so they see IsPressed() false and a nested
    // Release does nothing.
    m_bPressed = false;
    Refresh();
    if (click) {
        OnClick();
        wxCommandEvent clicked(wxEVT_BUTTON, GetId());
        clicked.SetEventObject(this);
        ProcessWindowEvent(clicked);
    }
}
