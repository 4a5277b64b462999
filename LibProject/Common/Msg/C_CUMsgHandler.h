// Message output in the mode each caller chooses: 0 none, 1 message box, 2 an sMsgReport to
// the owner window, 3 standard output. Any other mode shows nothing and returns mode - 3.
//
// The type is the message-box style in mode 1; in modes 2 and 3 it picks the text's prefix.
// Calls may come from any thread.
#pragma once

#include "Common/Msg/MsgOutput.h"
#include "Platform/MessageTarget.h"
#include "Platform/WinTypes.h"

#include <atomic>
#include <cstdarg>

class C_CUMsgHandler {
public:
    constexpr C_CUMsgHandler() = default;
    virtual ~C_CUMsgHandler() = default;
    C_CUMsgHandler(const C_CUMsgHandler&) = delete;
    C_CUMsgHandler& operator=(const C_CUMsgHandler&) = delete;

    // The window that boxes are shown over and reports are sent to.
    void SetOwner(HWND owner);

    // Mode 2 ignores the caption.
    LRESULT ShowById(int mode, UINT captionId, UINT textId, UINT type, ...) const;
    LRESULT ShowByIdV(int mode, UINT captionId, UINT textId, UINT type, va_list args) const;
    LRESULT ShowByText(int mode, const char* caption, const char* format, UINT type, ...) const
        FLASHPRESS_PRINTF(4, 6);
    LRESULT ShowByTextV(int mode, const char* caption, const char* format, UINT type, va_list args) const
        FLASHPRESS_PRINTF(4, 0);

    int BoxById(UINT captionId, UINT textId, UINT type, ...) const;
    int BoxByIdV(UINT captionId, UINT textId, UINT type, va_list args) const;
    int BoxByText(const char* caption, const char* format, UINT type, ...) const FLASHPRESS_PRINTF(3, 5);
    int BoxByTextV(const char* caption, const char* format, UINT type, va_list args) const
        FLASHPRESS_PRINTF(3, 0);

    LRESULT ReportById(UINT type, UINT textId, ...) const;
    LRESULT ReportByIdV(UINT type, UINT textId, va_list args) const;
    LRESULT ReportByText(UINT type, const char* format, ...) const FLASHPRESS_PRINTF(3, 4);
    LRESULT ReportByTextV(UINT type, const char* format, va_list args) const FLASHPRESS_PRINTF(3, 0);

    // Print the type's prefix and the formatted text as they are: no caption, no newline. Return 1.
    int ConsoleById(UINT captionId, UINT textId, UINT type, ...) const;
    int ConsoleByIdV(UINT captionId, UINT textId, UINT type, va_list args) const;
    int ConsoleByText(const char* caption, const char* format, UINT type, ...) const FLASHPRESS_PRINTF(3, 5);
    int ConsoleByTextV(const char* caption, const char* format, UINT type, va_list args) const
        FLASHPRESS_PRINTF(3, 0);

private:
    std::atomic<HWND> m_owner{nullptr};
};

// This module's handler; it has no owner until the application sets one.
extern C_CUMsgHandler g_MsgHandler;
