/*
 * Flattens a text to a single line, echoes it to standard error and the log, and answers a
 * question at once without waiting for anybody; a null prompt falls back to the one shared console
 * object.
 */
#include "IceCmd/IcePrompt.h"

#include "Common/Log/GetAppLogger.h"

#include <cstdio>
#include <string>

void IceConsoleLine(std::string_view text) {
    std::string line(text);
    // Line breaks become blanks, so a question of several lines stays one log entry.
    for (char& c : line) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    std::fprintf(stderr, "%s\n", line.c_str());
    GetAppLogger()->LogAt("%s", 3, __FILE__, __LINE__, line.c_str());
}

int C_IceConsolePrompt::Ask(HWND, std::string_view text, std::string_view caption, UINT style) {
    IceConsoleLine(caption.empty() ? std::string(text) : std::string(caption) + ": " + std::string(text));
    return platform::CautiousAnswer(style);
}

C_IceConsolePrompt& C_IceConsolePrompt::Instance() {
    static C_IceConsolePrompt prompt;
    return prompt;
}

platform::IPrompt& IcePrompt(platform::IPrompt* prompt) {
    return prompt != nullptr ? *prompt : C_IceConsolePrompt::Instance();
}
