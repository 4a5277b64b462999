// The library's message box: with no toolkit behind it, the box is a line on standard error.
#pragma once

#include <cstdint>

namespace tindle {

class ConsoleMessageBox {
public:
    // Prints "caption: text" and answers cautiously: No or Cancel to a question, OK to a notice.
    static int32_t Show(uint32_t owner, const char* text, const char* caption, uint32_t style);
};

} // namespace tindle
