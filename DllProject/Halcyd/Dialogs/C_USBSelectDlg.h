// The choice among the attached boxes, without its window.
#pragma once

#include <string>
#include <vector>

class C_USBSelectDlg {
public:
    static constexpr int kTemplate = 211;
    static constexpr const char* kCaption = "USB Select Dialog";

    void SetCount(int count) { m_count = count; }
    void SetSelection(int selection) { m_selection = selection; }
    int Count() const { return m_count; }
    int Selection() const { return m_selection; }

    // False when there is nothing to choose from (the dialog ends at once); else the combo's
    // items and the item to select.
    bool OnInitDialog(std::vector<std::string>& items, int& selected) const;
    void OnOK(int comboSelection) { m_selection = comboSelection; }

private:
    int m_count = 1;
    int m_selection = 0;
};
