// The flash-check note without a window: a progress bar that steps on every timer tick and wraps
// at 100, and a check of the flash range that ends with the hardware-error message.
#pragma once

#include "Platform/Prompt.h"
#include "Platform/WinTypes.h"

class C_WriterCheckDlg {
public:
    static constexpr const char* kFailText = "Flash check fail. (H/W ERR)";
    static constexpr const char* kCaption = "K210";
    static constexpr UINT kTimerMs = 100;

    C_WriterCheckDlg(DWORD start, DWORD length) : m_start(start), m_length(length) {}

    void Open() { m_progress = 0; }
    // One timer tick.
    void Tick() { m_progress = m_progress >= 100 ? 0 : m_progress + 1; }
    // Runs the range check, tells the user and keeps the result (E_FAIL).
    HRESULT Check(platform::IPrompt& prompt);
    int Progress() const { return m_progress; }
    HRESULT Result() const { return m_result; }
    DWORD Start() const { return m_start; }
    DWORD Length() const { return m_length; }

private:
    DWORD m_start;
    DWORD m_length;
    int m_progress = 0;
    HRESULT m_result = S_OK;
};
