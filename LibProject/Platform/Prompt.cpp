/*
 * Answers message boxes through a replaceable prompt: MessageBoxA hands its question to the
 * current one and returns the button it picks. An atomic pointer holds the installed prompt; while
 * it is null, a console prompt built on first use answers. Both prompts here fall back on
 * CautiousAnswer when they hold no prepared answer.
 */
#include "Platform/Prompt.h"

#include <atomic>

namespace platform {

int CautiousAnswer(UINT style) {
    // The mask drops icon and default-button bits, so MB_YESNO with an icon still gives IDNO.
    switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL:
    case MB_YESNOCANCEL:
        return IDCANCEL;
    case MB_YESNO:
        return IDNO;
    default:
        return IDOK;
    }
}

ConsolePrompt::ConsolePrompt(FILE* out, std::optional<int> fixedAnswer)
    : m_out(out), m_fixedAnswer(fixedAnswer) {}

int ConsolePrompt::Ask(HWND, std::string_view text, std::string_view caption, UINT style) {
    if (m_out != nullptr) {
        const std::string line = caption.empty() ? std::string(text) + "\n"
                                                 : std::string(caption) + ": " + std::string(text) + "\n";
        std::fwrite(line.data(), 1, line.size(), m_out);
        std::fflush(m_out);
    }
    return m_fixedAnswer.value_or(CautiousAnswer(style));
}

ScriptedPrompt::ScriptedPrompt(std::vector<int> answers) : m_answers(answers.begin(), answers.end()) {}

int ScriptedPrompt::Ask(HWND, std::string_view text, std::string_view caption, UINT style) {
    // Recording the question and taking the answer under one lock keeps questions and answers in
    // the same order across threads.
    std::lock_guard guard(m_lock);
    m_questions.push_back(Question{std::string(text), std::string(caption), style});
    if (m_answers.empty()) {
        return CautiousAnswer(style);
    }
    const int answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

std::vector<ScriptedPrompt::Question> ScriptedPrompt::Questions() const {
    std::lock_guard guard(m_lock);
    return m_questions;
}

void ScriptedPrompt::PushAnswer(int answer) {
    std::lock_guard guard(m_lock);
    m_answers.push_back(answer);
}

namespace {

IPrompt& DefaultPrompt() {
    static ConsolePrompt prompt;
    return prompt;
}

std::atomic<IPrompt*>& Installed() {
    static std::atomic<IPrompt*> installed{nullptr};
    return installed;
}

} // namespace

IPrompt& CurrentPrompt() {
    IPrompt* prompt = Installed().load();
    return prompt != nullptr ? *prompt : DefaultPrompt();
}

IPrompt* InstallPrompt(IPrompt* prompt) {
    // Swaps in one atomic step. Null is valid and brings back the console prompt, which
    // ScopedPrompt relies on when nothing was installed before it.
    return Installed().exchange(prompt);
}

} // namespace platform

int MessageBoxA(HWND owner, const char* text, const char* caption, UINT style) {
    return platform::CurrentPrompt().Ask(owner, text != nullptr ? text : "",
                                         caption != nullptr ? caption : "", style);
}
