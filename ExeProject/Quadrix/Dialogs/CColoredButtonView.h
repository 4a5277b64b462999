// The coloured push button (CColoredButton) painted by us, in the text colour its owner chose.
#pragma once

#include "Dialogs/CColoredButton.h"
#include "Dialogs/COwnerDrawnButtonView.h"

class CColoredButtonView : public COwnerDrawnButtonView {
public:
    CColoredButtonView(wxWindow* parent, wxWindowID id, const wxString& label, CColoredButton& button,
                       const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize);

    CColoredButton& Button() { return m_button; }

    void Render(wxDC& dc) override;

private:
    CColoredButton& m_button;
};
