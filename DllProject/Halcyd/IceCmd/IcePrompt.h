// The driver's questions while no host window answers them: the text on one line to standard
// error and the log, and the cautious answer (No, Cancel, OK), so nothing is changed on nobody's
// consent.
#pragma once

#include "Platform/Prompt.h"

class C_IceConsolePrompt final : public platform::IPrompt {
public:
    int Ask(HWND owner, std::string_view text, std::string_view caption, UINT style) override;
    static C_IceConsolePrompt& Instance();
};

// The prompt to use: the given one, or the console one.
platform::IPrompt& IcePrompt(platform::IPrompt* prompt);
// Shows a line as console mode does (standard error and the log).
void IceConsoleLine(std::string_view text);
