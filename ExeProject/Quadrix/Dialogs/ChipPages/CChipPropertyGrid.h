// What a chip property page shows, kept apart from any toolkit: the header, the group rows with
// the word they show, and the items with their options, current text and state. The page writes
// it; the page's view draws it and hands back the text the user picked or typed.
#pragma once

#include "Dialogs/CMyPropertyGridProperty.h"

#include <memory>
#include <string>
#include <vector>

struct sChipGridItem {
    std::string Name;
    std::string Description;
    std::vector<std::string> Options; // empty for a free-text item
    std::string Value;
    bool Editable = false;      // free text (the data-flash base address) instead of a pick from the list
    bool ShowsUnlisted = false; // its value need not be one of its options (the data-flash size)
    bool Enabled = true;
    bool Visible = true;
    int Group = -1; // index of the group row it sits under; -1 at the top level
};

struct sChipGridLayout {
    int FirstColumnWidth = 150;
    const char* NameHeader = "";
    const char* ValueHeader = "";
    int DescriptionRows = 5;
};

class CChipPropertyGrid {
public:
    // Removes every row and takes the header of the page.
    void Reset(const sChipGridLayout& layout);

    int AddGroup(std::string name);
    int AddItem(sChipGridItem item);

    const sChipGridLayout& Layout() const { return m_layout; }
    // Group rows show the word they stand for ("0x%.8X") and are never editable.
    const std::vector<std::unique_ptr<CMyPropertyGridProperty>>& Groups() const { return m_groups; }
    const std::vector<sChipGridItem>& Items() const { return m_items; }
    CMyPropertyGridProperty& Group(int index) { return *m_groups.at(static_cast<size_t>(index)); }
    sChipGridItem& Item(int index) { return m_items.at(static_cast<size_t>(index)); }
    const sChipGridItem& Item(int index) const { return m_items.at(static_cast<size_t>(index)); }
    int ItemCount() const { return static_cast<int>(m_items.size()); }

    // The position of the first option equal to the item's current text (case-sensitive), or -1.
    int ChosenOption(int item) const;
    // Shows the option at `option`; an option the item does not have leaves the text as it is.
    void ShowOption(int item, int option);

private:
    sChipGridLayout m_layout;
    std::vector<std::unique_ptr<CMyPropertyGridProperty>> m_groups;
    std::vector<sChipGridItem> m_items;
};
