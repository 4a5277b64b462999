// Base of the chip property pages: the grid the page shows (as a model its view draws), the built
// flag, and the hook through which the view learns that the page changed what it shows.
#pragma once

#include "Dialogs/CMyDialog.h"
#include "Dialogs/ChipPages/CChipPropertyGrid.h"
#include "Platform/WinTypes.h"

#include <functional>
#include <string>

class CChipPropertyPage : public CMyDialog {
public:
    // The grid's change notification: `item` is the index of the changed item, whose text the view
    // has already set. Returns 0.
    virtual LRESULT OnPropertyChanged(WPARAM wParam, LPARAM item) = 0;

    // What the user picked or typed into an item, as the view reports it: sets the item's text,
    // then runs the change notification.
    void ChangeItem(int item, std::string text);

    const CChipPropertyGrid& Grid() const { return m_grid; }
    bool IsBuilt() const { return m_built != 0; }

    // Called after every change of what the grid shows (values, options, states, rows).
    void SetGridObserver(std::function<void()> observer) { m_observer = std::move(observer); }

protected:
    CChipPropertyGrid& GridRows() { return m_grid; }
    void GridChanged() const;

    int32_t m_built = 0;

private:
    CChipPropertyGrid m_grid;
    std::function<void()> m_observer;
};
