// A property-grid item that offers a list of options but can also show a value that is not in
// the list (a data-flash size the page computed, say). Choosing from the list gives the option's
// index as usual.
#pragma once

#include <wx/propgrid/props.h>

class CSizeListPropertyView : public wxEnumProperty {
public:
    CSizeListPropertyView(const wxString& label, const wxString& name, const wxArrayString& options);

    // Shows `text`: the option with that text is chosen when there is one; else the text is shown
    // with no option chosen (GetChoiceSelection() is -1).
    void ShowText(const wxString& text);

    wxString ValueToString(wxVariant& value, int argFlags = 0) const override;
    void OnSetValue() override;

private:
    // The value that stands for "a text not in the list".
    static constexpr long kOutside = -1;

    wxString m_outside;
};
