/*
 * Turns a question message into a prompt and returns the prompt's answer as the message's result;
 * a message ReadIceQuestion does not take gives 0.
 */
#include "Links/CIceHostWindow.h"

#include "I_WIce.h"
#include "Platform/Prompt.h"

bool CIceHostWindow::Post(platform::Message) {
    return true;
}

LRESULT CIceHostWindow::Send(const platform::Message& message) {
    sMsgReport question{};
    if (!ReadIceQuestion(message, question)) {
        return 0;
    }
    return platform::CurrentPrompt().Ask(nullptr, question.text, question.caption,
                                         static_cast<UINT>(question.type));
}
