#include "ConsoleMessageBox.h"

#include <cstdio>

namespace tindle {

namespace {

constexpr uint32_t kTypeMask = 0x0000000F;
constexpr int32_t kIdOk = 1, kIdCancel = 2, kIdAbort = 3, kIdNo = 7;

// Nobody reads the question, so nobody's consent is read into the answer: a box that only
// informs is acknowledged, every other one gets the answer that changes nothing (No, Cancel;
// Abort where the choices are abort, retry or ignore a fault). A style that names no box (7 to
// 15) may be any question, so it is declined with Cancel rather than acknowledged.
int32_t CautiousAnswer(uint32_t style) {
    switch (style & kTypeMask) {
    case ConsoleMessageBox::kOk:
        return kIdOk;
    case ConsoleMessageBox::kYesNo:
        return kIdNo;
    case ConsoleMessageBox::kAbortRetryIgnore:
        return kIdAbort;
    case ConsoleMessageBox::kOkCancel:
    case ConsoleMessageBox::kYesNoCancel:
    case ConsoleMessageBox::kRetryCancel:
    case ConsoleMessageBox::kCancelTryContinue:
    default:
        return kIdCancel;
    }
}

} // namespace

int32_t ConsoleMessageBox::Show(uint32_t /*owner*/, const char* text, const char* caption, uint32_t style) {
    // One call, so lines of threads showing boxes at once never interleave.
    std::fprintf(stderr, "%s: %s\n", caption != nullptr ? caption : "", text != nullptr ? text : "");
    std::fflush(stderr);
    return CautiousAnswer(style);
}

} // namespace tindle
