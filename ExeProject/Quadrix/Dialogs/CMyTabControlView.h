// The main dialog's tabs as a notebook in the tab control's colours; the chosen tab follows the
// tab control (CMyTabControl) both ways.
#pragma once

#include "Dialogs/CMyTabControl.h"

#include <wx/notebook.h>

#include <string_view>

class CMyTabControlView : public wxNotebook {
public:
    CMyTabControlView(wxWindow* parent, wxWindowID id, CMyTabControl& tabs);
    ~CMyTabControlView() override;

    // Adds a page with its tab at the end.
    bool AddTab(wxWindow* page, std::string_view text);

private:
    void ShowSelection();
    void OnPageChanged(wxBookCtrlEvent& event);
    void OnEraseBackground(wxEraseEvent& event);

    CMyTabControl& m_tabs;
};
