// Questions the system asks with a message box go through a prompt: a dialog in the GUI, a
// printed line with a fixed answer on the console, scripted answers in tests.
#pragma once

#include "Platform/MessageTarget.h"
#include "Platform/WinTypes.h"

#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class IPrompt {
public:
    virtual ~IPrompt() = default;
    // `style` is the message-box style word, unchanged; the answer is IDOK, IDCANCEL, IDYES or IDNO.
    virtual int Ask(HWND owner, std::string_view text, std::string_view caption, UINT style) = 0;
};

// The answer nobody's consent is read into: OK for a plain box, else Cancel or No.
int CautiousAnswer(UINT style);

// Prints the caption and text as one line and answers without waiting for anyone.
class ConsolePrompt final : public IPrompt {
public:
    explicit ConsolePrompt(FILE* out = stderr, std::optional<int> fixedAnswer = std::nullopt);
    int Ask(HWND owner, std::string_view text, std::string_view caption, UINT style) override;

private:
    FILE* m_out;
    std::optional<int> m_fixedAnswer;
};

// Answers from a script, records every question; an empty script answers cautiously.
class ScriptedPrompt final : public IPrompt {
public:
    struct Question {
        std::string text;
        std::string caption;
        UINT style = 0;
    };

    explicit ScriptedPrompt(std::vector<int> answers = {});
    int Ask(HWND owner, std::string_view text, std::string_view caption, UINT style) override;
    std::vector<Question> Questions() const;
    void PushAnswer(int answer);

private:
    mutable std::mutex m_lock;
    std::deque<int> m_answers;
    std::vector<Question> m_questions;
};

// The process-wide prompt (a console prompt until one is installed).
IPrompt& CurrentPrompt();
// Installs a prompt and returns the previous one; the caller keeps both alive.
IPrompt* InstallPrompt(IPrompt* prompt);

// Installs a prompt for a scope, restoring the previous one after.
class ScopedPrompt {
public:
    explicit ScopedPrompt(IPrompt& prompt) : m_previous(InstallPrompt(&prompt)) {}
    ~ScopedPrompt() { InstallPrompt(m_previous); }
    ScopedPrompt(const ScopedPrompt&) = delete;
    ScopedPrompt& operator=(const ScopedPrompt&) = delete;

private:
    IPrompt* m_previous;
};

} // namespace platform

// Win32 shape over the current prompt; a null text or caption is empty.
int MessageBoxA(HWND owner, const char* text, const char* caption, UINT style);
