// The icon button (CButtonST) painted by us: hover border, pressed offset, disabled look and
// tooltip as the button describes them.
#pragma once

#include "Dialogs/CButtonST.h"
#include "Dialogs/COwnerDrawnButtonView.h"

#include <wx/bitmap.h>

#include <memory>
#include <string_view>

class CButtonSTView : public COwnerDrawnButtonView {
public:
    // `style` is a button style (CButtonST::BS_PUSHBUTTON, BS_DEFPUSHBUTTON, BS_CHECKBOX...).
    CButtonSTView(wxWindow* parent, wxWindowID id, const wxString& label, CButtonST& button,
                  DWORD style = CButtonST::BS_PUSHBUTTON, const wxPoint& pos = wxDefaultPosition,
                  const wxSize& size = wxDefaultSize);
    // A button whose state only its window needs (a page's Start, Upload...): the view keeps it,
    // with `tip` as its tooltip.
    CButtonSTView(wxWindow* parent, wxWindowID id, const wxString& label, std::string_view tip);

    CButtonST& Button() { return m_button; }

    // The icon shown beside the text: 0; 1 for an image that is no icon (the button then has none).
    DWORD SetIcon(const wxBitmap& icon);
    // The tooltip's text, shown while the tooltip is active.
    void SetTooltipText(std::string_view text, bool activate = true);
    // The tooltip as the button holds it now (its owner may have set it on the button alone).
    void ShowTooltip();
    // BM_SETCHECK / BM_GETCHECK for a check-box button.
    void SetCheck(int state);
    int GetCheck() const { return m_button.GetCheck(); }

    void Render(wxDC& dc) override;

protected:
    void OnMouseOver(bool over, bool leftDown) override;
    void OnHoverLost() override;
    void OnClick() override;
    wxSize DoGetBestSize() const override;

private:
    CButtonSTView(wxWindow* parent, wxWindowID id, const wxString& label, std::unique_ptr<CButtonST> owned);
    void Init(DWORD style);
    void OnSysColourChanged(wxSysColourChangedEvent& event);

    std::unique_ptr<CButtonST> m_owned; // before m_button, which may refer to it
    CButtonST& m_button;
    wxBitmap m_icon;
};
