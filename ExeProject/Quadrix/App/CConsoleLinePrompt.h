// The prompt of a console run: what the window build shows in a message box is printed as
// console lines instead, each line of the text with the prefix its icon stands for ("Error: "
// for the stop icon, "Information: " for the information icon, "Warning: " otherwise, as a box
// without an icon of its own shows the exclamation mark). Questions get the cautious answer
// without waiting for anyone.
#pragma once

#include "Platform/Prompt.h"

#include <string_view>

class CConsoleLinePrompt final : public platform::IPrompt {
public:
    int Ask(HWND owner, std::string_view text, std::string_view caption, UINT style) override;

    // The prefix of the console lines of a box with this style word.
    static const char* PrefixFor(UINT style);
};
