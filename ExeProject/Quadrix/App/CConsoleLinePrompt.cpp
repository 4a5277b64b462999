/*
 * Prints a message box's text line by line and returns at once; the style word decides both the
 * prefix and the answer.
 */
#include "App/CConsoleLinePrompt.h"

#include "Settings/ProgramHelpers.h"

#include <string>

int CConsoleLinePrompt::Ask(HWND /*owner*/, std::string_view text, std::string_view /*caption*/, UINT style) {
    const std::string prefix = PrefixFor(style);
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        // Blank lines only space the paragraphs of a box.
        if (end > start) {
            ConsolePrint(prefix + std::string(text.substr(start, end - start)) + "\r\n");
        }
        // Steps over one break character: in "A\r\nB" the piece between \r and \n is empty and
        // skipped. After the last line start passes the text's size, which ends the loop.
        start = end + 1;
    }
    return platform::CautiousAnswer(style);
}

const char* CConsoleLinePrompt::PrefixFor(UINT style) {
    switch (style & MB_ICONMASK) {
    case MB_ICONERROR:
        return kConsoleError;
    case MB_ICONINFORMATION:
        return kConsoleInformation;
    default:
        return kConsoleWarning;
    }
}
