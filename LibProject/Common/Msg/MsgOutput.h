// Message boxes, host-window reports, console and debugger text of the common library.
//
// Formatted texts are bounded: messages to 511 characters, debugger text to 2047. Each
// function that takes arguments has a variadic form and a va_list form (suffix V); the two
// have different names so that a stray 0 or nullptr among the arguments can never select the
// va_list form.
#pragma once

#include "Common/Msg/sMsgReport.h"
#include "Platform/MessageTarget.h"
#include "Platform/WinTypes.h"

#include <cstdarg>
#include <cstddef>

#ifndef FLASHPRESS_PRINTF
#define FLASHPRESS_PRINTF(formatIndex, firstArg) __attribute__((format(printf, formatIndex, firstArg)))
#endif

inline constexpr size_t kMsgTextSize = 512;    // formatted message texts
inline constexpr size_t kDebugTextSize = 2048; // debugger text

// Formats into kDebugTextSize and hands the text to the debugger output.
void DebugPrint(const char* format, ...) FLASHPRESS_PRINTF(1, 2);
void DebugPrintV(const char* format, va_list args) FLASHPRESS_PRINTF(1, 0);

// A box without owner: the text resource formatted with the arguments, captioned with the
// executable's full path. Returns the answer.
int ResMessageBox(UINT textId, UINT style, ...);
int ResMessageBoxV(UINT textId, UINT style, va_list args);

// As ResMessageBox, captioned with the caption resource (the executable's full path when that
// resource cannot be loaded).
int ResMessageBoxEx(HWND owner, UINT captionId, UINT textId, UINT style, ...);
int ResMessageBoxExV(HWND owner, UINT captionId, UINT textId, UINT style, va_list args);

int FormatMessageBox(HWND owner, const char* caption, const char* format, UINT style, ...)
    FLASHPRESS_PRINTF(3, 5);
int FormatMessageBoxV(HWND owner, const char* caption, const char* format, UINT style, va_list args)
    FLASHPRESS_PRINTF(3, 0);

// A box without owner, captioned with the executable's full path.
int TextMessageBox(const char* format, UINT style, ...) FLASHPRESS_PRINTF(1, 3);
int TextMessageBoxV(const char* format, UINT style, va_list args) FLASHPRESS_PRINTF(1, 0);

// Reports the text resource formatted with the arguments (an empty text for id 0), with no
// caption and value 0. Returns what ReportToWindow returns.
LRESULT ResReportToWindow(HWND window, int type, UINT textId, ...);
LRESULT ResReportToWindowV(HWND window, int type, UINT textId, va_list args);

// Sends an sMsgReport with WM_MSGREPORT and waits until the window has handled it. The message
// and caption are copied as they are (never used as a format); the text is the type's prefix
// followed by the message, cut to 255 characters. A null caption is empty. Returns the
// window's answer, 0 for no window.
LRESULT ReportToWindow(HWND window, int type, const char* message, const char* caption, int value);

// Prints to standard output; returns the count printed.
int ConsolePrintf(const char* format, ...) FLASHPRESS_PRINTF(1, 2);
int ConsolePrintfV(const char* format, va_list args) FLASHPRESS_PRINTF(1, 0);
