/*
 * Breaks the shown items into lines by their least widths and places the lines one below the
 * other. Lines does the breaking afresh for SetWidth, CalcMin and RepositionChildren; the last two
 * both use the stored width, so the size asked for and the final placing agree. The width setters
 * only report a change and lay nothing out, so that is left to the caller.
 */
#include "Dialogs/CFlowSizerView.h"

#include <algorithm>

namespace {

int HorizontalBorders(const wxSizerItem& item) {
    // The border counts once for each side whose flag is set: a border of 5 with wxLEFT and
    // wxRIGHT takes 10.
    const int flags = item.GetFlag();
    return ((flags & wxLEFT) != 0 ? item.GetBorder() : 0) + ((flags & wxRIGHT) != 0 ? item.GetBorder() : 0);
}

} // namespace

bool CFlowSizerView::SetWidth(int width) {
    width = std::max(width, 0);
    if (width == m_width) {
        return false;
    }
    const size_t before = Lines(m_width).size();
    m_width = width;
    // A row whose items still fit on as many lines keeps its size: nothing above it changes.
    return Lines(m_width).size() != before;
}

bool CFlowSizerView::SetWidthWithin(wxSizer* sizer, int width) {
    if (sizer == nullptr) {
        return false;
    }
    bool changed = false;
    for (wxSizerItem* item : sizer->GetChildren()) {
        wxSizer* inner = item->GetSizer();
        if (inner == nullptr) {
            continue;
        }
        // A horizontal sizer shares its width among its items: only its own width reaches a row
        // inside it when it holds nothing else.
        const int room = width - HorizontalBorders(*item);
        if (auto* flow = dynamic_cast<CFlowSizerView*>(inner)) {
            // The call stands before the || so that it runs even when changed is already true;
            // otherwise later rows would miss their width.
            changed = flow->SetWidth(room) || changed;
        } else if (auto* box = dynamic_cast<wxBoxSizer*>(inner);
                   box == nullptr || box->GetOrientation() == wxVERTICAL || box->GetItemCount() == 1) {
            changed = SetWidthWithin(inner, room) || changed;
        }
    }
    return changed;
}

std::vector<CFlowSizerView::Line> CFlowSizerView::Lines(int width) const {
    std::vector<Line> lines;
    for (wxSizerItem* item : m_children) {
        if (!item->IsShown()) {
            continue;
        }
        // An inner sizer's least size is asked afresh (an item keeps the one it last saw).
        item->CalcMin();
        const wxSize least = item->GetMinSizeWithBorder();
        // With width 100 and items of 40, 50 and 30, the first two make 90 and the third, reaching
        // 120, opens a second line. An exact fit stays on the line, and an item wider than the
        // limit is still placed, on a fresh line.
        if (lines.empty() || (width > 0 && !lines.back().items.empty() && lines.back().width + least.x > width)) {
            lines.emplace_back();
        }
        Line& line = lines.back();
        line.items.push_back(item);
        line.width += least.x;
        line.height = std::max(line.height, least.y);
        line.proportion += item->GetProportion();
    }
    return lines;
}

wxSize CFlowSizerView::CalcMin() {
    wxSize least;
    for (const Line& line : Lines(m_width)) {
        least.x = std::max(least.x, line.width);
        least.y += line.height;
    }
    return least;
}

void CFlowSizerView::RepositionChildren(const wxSize&) {
    int y = m_position.y;
    for (const Line& line : Lines(m_width)) {
        // A line wider than the room given has nothing to spare, and its items keep their least
        // widths.
        const int spare = std::max(m_size.x - line.width, 0);
        int x = m_position.x;
        for (wxSizerItem* item : line.items) {
            wxSize size = item->GetMinSizeWithBorder();
            if (line.proportion > 0) {
                // The division rounds down: 100 spare pixels at proportions 1 and 2 give 33 and
                // 66.
                size.x += spare * item->GetProportion() / line.proportion;
            }
            int top = y;
            // wxEXPAND wins over the alignment flags; with none of the three the item stays at the
            // line's top.
            if ((item->GetFlag() & wxEXPAND) != 0) {
                size.y = line.height;
            } else if ((item->GetFlag() & wxALIGN_CENTER_VERTICAL) != 0) {
                top += (line.height - size.y) / 2;
            } else if ((item->GetFlag() & wxALIGN_BOTTOM) != 0) {
                top += line.height - size.y;
            }
            item->SetDimension(wxPoint(x, top), size);
            x += size.x;
        }
        y += line.height;
    }
}
