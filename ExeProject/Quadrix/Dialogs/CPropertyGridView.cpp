/*
 * Fills a property grid with group rows and items, and carries changes in both directions. The
 * Append methods create the properties and pass them through AppendItem, which hands them to the
 * grid. A change in a group row's model reaches its view through the handler set in
 * AppendGroupRow, while the user's edits leave through OnChanged. m_rows lists the models whose
 * handlers point into this grid, so that they can be cut off before the views are deleted.
 */
#include "Dialogs/CPropertyGridView.h"

#include "Dialogs/WxTextView.h"

#include <wx/arrstr.h>

namespace {

wxArrayString ToWxArray(const std::vector<std::string>& texts) {
    wxArrayString array;
    for (const std::string& text : texts) {
        array.push_back(ToWx(text));
    }
    return array;
}

} // namespace

CPropertyGridView::CPropertyGridView(wxWindow* parent, wxWindowID id)
    : wxPropertyGrid(parent, id, wxDefaultPosition, wxDefaultSize,
                     wxPG_DEFAULT_STYLE | wxPG_SPLITTER_AUTO_CENTER) {
    Bind(wxEVT_PG_CHANGED, &CPropertyGridView::OnChanged, this);
}

CPropertyGridView::~CPropertyGridView() {
    DetachRows();
}

void CPropertyGridView::Clear() {
    // This has to come first: the base class deletes the views, and a handler still set would use
    // a dead pointer on the row's next change.
    DetachRows();
    wxPropertyGrid::Clear();
}

void CPropertyGridView::DetachRows() {
    // The rows belong to the page and outlive the grid's properties.
    for (CMyPropertyGridProperty* row : m_rows) {
        row->SetChangeHandler({});
    }
    m_rows.clear();
}

CMyPropertyGridPropertyView* CPropertyGridView::AppendGroupRow(CMyPropertyGridProperty& row,
                                                               std::string_view description) {
    auto* view = new CMyPropertyGridPropertyView(row); // the grid owns its properties
    AppendItem(nullptr, view, description);
    // Only the group row itself becomes read-only; the items under it stay editable.
    SetPropertyReadOnly(view, true, wxPG_DONT_RECURSE);
    row.SetChangeHandler([this, view] {
        view->ShowRow();
        RefreshProperty(view);
    });
    m_rows.push_back(&row);
    return view;
}

wxEnumProperty* CPropertyGridView::AppendOptionItem(wxPGProperty* parent, std::string_view key,
                                                    std::string_view label,
                                                    const std::vector<std::string>& options, int index,
                                                    std::string_view description) {
    // With an empty value array the choices are numbered 0, 1, 2 and so on, so `index` serves
    // directly as the starting value.
    auto* item = new wxEnumProperty(ToWx(label), ToWx(key), ToWxArray(options), wxArrayInt(), index);
    AppendItem(parent, item, description);
    return item;
}

CSizeListPropertyView* CPropertyGridView::AppendSizeItem(wxPGProperty* parent, std::string_view key,
                                                         std::string_view label,
                                                         const std::vector<std::string>& options,
                                                         std::string_view shown,
                                                         std::string_view description) {
    auto* item = new CSizeListPropertyView(ToWx(label), ToWx(key), ToWxArray(options));
    AppendItem(parent, item, description);
    // Setting a value from code raises no wxEVT_PG_CHANGED, so the item handler is not called for
    // the starting text.
    item->ShowText(ToWx(shown));
    return item;
}

void CPropertyGridView::EnableItems(bool enable) {
    // This iteration also reaches items inside collapsed groups.
    for (wxPropertyGridIterator it = GetIterator(wxPG_ITERATE_ALL); !it.AtEnd(); ++it) {
        EnableProperty(*it, enable);
    }
}

void CPropertyGridView::PlaceSplitter(int x) {
    // Column 0 is the splitter between labels and values; the from-event flag is what makes the
    // grid count the move as the user's.
    DoSetSplitterPosition(x, 0, wxPG_SPLITTER_REFRESH | wxPG_SPLITTER_FROM_EVENT);
}

wxPGProperty* CPropertyGridView::AppendItem(wxPGProperty* parent, wxPGProperty* item,
                                            std::string_view description) {
    if (parent != nullptr) {
        AppendIn(parent, item);
    } else {
        Append(item);
    }
    if (!description.empty()) {
        item->SetHelpString(ToWx(description));
    }
    return item;
}

void CPropertyGridView::OnChanged(wxPropertyGridEvent& event) {
    wxPGProperty* item = event.GetProperty();
    if (item != nullptr && m_onItemChanged) {
        // The base name is the key given to the Append method; GetName would put the parent's name
        // in front of it. Two items with the same key under different groups therefore look alike
        // to the handler.
        m_onItemChanged(FromWx(item->GetBaseName()), item->GetChoiceSelection(),
                        FromWx(item->GetValueAsString()));
    }
    event.Skip();
}
