/*
 * Asks the main window first and turns to the console for a result other than OK, Cancel, Yes or
 * No, counting those turns.
 */
#include "WIce/C_IceWindowPrompt.h"

#include "IceCmd/IcePrompt.h"

int C_IceWindowPrompt::Ask(HWND owner, std::string_view text, std::string_view caption, UINT style) {
    const LRESULT answer = SendIceQuestion(m_window.load(), text, caption, style);
    if (answer == IDOK || answer == IDCANCEL || answer == IDYES || answer == IDNO) {
        return static_cast<int>(answer);
    }
    ++m_consoleAnswers;
    return C_IceConsolePrompt::Instance().Ask(owner, text, caption, style);
}
