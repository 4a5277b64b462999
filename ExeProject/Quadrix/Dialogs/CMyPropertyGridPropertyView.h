// A group row of a property grid that shows the text of its CMyPropertyGridProperty (a
// configuration word, say) in its value column, read-only, above the items appended in it.
// The grid owns the row; the row holds the logic object, which outlives it.
#pragma once

#include "Dialogs/CMyPropertyGridProperty.h"

#include <wx/propgrid/props.h>

class CMyPropertyGridPropertyView : public wxStringProperty {
public:
    explicit CMyPropertyGridPropertyView(CMyPropertyGridProperty& row);

    wxString ValueToString(wxVariant& value, int argFlags = 0) const override;

    CMyPropertyGridProperty& Row() { return m_row; }
    // Takes the row's text as the value (the grid redraws it).
    void ShowRow();

private:
    CMyPropertyGridProperty& m_row;
};
