/*
 * Turns a position within a range into a bar width in pixels and a text, and counts the repaints
 * this asks for. A new position counts only when the whole-pixel width moves, so the width last
 * counted is kept beside the position. When drawing, a custom text goes before the percentage.
 */
#include "Dialogs/CTextProgressCtrl.h"

#include <cstdio>

void CTextProgressCtrl::Attach(int clientWidth) {
    m_attached = true;
    Resize(clientWidth);
}

void CTextProgressCtrl::Resize(int clientWidth) {
    m_clientWidth = clientWidth;
    // No position inside the range gives -1, so the next SetPos counts a repaint even if the width
    // comes out the same.
    m_lastWidth = -1;
}

int CTextProgressCtrl::BarWidth() const {
    // An empty or reversed range has no bar, and the division below never meets a zero span.
    if (m_lower >= m_upper) {
        return 0;
    }
    const double fraction = static_cast<double>(m_position - m_lower) / (m_upper - m_lower);
    // The cast drops the fraction: position 50 of 0 to 100 in 33 pixels gives 16.
    return static_cast<int>(fraction * m_clientWidth);
}

int CTextProgressCtrl::SetPos(int position) {
    if (!m_attached) {
        return -1;
    }
    const int old = m_position;
    m_position = position;
    const int width = BarWidth();
    if (width != m_lastWidth) {
        m_lastWidth = width;
        ++m_repaints;
    }
    return old;
}

void CTextProgressCtrl::SetRange(int lower, int upper) {
    m_lower = lower;
    m_upper = upper;
}

int CTextProgressCtrl::SetStep(int step) {
    const int old = m_step;
    m_step = step;
    return old;
}

bool CTextProgressCtrl::SetWindowText(const std::string& text) {
    if (text == m_text) {
        return false;
    }
    m_text = text;
    ++m_repaints;
    return true;
}

std::string CTextProgressCtrl::GetWindowText(size_t size) const {
    // The size includes room for a terminator, so 4 gives up to 3 characters. Zero is handled
    // apart because size - 1 would wrap round and return the whole text.
    return size == 0 ? std::string() : m_text.substr(0, size - 1);
}

void CTextProgressCtrl::SetColours(Colour bar, Colour background, Colour barText, Colour backgroundText) {
    m_bar = bar;
    m_background = background;
    m_barText = barText;
    m_backgroundText = backgroundText;
}

CTextProgressCtrl::Paint CTextProgressCtrl::Draw() const {
    Paint paint;
    if (m_lower >= m_upper) {
        return paint;
    }
    paint.draws = true;
    paint.barWidth = BarWidth();
    if (!m_text.empty()) {
        paint.text = m_text;
    } else if (m_showText) {
        const double fraction = static_cast<double>(m_position - m_lower) / (m_upper - m_lower);
        char text[16];
        std::snprintf(text, sizeof text, "%d%%", static_cast<int>(fraction * 100));
        paint.text = text;
    }
    return paint;
}
