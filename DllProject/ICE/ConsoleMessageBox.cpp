#include "ConsoleMessageBox.h"

#include <cstdio>

namespace tindle {

namespace {

constexpr uint32_t kTypeMask = 0x0000000F;
constexpr uint32_t kOk = 0, kOkCancel = 1, kAbortRetryIgnore = 2, kYesNoCancel = 3, kYesNo = 4,
                   kRetryCancel = 5, kCancelTryContinue = 6;
constexpr int32_t kIdOk = 1, kIdCancel = 2, kIdAbort = 3, kIdRetry = 4, kIdYes = 6;

int32_t FirstButton(uint32_t style) {
    switch (style & kTypeMask) {
    case kOk:
    case kOkCancel:
        return kIdOk;
    case kAbortRetryIgnore:
        return kIdAbort;
    case kYesNoCancel:
    case kYesNo:
        return kIdYes;
    case kRetryCancel:
        return kIdRetry;
    case kCancelTryContinue:
        return kIdCancel;
    default:
        return kIdOk;
    }
}

} // namespace

int32_t ConsoleMessageBox::Show(uint32_t /*owner*/, const char* text, const char* caption, uint32_t style) {
    // One call, so lines of threads showing boxes at once never interleave.
    std::fprintf(stderr, "%s: %s\n", caption != nullptr ? caption : "", text != nullptr ? text : "");
    std::fflush(stderr);
    return FirstButton(style);
}

} // namespace tindle
