// The library's two entry points: a new log object, and its preparation (nothing to prepare: the
// log is plain text).
#include "CQuillstandLogger.h"

#define QUILLSTAND_EXPORT extern "C" __attribute__((visibility("default")))

QUILLSTAND_EXPORT void CreateManageLogger(IProgramLogger** logger) {
    if (logger != nullptr) {
        *logger = new CQuillstandLogger();
    }
}

QUILLSTAND_EXPORT int32_t Initialize(IProgramLogger* logger) {
    return logger != nullptr ? 1 : 0;
}
