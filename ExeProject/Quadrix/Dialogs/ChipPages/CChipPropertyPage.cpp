/*
 * Stores the reported text before notifying the page, drops out-of-range items, and skips
 * notification without an observer.
 */
#include "Dialogs/ChipPages/CChipPropertyPage.h"

void CChipPropertyPage::ChangeItem(int item, std::string text) {
    if (item < 0 || item >= m_grid.ItemCount()) {
        return;
    }
    m_grid.Item(item).Value = std::move(text);
    OnPropertyChanged(0, item);
}

void CChipPropertyPage::GridChanged() const {
    if (m_observer) {
        m_observer();
    }
}
