/*
 * Feeds the row's text to the grid: ValueToString ignores the passed value and asks the logic
 * object, while ShowRow stores the current text as the value.
 */
#include "Dialogs/CMyPropertyGridPropertyView.h"

#include "Dialogs/WxTextView.h"

CMyPropertyGridPropertyView::CMyPropertyGridPropertyView(CMyPropertyGridProperty& row)
    : wxStringProperty(ToWx(row.GetName()), ToWx(row.GetName()), ToWx(row.FormatProperty())), m_row(row) {}

wxString CMyPropertyGridPropertyView::ValueToString(wxVariant&, int) const {
    return ToWx(m_row.FormatProperty());
}

void CMyPropertyGridPropertyView::ShowRow() {
    SetValue(wxVariant(ToWx(m_row.FormatProperty())));
}
