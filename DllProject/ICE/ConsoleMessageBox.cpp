#include "ConsoleMessageBox.h"

#include <cstdio>

namespace tindle {

namespace {

constexpr uint32_t kTypeMask = 0x0000000F;
constexpr int32_t kIdOk = 1, kIdCancel = 2, kIdAbort = 3, kIdNo = 7;

// Nobody reads the question, so nobody's consent is read into the answer: a box that only
// informs is acknowledged, every other one gets the answer that changes nothing (No, Cancel;
// Abort where the choices are abort, retry or ignore a fault).
int32_t CautiousAnswer(uint32_t style) {
    switch (style & kTypeMask) {
    case ConsoleMessageBox::kYesNo:
        return kIdNo;
    case ConsoleMessageBox::kOkCancel:
    case ConsoleMessageBox::kYesNoCancel:
    case ConsoleMessageBox::kRetryCancel:
    case ConsoleMessageBox::kCancelTryContinue:
        return kIdCancel;
    case ConsoleMessageBox::kAbortRetryIgnore:
        return kIdAbort;
    case ConsoleMessageBox::kOk:
    default:
        return kIdOk;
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
