// The library's message box: with no toolkit behind it, the box is a line on standard error.
#pragma once

#include <cstdint>

namespace tindle {

class ConsoleMessageBox {
public:
    // The button sets a style names in its low four bits.
    static constexpr uint32_t kOk = 0, kOkCancel = 1, kAbortRetryIgnore = 2, kYesNoCancel = 3, kYesNo = 4,
                              kRetryCancel = 5, kCancelTryContinue = 6;

    // Prints "caption: text" and answers cautiously: No or Cancel to a question, OK to a notice.
    static int32_t Show(uint32_t owner, const char* text, const char* caption, uint32_t style);
};

} // namespace tindle
