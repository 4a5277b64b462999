// The prompt of a window run: every question is a message dialog shown on the user-interface
// thread. Asked from another thread (a worker), the question travels as a message to a target
// of the user-interface thread and the asker waits for the answer; a thread that stops a worker
// delivers such messages while it waits, so a worker asking meanwhile never blocks it.
#pragma once

#include "Platform/MessageTarget.h"
#include "Platform/Prompt.h"

#include <optional>

class WxPromptView final : public platform::IPrompt {
public:
    // Made on the user-interface thread, after the wx application exists; installs itself as the
    // process's prompt until it goes.
    WxPromptView();
    ~WxPromptView() override;
    WxPromptView(const WxPromptView&) = delete;
    WxPromptView& operator=(const WxPromptView&) = delete;

    int Ask(HWND owner, std::string_view text, std::string_view caption, UINT style) override;

    // The answer of a message dialog of that style (the dialog itself in a window run).
    static int ShowDialog(std::string_view text, std::string_view caption, UINT style);

private:
    platform::ThreadMessageTarget m_target;
    std::optional<platform::ScopedPrompt> m_scope;
};
