// Whether a chip page shows every name and every option of its items whole where it stands: each
// name, where the grid draws it, ends left of the splitter; each option, with the list's button,
// fits right of it. Where a name starts is read from the grid's own drawing of its rows, not from
// how the page reckons the grid indents them.
#pragma once

#include "Dialogs/ChipPages/CChipPropertyPageView.h"

#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/headerctrl.h>
#include <wx/image.h>
#include <wx/propgrid/propgrid.h>

#include <cstdlib>
#include <map>
#include <optional>

namespace chippagetexts {

// The grid's rows as it draws them (every row, scrolled into view or not), in the grid's
// virtual coordinates.
inline wxImage GridPicture(wxPropertyGrid* grid) {
    struct Painter : wxPropertyGrid {
        using wxPropertyGrid::DrawItems;
    };
    void (wxPropertyGrid::*draw)(wxDC&, unsigned int, unsigned int, const wxRect*) = &Painter::DrawItems;
    const wxSize size(grid->GetClientSize().x, std::max(grid->GetVirtualSize().y, 1));
    wxBitmap bitmap(size.x, size.y);
    {
        wxMemoryDC memory(bitmap);
        memory.SetBackground(*wxWHITE_BRUSH);
        memory.Clear();
        const wxRect all(0, 0, size.x, size.y);
        (grid->*draw)(memory, 0, static_cast<unsigned>(size.y - 1), &all);
    }
    return bitmap.ConvertToImage();
}

// The first column of the row band [top, top + height) at or after `from` and before `to` where
// something other than the band's background is drawn; nothing when the band is plain there.
inline std::optional<int> FirstInk(const wxImage& picture, int top, int height, int from, int to) {
    std::map<unsigned, int> counts;
    const auto colour = [&](int x, int y) {
        return (unsigned{picture.GetRed(x, y)} << 16) | (unsigned{picture.GetGreen(x, y)} << 8) | picture.GetBlue(x, y);
    };
    // The row's middle lines: the band's edges are the grid's lines.
    const int y0 = std::max(top + 2, 0);
    const int y1 = std::min(top + height - 2, picture.GetHeight());
    for (int y = y0; y < y1; ++y) {
        for (int x = from; x < to; ++x) {
            ++counts[colour(x, y)];
        }
    }
    if (counts.empty()) {
        return std::nullopt;
    }
    unsigned background = 0;
    int most = 0;
    for (const auto& [value, count] : counts) {
        if (count > most) {
            most = count;
            background = value;
        }
    }
    const auto far = [background](unsigned value) {
        const int dr = std::abs(static_cast<int>(value >> 16) - static_cast<int>(background >> 16));
        const int dg = std::abs(static_cast<int>((value >> 8) & 0xFF) - static_cast<int>((background >> 8) & 0xFF));
        const int db = std::abs(static_cast<int>(value & 0xFF) - static_cast<int>(background & 0xFF));
        return dr + dg + db > 150;
    };
    for (int x = from; x < to; ++x) {
        for (int y = y0; y < y1; ++y) {
            if (far(colour(x, y))) {
                return x;
            }
        }
    }
    return std::nullopt;
}

} // namespace chippagetexts

inline void ExpectChipPageTextsWhole(const CChipPropertyPageView& view) {
    wxPropertyGrid* grid = view.Grid();
    const int splitter = grid->GetSplitterPosition();
    ASSERT_GT(splitter, 0);
    EXPECT_EQ(view.HeaderColumn(0).GetWidth(), splitter);
    const int valueRoom = grid->GetClientSize().x - splitter;
    // The selected row is drawn in the selection's colours: none is selected while measuring.
    wxPGProperty* selected = grid->GetSelection();
    grid->ClearSelection();
    const wxImage picture = chippagetexts::GridPicture(grid);
    for (int n = 0; view.ItemProperty(n) != nullptr; ++n) {
        wxPGProperty* item = view.ItemProperty(n);
        if (!item->IsVisible()) {
            continue;
        }
        const wxRect row = grid->GetPropertyRect(item, item);
        // The label is the first thing drawn right of the grid's margin in its row.
        const std::optional<int> start =
            chippagetexts::FirstInk(picture, row.y, row.height, grid->GetMarginWidth() + 1, splitter);
        ASSERT_TRUE(start.has_value()) << "no label drawn for " << item->GetLabel();
        EXPECT_LE(*start + grid->GetTextExtent(item->GetLabel()).x, splitter) << item->GetLabel();
        for (unsigned option = 0; option < item->GetChoices().GetCount(); ++option) {
            const wxString text = item->GetChoices().GetLabel(option);
            EXPECT_LT(grid->GetTextExtent(text).x + grid->GetRowHeight(), valueRoom)
                << item->GetLabel() << ": " << text;
        }
    }
    if (selected != nullptr) {
        grid->SelectProperty(selected);
    }
}
