/*
 * Keeps a page's rows in two vectors and refers to each by its position. An index returned by an
 * add call stays valid until Reset, as rows are otherwise only appended.
 */
#include "Dialogs/ChipPages/CChipPropertyGrid.h"

#include <algorithm>

void CChipPropertyGrid::Reset(const sChipGridLayout& layout) {
    m_layout = layout;
    m_groups.clear();
    m_items.clear();
}

int CChipPropertyGrid::AddGroup(std::string name) {
    m_groups.push_back(std::make_unique<CMyPropertyGridProperty>(name));
    return static_cast<int>(m_groups.size()) - 1;
}

int CChipPropertyGrid::AddItem(sChipGridItem item) {
    // Appending may reallocate the vector, so a reference obtained earlier from Item() must not be
    // used afterwards.
    m_items.push_back(std::move(item));
    return static_cast<int>(m_items.size()) - 1;
}

int CChipPropertyGrid::ChosenOption(int item) const {
    const sChipGridItem& row = Item(item);
    const auto found = std::find(row.Options.begin(), row.Options.end(), row.Value);
    return found == row.Options.end() ? -1 : static_cast<int>(found - row.Options.begin());
}

void CChipPropertyGrid::ShowOption(int item, int option) {
    sChipGridItem& row = Item(item);
    if (option >= 0 && static_cast<size_t>(option) < row.Options.size()) {
        row.Value = row.Options[static_cast<size_t>(option)];
    }
}
