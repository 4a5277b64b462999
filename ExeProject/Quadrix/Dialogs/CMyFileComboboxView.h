// A file row's combo box: shows the row's entries and forwards the user's choices and the files
// dropped on it to the row (CMyFileCombobox), which tells its owner. Its width is what its row
// leaves, never what its paths would take: the box shows the chosen entry shortened to it, and
// the entry's whole path is its tooltip. The drop-down list holds the whole paths; it may grow
// as wide as the screen, an entry longer than that is shortened there as well, and the hovered
// entry's whole path is the list's tooltip.
//
// The box draws its items itself: a toolkit combo box shows one text both in the box and in its
// list, and a list of whole paths would make the box as wide as its longest path.
#pragma once

#include "Dialogs/CMyFileCombobox.h"

#include <wx/font.h>
#include <wx/odcombo.h>

#include <optional>
#include <string>
#include <vector>

class CMyFileComboboxView : public wxOwnerDrawnComboBox {
public:
    CMyFileComboboxView(wxWindow* parent, wxWindowID id, CMyFileCombobox& row);
    ~CMyFileComboboxView() override;

    CMyFileCombobox& Row() { return m_row; }
    // Drops the list down; the first time, its entries start telling their whole paths on hover.
    void ShowPopup() override;
    // The tooltip while no file is chosen (what the row is for).
    void SetNoFileTip(const wxString& tip);

    // The width the entries are shortened to in the box: its text area less its margin.
    int TextRoom() const;
    // The text the box shows when the entry at `item` is chosen (the entry shortened to TextRoom).
    wxString ShownText(unsigned item) const;
    // The width the box would need to show its present entries (never more than its width once
    // the entries are shortened to it).
    int WidthForEntries() const;

    // The widest the drop-down list may be: the width of the screen the box is on.
    int ListWidthLimit() const;
    // The least room an entry's text gets in the list: the widest list less its scroll bar,
    // border and margins. An entry that fits it shows whole.
    int ListTextRoom() const;
    // What the list shows for the entry at `item` in `room` pixels: its whole path when that
    // fits, else the path shortened from the middle, its file name whole.
    wxString ListText(unsigned item, int room) const;
    // The tooltip of the list while the pointer is over the entry at `item`: its whole path.
    wxString ListTip(unsigned item) const;

    // A row asks for no more than this, whatever its files: it takes the room its row leaves.
    static constexpr int kLeastTextChars = 16;

protected:
    wxSize DoGetBestSize() const override;
    void OnResize() override;
    void OnDrawItem(wxDC& dc, const wxRect& rect, int item, int flags) const override;
    wxCoord OnMeasureItemWidth(size_t item) const override;

private:
    class FileDropTarget;

    // Space left and right of an entry's text in the list.
    static constexpr int kListMargin = 2;

    void ShowRow();
    void ShowTip();
    void OnSelect(wxCommandEvent& event);
    void OnListMotion(wxMouseEvent& event);
    void UpdateDisplayWidth();
    std::vector<std::string> Paths() const;

    CMyFileCombobox& m_row;
    // What the list shows for each entry in m_listedRoom pixels of m_listedFont; none until drawn.
    mutable std::vector<std::optional<wxString>> m_listed;
    mutable int m_listedRoom = -1;
    mutable wxFont m_listedFont;
    wxString m_noFileTip;
    bool m_listHooked = false;
};
