// The window of a chip property page: the header with the page's two column texts, the property
// grid (group rows showing their word, option items, the data-flash items) and the description
// pane below it. It draws the page's grid model whenever the page reports a change, and hands
// every pick or typed value back to the page through the grid's own change event.
#pragma once

#include "Dialogs/CMyDialogView.h"
#include "Dialogs/CPropertyGridView.h"
#include "Dialogs/ChipPages/CChipPropertyPage.h"

#include <wx/font.h>

#include <string>
#include <vector>

class wxHeaderColumn;
class wxHeaderCtrlSimple;
class wxTextCtrl;

class CChipPropertyPageView : public CMyDialogView {
public:
    CChipPropertyPageView(wxWindow* parent, CChipPropertyPage& page, wxWindowID id = wxID_ANY);
    ~CChipPropertyPageView() override;

    CPropertyGridView* Grid() const { return m_grid; }
    // The grid property of the page's item `item`; null until the page has built its grid.
    wxPGProperty* ItemProperty(int item) const;
    wxPGProperty* GroupProperty(int group) const;
    const wxHeaderColumn& HeaderColumn(unsigned column) const;
    // The text of the description pane (the selected item's description).
    std::string DescriptionShown() const;
    // The most width the page may ask for (0: what its names and options need): a narrower page
    // cuts the longest texts, and a cut cell shows its whole text as a tooltip.
    void LimitWidth(int width);
    // The most rows the description pane may take (0: as many as the page asks for; below 0: the
    // pane is hidden): on a screen too low for the whole window the fields come first.
    void LimitDescriptionRows(int rows);
    // The width that shows every name and option whole.
    int NeededWidth() const { return m_neededWidth; }

private:
    void ShowPage();
    void BuildGrid();
    void SyncItems();
    // Measures the page in the grid's font: sets the name column and the height that show every
    // name and row whole, and returns the width that shows every option whole as well.
    int FitColumns();
    // Whether the grid shows the larger font (a page with the room for it).
    bool LargeFont() const;
    // Puts the splitter back where the page wants it and the header's columns at it.
    void KeepSplitter();
    void ItemChanged(const std::string& key, const std::string& text);
    void ShowDescription(wxPGProperty* property);

    CChipPropertyPage& m_page;
    wxHeaderCtrlSimple* m_header = nullptr;
    CPropertyGridView* m_grid = nullptr;
    wxTextCtrl* m_description = nullptr;
    std::vector<wxPGProperty*> m_groups;
    std::vector<wxPGProperty*> m_items;
    std::vector<std::vector<std::string>> m_options; // as last given to each item
    int m_nameWidth = 0;                             // the name column's width; 0 before the grid is built
    int m_neededWidth = 0;                           // the grid's width with every text whole
    int m_baseNeededWidth = 0;                       // the same in the toolkit's own font
    wxFont m_baseFont;                               // the toolkit's grid font
    wxFont m_largeFont;                              // the larger one the page prefers
    int m_neededHeight = -1;                         // the grid's height with every row in view
    int m_widthLimit = 0;
    int m_descriptionLimit = 0;
};
