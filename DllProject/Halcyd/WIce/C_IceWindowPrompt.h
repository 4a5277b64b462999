// The driver's prompt: each question is Sent to the host's main window as WM_ICEQUESTION and the
// window's result is the answer. With no main window, or a result that is no answer, the console
// prompt answers as in a console run.
#pragma once

#include "I_WIce.h"
#include "Platform/Prompt.h"

#include <atomic>

class C_IceWindowPrompt final : public platform::IPrompt {
public:
    int Ask(HWND owner, std::string_view text, std::string_view caption, UINT style) override;
    void SetWindow(HWND window) { m_window = window; }
    HWND Window() const { return m_window.load(); }
    // Questions the console answered so far, for want of a window's answer.
    int ConsoleAnswers() const { return m_consoleAnswers.load(); }

private:
    std::atomic<HWND> m_window{nullptr};
    std::atomic<int> m_consoleAnswers{0};
};
