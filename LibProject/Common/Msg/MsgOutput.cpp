/*
 * Turns formats or text resources into finished text and delivers it to a message box, a host
 * window, standard output or the debugger. The variadic functions wrap their V forms, which format
 * through msgtext::Format and so share its length limit and its empty result for a null format;
 * ConsolePrintfV is the exception and prints directly. Both report paths end in ReportToWindow,
 * which fills one fixed-size record and sends it synchronously. No state is kept between calls.
 */
#include "Common/Msg/MsgOutput.h"

#include "Common/Msg/MsgText.h"
#include "Platform/DebugOutput.h"
#include "Platform/Prompt.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Copies at most size-1 bytes and terminates; the rest of the field stays zero.
void CopyField(char* field, size_t size, std::string_view text) {
    // The size must be at least 1, or size - 1 would wrap around. With a 256-byte field, a
    // 300-byte text gives n = 255 and the terminator lands in the last byte, index 255.
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

// The resource text itself is the format, so the compiler cannot check the arguments: changing a
// conversion in a resource means changing its callers too. A missing resource yields an empty
// text.
std::string FormatResource(UINT textId, va_list args) {
    const std::string format = msgtext::LoadResource(textId);
    return msgtext::Format(kMsgTextSize, format.c_str(), args);
}

} // namespace

void DebugPrint(const char* format, ...) {
    va_list args;
    va_start(args, format);
    DebugPrintV(format, args);
    va_end(args);
}

void DebugPrintV(const char* format, va_list args) {
    OutputDebugStringA(msgtext::Format(kDebugTextSize, format, args).c_str());
}

int ResMessageBox(UINT textId, UINT style, ...) {
    va_list args;
    va_start(args, style);
    const int answer = ResMessageBoxV(textId, style, args);
    va_end(args);
    return answer;
}

int ResMessageBoxV(UINT textId, UINT style, va_list args) {
    const std::string text = FormatResource(textId, args);
    return MessageBoxA(nullptr, text.c_str(), msgtext::ExecutableCaption().c_str(), style);
}

int ResMessageBoxEx(HWND owner, UINT captionId, UINT textId, UINT style, ...) {
    va_list args;
    va_start(args, style);
    const int answer = ResMessageBoxExV(owner, captionId, textId, style, args);
    va_end(args);
    return answer;
}

int ResMessageBoxExV(HWND owner, UINT captionId, UINT textId, UINT style, va_list args) {
    const std::string text = FormatResource(textId, args);
    std::string caption = msgtext::LoadResource(captionId);
    // An empty result covers both a resource that is missing and one that holds no text.
    if (caption.empty()) {
        caption = msgtext::ExecutableCaption();
    }
    return MessageBoxA(owner, text.c_str(), caption.c_str(), style);
}

int FormatMessageBox(HWND owner, const char* caption, const char* format, UINT style, ...) {
    va_list args;
    va_start(args, style);
    const int answer = FormatMessageBoxV(owner, caption, format, style, args);
    va_end(args);
    return answer;
}

int FormatMessageBoxV(HWND owner, const char* caption, const char* format, UINT style, va_list args) {
    const std::string text = msgtext::Format(kMsgTextSize, format, args);
    // The caption is passed on as given: it is not formatted, and no fallback replaces it.
    return MessageBoxA(owner, text.c_str(), caption, style);
}

int TextMessageBox(const char* format, UINT style, ...) {
    va_list args;
    va_start(args, style);
    const int answer = TextMessageBoxV(format, style, args);
    va_end(args);
    return answer;
}

int TextMessageBoxV(const char* format, UINT style, va_list args) {
    const std::string text = msgtext::Format(kMsgTextSize, format, args);
    return MessageBoxA(nullptr, text.c_str(), msgtext::ExecutableCaption().c_str(), style);
}

LRESULT ResReportToWindow(HWND window, int type, UINT textId, ...) {
    va_list args;
    va_start(args, textId);
    const LRESULT result = ResReportToWindowV(window, type, textId, args);
    va_end(args);
    return result;
}

LRESULT ResReportToWindowV(HWND window, int type, UINT textId, va_list args) {
    // Id 0 skips the resource lookup and leaves the arguments unread; the type's prefix is still
    // added later.
    const std::string text = textId != 0 ? FormatResource(textId, args) : std::string();
    return ReportToWindow(window, type, text.c_str(), nullptr, 0);
}

// The window may be a host's object written in another language (the emulator driver's hosts): its
// table is one of plain function pointers, with no C++ type information for the sanitizer's check.
__attribute__((no_sanitize("vptr"))) LRESULT ReportToWindow(HWND window, int type, const char* message,
                                                            const char* caption, int value) {
    // Zeroing matters because all 520 bytes are copied into the payload: without it, the unused
    // ends of the text fields would carry stray stack contents to the receiver.
    sMsgReport report{};
    report.type = type;
    report.value = value;
    CopyField(report.caption, sizeof(report.caption), caption != nullptr ? caption : "");
    std::string text = msgtext::TypePrefix(type);
    text += message != nullptr ? message : "";
    // The prefix uses up part of the 255 characters: after a 10-byte prefix, 245 bytes remain for
    // the message.
    CopyField(report.text, sizeof(report.text), text);
    if (window == nullptr) {
        return 0;
    }
    // lParam points at the record for the length of the (synchronous) send; the payload is a
    // copy for receivers that keep the message.
    platform::Message sent{WM_MSGREPORT, 0, reinterpret_cast<LPARAM>(&report),
                           std::string(reinterpret_cast<const char*>(&report), sizeof(report))};
    // The record lives on this stack frame, so a receiver must not keep the lParam pointer after
    // it returns.
    return window->Send(sent);
}

int ConsolePrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int count = ConsolePrintfV(format, args);
    va_end(args);
    return count;
}

int ConsolePrintfV(const char* format, va_list args) {
    if (format == nullptr) {
        return 0;
    }
    // Unlike the message functions, this has no length limit. A negative count from a failed print
    // is returned as it is.
    const int count = std::vprintf(format, args);
    // Text without a newline could otherwise stay in the buffer.
    std::fflush(stdout);
    return count;
}
