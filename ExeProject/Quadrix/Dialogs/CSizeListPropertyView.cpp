/*
 * Extends an enum property with one text outside its options, kept in m_outside and shown while
 * the value is kOutside.
 */
#include "Dialogs/CSizeListPropertyView.h"

CSizeListPropertyView::CSizeListPropertyView(const wxString& label, const wxString& name,
                                             const wxArrayString& options)
    : wxEnumProperty(label, name, options) {}

void CSizeListPropertyView::ShowText(const wxString& text) {
    const int index = m_choices.Index(text);
    // Set before SetValue, which runs OnSetValue. With options "1" and "2", the text "1.5" is
    // stored here with value -1, while "2" clears it and chooses index 1.
    m_outside = index < 0 ? text : wxString();
    SetValue(wxVariant(index < 0 ? kOutside : static_cast<long>(index)));
}

wxString CSizeListPropertyView::ValueToString(wxVariant& value, int argFlags) const {
    if (!m_outside.empty() && value.IsType(wxS("long")) && value.GetLong() == kOutside) {
        return m_outside;
    }
    return wxEnumProperty::ValueToString(value, argFlags);
}

void CSizeListPropertyView::OnSetValue() {
    wxEnumProperty::OnSetValue();
    // An option chosen from the list replaces the outside text.
    if (GetIndex() >= 0) {
        m_outside.clear();
    }
}
