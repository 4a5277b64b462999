// A file row's combo box: shows the row's entries and forwards the user's choices and the files
// dropped on it to the row (CMyFileCombobox), which tells its owner. Its width is what its row
// leaves, never what its paths would take: the entries are shortened to it, and the chosen
// entry's whole path is its tooltip.
#pragma once

#include "Dialogs/CMyFileCombobox.h"

#include <wx/combobox.h>

class CMyFileComboboxView : public wxComboBox {
public:
    CMyFileComboboxView(wxWindow* parent, wxWindowID id, CMyFileCombobox& row);
    ~CMyFileComboboxView() override;

    CMyFileCombobox& Row() { return m_row; }
    // The width the entries are shortened to: the box's width less its button and margins.
    int TextRoom() const;
    // The width the toolkit would give the box for its present entries (never more than its
    // width once the entries are shortened to it).
    int WidthForEntries() const;

    // A row asks for no more than this, whatever its files: it takes the room its row leaves.
    static constexpr int kLeastTextChars = 16;

protected:
    wxSize DoGetBestSize() const override;

private:
    class FileDropTarget;

    void ShowRow();
    void OnSelect(wxCommandEvent& event);
    void OnSize(wxSizeEvent& event);
    void UpdateDisplayWidth();

    CMyFileCombobox& m_row;
};
