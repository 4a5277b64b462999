/*
 * Joins a button object, which decides how the button looks and reacts, to the window that draws
 * it. Mouse and click events go to the object, and its answer says whether to repaint; Render then
 * passes it the window's current state and paints the look it returns. The bitmap stays here, and
 * the object learns only its size. The button belongs either to the caller, who must keep it alive
 * as long as the view, or to the view itself.
 */
#include "Dialogs/CButtonSTView.h"

#include "Dialogs/WxTextView.h"

#include <wx/app.h>
#include <wx/renderer.h>
#include <wx/toplevel.h>

#include <algorithm>

CButtonSTView::CButtonSTView(wxWindow* parent, wxWindowID id, const wxString& label, CButtonST& button,
                             DWORD style, const wxPoint& pos, const wxSize& size)
    : COwnerDrawnButtonView(parent, id, label, pos, size), m_button(button) {
    Init(style);
}

CButtonSTView::CButtonSTView(wxWindow* parent, wxWindowID id, const wxString& label, std::string_view tip)
    : CButtonSTView(parent, id, label, std::make_unique<CButtonST>()) {
    // An empty tip leaves the new button's tooltip untouched.
    if (!tip.empty()) {
        SetTooltipText(tip);
    }
}

CButtonSTView::CButtonSTView(wxWindow* parent, wxWindowID id, const wxString& label,
                             std::unique_ptr<CButtonST> owned)
    : COwnerDrawnButtonView(parent, id, label), m_owned(std::move(owned)), m_button(*m_owned) {
    Init(CButtonST::BS_PUSHBUTTON);
}

void CButtonSTView::Init(DWORD style) {
    m_button.SubclassStyle(style);
    // The button needs the desktop colours before the first paint; OnSysColourChanged renews them
    // later.
    m_button.OnSysColorChange(DesktopColours());
    if (m_button.IsDefault()) {
        // Enter in the window presses the default button.
        if (auto* window = wxDynamicCast(wxGetTopLevelParent(this), wxTopLevelWindow)) {
            window->SetDefaultItem(this);
        }
    }
    Bind(wxEVT_SYS_COLOUR_CHANGED, &CButtonSTView::OnSysColourChanged, this);
}

DWORD CButtonSTView::SetIcon(const wxBitmap& icon) {
    const DWORD result =
        icon.IsOk() ? m_button.SetIcon(icon.GetWidth(), icon.GetHeight()) : m_button.SetIcon(0, 0);
    // Only an image the button accepted (result 0) is kept, so a refused one also removes the icon
    // shown before.
    m_icon = result == 0 ? icon : wxBitmap();
    // DoGetBestSize counts the icon, so a best size cached earlier no longer holds.
    InvalidateBestSize();
    Refresh();
    return result;
}

void CButtonSTView::SetTooltipText(std::string_view text, bool activate) {
    m_button.SetTooltipText(text, activate);
    ShowTooltip();
}

void CButtonSTView::ShowTooltip() {
    // An inactive tooltip counts as an empty text, which takes the window's tooltip away below.
    const wxString text = m_button.IsToolTipActive() ? ToWx(m_button.GetToolTipText()) : wxString();
    if (text == GetToolTipText()) {
        return;
    }
    if (text.empty()) {
        UnsetToolTip();
    } else {
        SetToolTip(text);
    }
}

void CButtonSTView::SetCheck(int state) {
    m_button.SetCheck(state);
    Refresh();
}

void CButtonSTView::Render(wxDC& dc) {
    sButtonDrawItem item;
    item.rect = ClientDrawRect();
    item.selected = IsPressed();
    item.focused = FindFocus() == this;
    item.disabled = !IsEnabled();
    const wxString caption = GetLabel();
    // The font is set before the caption is measured, because the extent depends on it.
    dc.SetFont(GetFont());
    if (!caption.empty()) {
        wxCoord width = 0;
        wxCoord height = 0;
        dc.GetMultiLineTextExtent(caption, &width, &height);
        item.textWidth = width;
        item.textHeight = height;
    }
    const sButtonLook look = m_button.Look(item);

    if (look.blackFrame) {
        FrameRect(dc, item.rect, 0, 0);
    }
    // The fill comes before the edges, icon and caption, which it would otherwise paint over.
    FillRect(dc, look.fillRect, look.fillColour);
    switch (look.border) {
    case eButtonBorder::None:
        break;
    case eButtonBorder::ShadowFrame:
    case eButtonBorder::Sunken:
    case eButtonBorder::Raised:
        FrameRect(dc, look.borderRect, look.edgeTopLeft, look.edgeBottomRight);
        break;
    case eButtonBorder::RaisedEdge:
        FrameRect(dc, look.borderRect, look.edgeTopLeft, look.edgeBottomRight);
        // The inner pair of colours goes one pixel further in, so this edge has two rings.
        FrameRect(dc, look.borderRect.Deflate(1, 1), look.innerTopLeft, look.innerBottomRight);
        break;
    }
    if (look.showIcon && m_icon.IsOk()) {
        // The greyed copy serves this paint only; m_icon keeps its colours for when the disabled
        // look ends.
        const wxBitmap icon = look.iconDisabled ? m_icon.ConvertToDisabled() : m_icon;
        dc.DrawBitmap(icon, look.iconRect.left, look.iconRect.top, true);
    }
    if (look.showText) {
        dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
        const auto drawText = [&](const sDrawRect& rect, COLORREF colour) {
            dc.SetTextForeground(Colour(colour));
            dc.DrawLabel(caption, wxRect(rect.left, rect.top, rect.Width(), rect.Height()), wxALIGN_CENTER);
        };
        if (look.embossed) {
            // The light copy goes first, one pixel right and down, so the shadow copy on top
            // leaves just its rim visible and the caption looks engraved.
            drawText(look.textRect.Offset(1, 1), look.embossLight);
            drawText(look.textRect, look.embossShadow);
        } else {
            drawText(look.textRect, look.textColour);
        }
    }
    if (look.showFocus) {
        const sDrawRect& rect = look.focusRect;
        wxRendererNative::Get().DrawFocusRect(this, dc,
                                              wxRect(rect.left, rect.top, rect.Width(), rect.Height()));
    }
}

void CButtonSTView::OnMouseOver(bool over, bool leftDown) {
    if (m_button.OnMouseMove(over, leftDown, wxTheApp != nullptr && wxTheApp->IsActive())) {
        Refresh();
    }
}

void CButtonSTView::OnHoverLost() {
    if (m_button.CancelHover()) {
        Refresh();
    }
}

void CButtonSTView::OnClick() {
    if (m_button.OnClicked()) {
        Refresh();
    }
}

wxSize CButtonSTView::DoGetBestSize() const {
    wxSize size = COwnerDrawnButtonView::DoGetBestSize();
    if (m_icon.IsOk()) {
        // The icon adds its width plus 3 pixels, and needs its height plus 6: a base size of 80 by
        // 25 with a 32 by 32 icon gives 115 by 38.
        size.SetWidth(size.GetWidth() + m_icon.GetWidth() + 3);
        size.SetHeight(std::max(size.GetHeight(), m_icon.GetHeight() + 6));
    }
    return size;
}

void CButtonSTView::OnSysColourChanged(wxSysColourChangedEvent& event) {
    m_button.OnSysColorChange(DesktopColours());
    Refresh();
    // Skipping lets the event go on to the other handlers, such as wxWidgets' own.
    event.Skip();
}
