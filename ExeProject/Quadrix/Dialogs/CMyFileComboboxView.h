// A file row's combo box: shows the row's entries and forwards the user's choices and the files
// dropped on it to the row (CMyFileCombobox), which tells its owner.
#pragma once

#include "Dialogs/CMyFileCombobox.h"

#include <wx/combobox.h>

class CMyFileComboboxView : public wxComboBox {
public:
    CMyFileComboboxView(wxWindow* parent, wxWindowID id, CMyFileCombobox& row);
    ~CMyFileComboboxView() override;

    CMyFileCombobox& Row() { return m_row; }

private:
    class FileDropTarget;

    void ShowRow();
    void OnSelect(wxCommandEvent& event);
    void OnSize(wxSizeEvent& event);
    void UpdateDisplayWidth();

    CMyFileCombobox& m_row;
};
