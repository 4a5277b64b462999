// What callers of a logger see: one line at a level, with or without the source position.
//
// Loggers are never deleted through this interface (the destructor is protected here).
#pragma once

#ifndef FLASHPRESS_PRINTF
#define FLASHPRESS_PRINTF(formatIndex, firstArg) __attribute__((format(printf, formatIndex, firstArg)))
#endif

class I_ZoLog {
public:
    // One line from the format and its arguments, when `level` is at most the configured level.
    virtual void Log(const char* format, int level, ...) FLASHPRESS_PRINTF(2, 4) = 0;
    // The same, ending in "(sourceFile:sourceLine)".
    virtual void LogAt(const char* format, int level, const char* sourceFile, int sourceLine, ...)
        FLASHPRESS_PRINTF(2, 6) = 0;

protected:
    I_ZoLog() = default;
    ~I_ZoLog() = default;
    I_ZoLog(const I_ZoLog&) = default;
    I_ZoLog& operator=(const I_ZoLog&) = default;
};
