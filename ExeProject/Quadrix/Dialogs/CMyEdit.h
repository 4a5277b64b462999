// The numeric edit field of the writer pages: takes only the digits of its radix (decimal,
// hexadecimal or binary), never a value that does not fit in 32 bits, and tells a window when
// Enter is pressed in it.
//
// This is the control's state and behaviour; CMyEditView shows the text in a text control and
// forwards keys and text changes. The owning page sets and reads the public fields directly.
// User-interface thread only.
#pragma once

#include "Platform/MessageTarget.h"
#include "Platform/WinTypes.h"

#include <functional>
#include <string>
#include <string_view>

class CMyEdit {
public:
    // Posted on Enter: wParam the control's id, lParam 0.
    static constexpr UINT kEnterMessage = WM_USER + 0x300;
    static constexpr int kRadixDecimal = 0;
    static constexpr int kRadixHex = 1;
    static constexpr int kRadixBinary = 2;
    static constexpr unsigned kBackspace = 8;

    CMyEdit() = default;
    virtual ~CMyEdit() = default;
    CMyEdit(const CMyEdit&) = delete;
    CMyEdit& operator=(const CMyEdit&) = delete;

    // The dialog item this control is: its parent window and its control id.
    void Bind(HWND parent, int id);
    // The window told of Enter; with none, the parent is told.
    void SetNotifyWindow(HWND window) { m_hNotifyWnd = window; }

    // The text parsed in the current radix (leading white space skipped, parsing stops at the
    // first character that is no digit of the radix; an optional "0x" in hexadecimal); stored in
    // m_dwValue and returned. No digit at all gives 0. A value that does not fit in 32 bits is
    // refused: m_dwValue stays as it was and is returned, as it is in an unknown radix mode.
    DWORD GetValue();

    // The characters typed that the control passes on: the digits of its radix and backspace.
    // Everything else, control characters included, is discarded.
    bool AcceptsChar(unsigned ch) const;
    // Whether the field may hold `text`: nothing but digits of the radix, and a value that fits
    // in 32 bits. The view keeps a text it refuses (typed, pasted or dropped) out of the field.
    bool AcceptsText(std::string_view text) const;
    // Enter was pressed: posts kEnterMessage to the notify window or the parent.
    void OnEnterKey();

    // The window text.
    const std::string& GetText() const { return m_strText; }
    // Sets the window text; the view shows it.
    void SetText(std::string_view text);
    // The view reports what the field now holds (no change handler call).
    void TextChanged(std::string_view text) { m_strText = text; }
    void SetChangeHandler(std::function<void()> handler) { m_onChanged = std::move(handler); }

    // Set once the text limit has been applied to the window.
    bool m_bLimitTextSet = false;
    // The most characters the field takes.
    int m_nTextLimit = 16;
    HWND m_hNotifyWnd = nullptr;
    // kRadixDecimal, kRadixHex or kRadixBinary.
    int m_nRadixMode = kRadixHex;
    // The last value GetValue parsed.
    DWORD m_dwValue = 0;

private:
    HWND m_hParent = nullptr;
    int m_nCtrlId = 0;
    std::string m_strText;
    std::function<void()> m_onChanged;
};
