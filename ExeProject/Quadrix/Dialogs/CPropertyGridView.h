// A property grid for the chip pages: group rows that show a word (CMyPropertyGridProperty),
// option items as enum properties, size items that may show a value outside their list. Every
// item change the user makes is handed to one handler with the item's key, the chosen option's
// index (-1 when none) and the shown text.
#pragma once

#include "Dialogs/CMyPropertyGridProperty.h"
#include "Dialogs/CMyPropertyGridPropertyView.h"
#include "Dialogs/CSizeListPropertyView.h"

#include <wx/propgrid/propgrid.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class CPropertyGridView : public wxPropertyGrid {
public:
    using ItemChanged = std::function<void(const std::string& key, int index, const std::string& text)>;

    explicit CPropertyGridView(wxWindow* parent, wxWindowID id = wxID_ANY);
    ~CPropertyGridView() override;

    // A top-level group row showing `row`'s text; it follows the row's changes.
    CMyPropertyGridPropertyView* AppendGroupRow(CMyPropertyGridProperty& row,
                                                std::string_view description = {});
    // An option item under `parent` (top level for null), choosing `index` of `options`.
    wxEnumProperty* AppendOptionItem(wxPGProperty* parent, std::string_view key, std::string_view label,
                                     const std::vector<std::string>& options, int index,
                                     std::string_view description = {});
    // A size item under `parent` showing `shown`, which need not be one of `options`.
    CSizeListPropertyView* AppendSizeItem(wxPGProperty* parent, std::string_view key, std::string_view label,
                                          const std::vector<std::string>& options, std::string_view shown,
                                          std::string_view description = {});

    void SetItemChangedHandler(ItemChanged handler) { m_onItemChanged = std::move(handler); }
    // Enables or disables every item (group rows stay read-only either way).
    void EnableItems(bool enable);
    // The splitter at `x`, kept there as after a drag by the user: the grid would otherwise put it
    // back in its middle whenever it lays itself out.
    void PlaceSplitter(int x);
    // The selected item's editor moved onto the item's row again (the rows moved under it when the
    // grid took its size and font).
    void PlaceEditor() { CorrectEditorWidgetPosY(); }
    // Removes every row and item.
    void Clear() override;

private:
    void DetachRows();
    wxPGProperty* AppendItem(wxPGProperty* parent, wxPGProperty* item, std::string_view description);
    void OnChanged(wxPropertyGridEvent& event);

    std::vector<CMyPropertyGridProperty*> m_rows;
    ItemChanged m_onItemChanged;
};
