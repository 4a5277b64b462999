// The library's C entry points: each passes its arguments on to the library's one state.
#include "Tindle.h"

#include "TindleLibrary.h"

#include <cstdarg>

using tindle::TindleLibrary;

int32_t TINDLEMsgBox(uint32_t module, uint32_t owner, uint32_t moduleId, uint32_t messageId,
                     int32_t captionKind, uint32_t style, int32_t record, ...) {
    va_list args;
    va_start(args, record);
    const int32_t answer = TindleLibrary::Instance().MsgBox(module, owner, moduleId, messageId, captionKind,
                                                            style, record, args);
    va_end(args);
    return answer;
}

char* TINDLELoadString(uint32_t module, uint32_t id, char* text) {
    return TindleLibrary::Instance().LoadString(module, id, text);
}

int32_t TINDLESetIceName(const char* name) {
    return TindleLibrary::Instance().SetIceName(name);
}

int32_t TINDLESetParentWnd(uint32_t window) {
    return TindleLibrary::Instance().SetParentWnd(window);
}

int32_t TINDLESetLastError(uint32_t moduleId, uint32_t messageId, const char* text, uint32_t threadId) {
    return TindleLibrary::Instance().SetLastError(moduleId, messageId, text, threadId);
}

int32_t TINDLESetLastErrorID(uint32_t module, uint32_t messageId, uint32_t moduleId, uint32_t threadId, ...) {
    va_list args;
    va_start(args, threadId);
    const int32_t result =
        TindleLibrary::Instance().SetLastErrorID(module, messageId, moduleId, threadId, args);
    va_end(args);
    return result;
}

uint32_t TINDLEGetLastErrorID(uint32_t threadId) {
    return TindleLibrary::Instance().GetLastErrorID(threadId);
}

const char* TINDLEGetLastErrorStr(uint32_t threadId) {
    return TindleLibrary::Instance().GetLastErrorStr(threadId);
}

int32_t TINDLEShowLastError(uint32_t owner, uint32_t threadId, int32_t captionKind, uint32_t style) {
    return TindleLibrary::Instance().ShowLastError(owner, threadId, captionKind, style);
}

// The window of the version readers would only own an out-of-memory box, which reading the
// compiled-in block never raises.
int32_t TINDLEGetVerStr(uint32_t, char* text) {
    return TindleLibrary::Instance().ReadVersionValue("ProductVersion", text);
}

int32_t TINDLEGetCompanyStr(uint32_t, char* text) {
    return TindleLibrary::Instance().ReadVersionValue("CompanyName", text);
}

int32_t TINDLEGetCopyRightStr(uint32_t, char* text) {
    return TindleLibrary::Instance().ReadVersionValue("LegalCopyright", text);
}

int32_t TINDLEGetProductStr(uint32_t, char* text) {
    return TindleLibrary::Instance().ReadVersionValue("ProductName", text);
}

int32_t TINDLEGetTradeMarkStr(uint32_t, char* text) {
    return TindleLibrary::Instance().ReadVersionValue("LegalTrademarks", text);
}

uint32_t TINDLEGetVersion(uint32_t) {
    return TindleLibrary::Instance().GetVersion();
}
