// The tab control of the main dialog: its tabs' texts and the chosen tab, drawn with a light
// grey background and black texts. CMyTabControlView shows it as a notebook.
#pragma once

#include "Dialogs/DrawTypes.h"
#include "Platform/WinTypes.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class CMyTabControl {
public:
    static constexpr COLORREF kBackColour = MakeColour(240, 240, 240);
    static constexpr COLORREF kTextColour = MakeColour(0, 0, 0);
    // The tab text is drawn this much below the tab's top, centred horizontally.
    static constexpr int kTextTopOffset = 3;
    // The most characters of a tab's text that are drawn.
    static constexpr size_t kMaxTextLength = 99;

    CMyTabControl() = default;
    virtual ~CMyTabControl() = default;
    CMyTabControl(const CMyTabControl&) = delete;
    CMyTabControl& operator=(const CMyTabControl&) = delete;

    // Inserts a tab before `index` (at the end when index is the count); the index, or -1 when
    // out of range. The chosen tab stays the same tab.
    int InsertItem(int index, std::string_view text);
    BOOL DeleteAllItems();
    int GetItemCount() const { return static_cast<int>(m_tabs.size()); }
    // The text drawn on the tab (at most kMaxTextLength characters); empty when out of range.
    std::string GetItemText(int index) const;
    int GetCurSel() const { return m_nCurSel; }
    // Chooses a tab; the previously chosen one, or -1 when `index` is out of range.
    int SetCurSel(int index);

    void SetChangeHandler(std::function<void()> handler) { m_onChanged = std::move(handler); }

private:
    void Changed();

    std::vector<std::string> m_tabs;
    int m_nCurSel = -1;
    std::function<void()> m_onChanged;
};
