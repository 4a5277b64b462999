// A row of a page's controls that breaks into as many lines as the width its window gives it
// needs, each line as high as its highest item. Its owner tells it that width (SetWidth, from the
// screen's work area and the other columns of the window), so its least size is known before the
// window is laid out: a narrower screen or a larger font makes the page taller, never wider than
// the window. Items keep their order and are never split (put a caption and its edit in one
// inner sizer to keep them together); an item with a proportion takes its line's spare room.
#pragma once

#include <wx/sizer.h>

#include <vector>

class wxWindow;

class CFlowSizerView : public wxSizer {
public:
    // The width the row may take; 0: unlimited, one line. Returns whether its lines changed.
    bool SetWidth(int width);
    int Width() const { return m_width; }

    // Gives every flow row under `sizer` the width that `width` leaves it there (less the borders
    // of the items that hold it); returns whether any row's lines changed.
    static bool SetWidthWithin(wxSizer* sizer, int width);

    wxSize CalcMin() override;
    void RepositionChildren(const wxSize& minSize) override;

private:
    struct Line {
        std::vector<wxSizerItem*> items;
        int width = 0;  // the items' least widths, borders included
        int height = 0; // the highest item's least height, border included
        int proportion = 0;
    };
    std::vector<Line> Lines(int width) const;

    int m_width = 0;
};
