// A push button we paint ourselves, since GTK draws its own buttons over the colours a page
// asks for. It is pressed while the left mouse button (or the space bar) holds it down, and sends
// wxEVT_BUTTON when released over itself; a double click counts as a second click.
#pragma once

#include "Dialogs/DrawTypes.h"

#include <wx/control.h>
#include <wx/dc.h>

class COwnerDrawnButtonView : public wxControl {
public:
    COwnerDrawnButtonView(wxWindow* parent, wxWindowID id, const wxString& label,
                          const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize);
    ~COwnerDrawnButtonView() override;

    // Paints the whole button into `dc` (the paint handler does, and so can a test).
    virtual void Render(wxDC& dc) = 0;

    bool IsPressed() const { return m_bPressed; }
    bool AcceptsFocus() const override { return true; }
    bool Enable(bool enable = true) override;

protected:
    // The mouse moved over the window (or left it: `over` false).
    virtual void OnMouseOver(bool over, bool leftDown) { (void)over, (void)leftDown; }
    // Mouse leave, focus lost, cancelled press, disabled: whatever hover there was is gone.
    virtual void OnHoverLost() {}
    // A click, before wxEVT_BUTTON goes out.
    virtual void OnClick() {}

    wxSize DoGetBestSize() const override;
    sDrawRect ClientDrawRect() const;
    static wxColour Colour(COLORREF colour) { return wxColour(colour); }
    // Fills exact pixels, free of any line-drawing offsets.
    static void FillRect(wxDC& dc, const sDrawRect& rect, COLORREF colour);
    // A one-pixel frame: top and left in one colour, bottom and right in the other.
    static void FrameRect(wxDC& dc, const sDrawRect& rect, COLORREF topLeft, COLORREF bottomRight);
    static sSystemColours DesktopColours();

private:
    void OnPaint(wxPaintEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnLeave(wxMouseEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    void OnFocus(wxFocusEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnKeyUp(wxKeyEvent& event);
    void Press();
    void Release(bool click);

    bool m_bPressed = false;
    bool m_bKeyPressed = false;
};
