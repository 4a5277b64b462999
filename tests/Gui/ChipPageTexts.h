// Whether a chip page shows every name and every option of its items whole where it stands: each
// name left of the splitter, each option with the list's button right of it.
#pragma once

#include "Dialogs/ChipPages/CChipPropertyPageView.h"

#include <gtest/gtest.h>
#include <wx/headerctrl.h>
#include <wx/propgrid/propgrid.h>

inline void ExpectChipPageTextsWhole(const CChipPropertyPageView& view) {
    wxPropertyGrid* grid = view.Grid();
    const int splitter = grid->GetSplitterPosition();
    ASSERT_GT(splitter, 0);
    EXPECT_EQ(view.HeaderColumn(0).GetWidth(), splitter);
    const int valueRoom = grid->GetClientSize().x - splitter;
    for (int n = 0; view.ItemProperty(n) != nullptr; ++n) {
        const wxPGProperty* item = view.ItemProperty(n);
        // The label starts a row's height further right for each level below the top.
        const int indent = (static_cast<int>(item->GetDepth()) - 1) * grid->GetRowHeight();
        EXPECT_LE(grid->GetMarginWidth() + indent + grid->GetTextExtent(item->GetLabel()).x, splitter)
            << item->GetLabel();
        for (unsigned option = 0; option < item->GetChoices().GetCount(); ++option) {
            const wxString text = item->GetChoices().GetLabel(option);
            EXPECT_LT(grid->GetTextExtent(text).x + grid->GetRowHeight(), valueRoom)
                << item->GetLabel() << ": " << text;
        }
    }
}
