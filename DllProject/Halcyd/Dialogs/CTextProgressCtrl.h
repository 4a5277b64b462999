// The progress bar that draws its own text, without its window: position, range, step, colours
// and text, and what a paint of a given client width draws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CTextProgressCtrl {
public:
    // 0x00BBGGRR, or one of the system colours the view looks up.
    using Colour = uint32_t;
    static constexpr Colour kSystemHighlight = 0xFF00000D;
    static constexpr Colour kSystemWindow = 0xFF000005;

    // What one paint draws: the bar's width from the left and the centred text; nothing when the
    // range is empty.
    struct Paint {
        bool draws = false;
        int barWidth = 0;
        std::string text;
    };

    // The window the control draws in; without one SetPos answers -1.
    void Attach(int clientWidth);
    void Resize(int clientWidth);

    int SetPos(int position);
    int OffsetPos(int offset) { return SetPos(m_position + offset); }
    int StepIt() { return SetPos(m_position + m_step); }
    void SetRange(int lower, int upper);
    int SetStep(int step);
    void SetShowText(bool show) { m_showText = show; }
    // A custom text replaces the percentage; true when it changed (a repaint).
    bool SetWindowText(const std::string& text);
    // The custom text, at most `size` - 1 characters.
    std::string GetWindowText(size_t size) const;
    void SetColours(Colour bar, Colour background, Colour barText, Colour backgroundText);

    Paint Draw() const;
    // Paints asked for so far (setting a position repaints only when the bar's width changes).
    int Repaints() const { return m_repaints; }
    int Pos() const { return m_position; }
    Colour BarColour() const { return m_bar; }
    Colour BackgroundColour() const { return m_background; }
    Colour BarTextColour() const { return m_barText; }
    Colour BackgroundTextColour() const { return m_backgroundText; }

private:
    int BarWidth() const;

    bool m_attached = false;
    int m_clientWidth = 0;
    int m_position = 0;
    int m_step = 1;
    int m_lower = 0;
    int m_upper = 100;
    bool m_showText = true;
    std::string m_text;
    Colour m_bar = kSystemHighlight;
    Colour m_background = kSystemWindow;
    Colour m_barText = kSystemWindow;
    Colour m_backgroundText = kSystemHighlight;
    int m_lastWidth = -1;
    int m_repaints = 0;
};
