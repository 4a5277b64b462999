/*
 * Routes a message to a box, a window report or standard output, by the mode passed with the call.
 * The variadic forms only open an argument list and pass it to their V twin, where the work is
 * done. The V forms for a mode pick a branch and return its result unchanged, so the meaning of
 * the number depends on the mode. Boxes and reports go on to the free functions of MsgOutput with
 * the current owner, while console text is built here from the msgtext helpers. The owner is the
 * only state.
 */
#include "Common/Msg/C_CUMsgHandler.h"

#include "Common/Msg/MsgText.h"

#include <string>

// Constant-initialised, so helpers may report during other objects' static initialisation.
constinit C_CUMsgHandler g_MsgHandler;

namespace {

// Callers pass the mode as a plain int, so these values are part of the interface and cannot be
// renumbered here alone.
constexpr int kModeNone = 0;
constexpr int kModeBox = 1;
constexpr int kModeReport = 2;
constexpr int kModeConsole = 3;

} // namespace

void C_CUMsgHandler::SetOwner(HWND owner) {
    // The handler only borrows the window. A call that has already loaded the old owner carries on
    // with it.
    m_owner.store(owner);
}

LRESULT C_CUMsgHandler::ShowById(int mode, UINT captionId, UINT textId, UINT type, ...) const {
    va_list args;
    va_start(args, type);
    // The list is spent once the V form has read it, so it serves one output only; a second one
    // would need va_copy.
    const LRESULT result = ShowByIdV(mode, captionId, textId, type, args);
    va_end(args);
    return result;
}

LRESULT C_CUMsgHandler::ShowByIdV(int mode, UINT captionId, UINT textId, UINT type, va_list args) const {
    switch (mode) {
    case kModeNone:
        return 0;
    case kModeBox:
        return BoxByIdV(captionId, textId, type, args);
    case kModeReport:
        return ReportByIdV(type, textId, args);
    case kModeConsole:
        return ConsoleByIdV(captionId, textId, type, args);
    default:
        // Mode 4 gives 1, the same number a console print returns, and mode -1 gives -4, so the
        // result alone does not prove that something was shown.
        return mode - 3;
    }
}

LRESULT C_CUMsgHandler::ShowByText(int mode, const char* caption, const char* format, UINT type, ...) const {
    va_list args;
    va_start(args, type);
    const LRESULT result = ShowByTextV(mode, caption, format, type, args);
    va_end(args);
    return result;
}

LRESULT C_CUMsgHandler::ShowByTextV(int mode, const char* caption, const char* format, UINT type,
                                    va_list args) const {
    switch (mode) {
    case kModeNone:
        return 0;
    case kModeBox:
        return BoxByTextV(caption, format, type, args);
    case kModeReport:
        // The report forms take the type first and have no caption parameter, hence the changed
        // argument order.
        return ReportByTextV(type, format, args);
    case kModeConsole:
        return ConsoleByTextV(caption, format, type, args);
    default:
        return mode - 3;
    }
}

int C_CUMsgHandler::BoxById(UINT captionId, UINT textId, UINT type, ...) const {
    va_list args;
    va_start(args, type);
    const int answer = BoxByIdV(captionId, textId, type, args);
    va_end(args);
    return answer;
}

int C_CUMsgHandler::BoxByIdV(UINT captionId, UINT textId, UINT type, va_list args) const {
    return ResMessageBoxExV(m_owner.load(), captionId, textId, type, args);
}

int C_CUMsgHandler::BoxByText(const char* caption, const char* format, UINT type, ...) const {
    va_list args;
    va_start(args, type);
    const int answer = BoxByTextV(caption, format, type, args);
    va_end(args);
    return answer;
}

int C_CUMsgHandler::BoxByTextV(const char* caption, const char* format, UINT type, va_list args) const {
    return FormatMessageBoxV(m_owner.load(), caption, format, type, args);
}

LRESULT C_CUMsgHandler::ReportById(UINT type, UINT textId, ...) const {
    va_list args;
    va_start(args, textId);
    const LRESULT result = ReportByIdV(type, textId, args);
    va_end(args);
    return result;
}

LRESULT C_CUMsgHandler::ReportByIdV(UINT type, UINT textId, va_list args) const {
    // A text id of 0 is valid on this path and sends a report without message text.
    return ResReportToWindowV(m_owner.load(), static_cast<int>(type), textId, args);
}

LRESULT C_CUMsgHandler::ReportByText(UINT type, const char* format, ...) const {
    va_list args;
    va_start(args, format);
    const LRESULT result = ReportByTextV(type, format, args);
    va_end(args);
    return result;
}

LRESULT C_CUMsgHandler::ReportByTextV(UINT type, const char* format, va_list args) const {
    // ReportToWindow takes finished text, so formatting happens here. The result is cut twice: to
    // 511 characters now, then to 255 together with the prefix.
    const std::string text = msgtext::Format(kMsgTextSize, format, args);
    return ReportToWindow(m_owner.load(), static_cast<int>(type), text.c_str(), nullptr, 0);
}

int C_CUMsgHandler::ConsoleById(UINT captionId, UINT textId, UINT type, ...) const {
    va_list args;
    va_start(args, type);
    const int result = ConsoleByIdV(captionId, textId, type, args);
    va_end(args);
    return result;
}

int C_CUMsgHandler::ConsoleByIdV(UINT, UINT textId, UINT type, va_list args) const {
    // A resource that cannot be loaded gives an empty format, so only the type's prefix is
    // printed.
    const std::string format = msgtext::LoadResource(textId);
    msgtext::WriteConsole(msgtext::TypePrefix(static_cast<int>(type)) +
                          msgtext::Format(kMsgTextSize, format.c_str(), args));
    return 1;
}

int C_CUMsgHandler::ConsoleByText(const char* caption, const char* format, UINT type, ...) const {
    va_list args;
    va_start(args, type);
    const int result = ConsoleByTextV(caption, format, type, args);
    va_end(args);
    return result;
}

int C_CUMsgHandler::ConsoleByTextV(const char*, const char* format, UINT type, va_list args) const {
    // Prefix and text are joined first and go out in a single write.
    msgtext::WriteConsole(msgtext::TypePrefix(static_cast<int>(type)) +
                          msgtext::Format(kMsgTextSize, format, args));
    return 1;
}
