// The logger base: builds each line and hands it to Write, which the sinks override.
//
// A line is "[YYYY/MM/DD hh:mm:ss] " + the level's name and ":" ("Lv<n>:" for a level without a
// name) + "[PID_nnnnn]" when ShowPID is 1 + the caller's text + "\n" (Log) or "(file:line)\n"
// (LogAt). The level test comes before the lock, so a suppressed line costs one comparison. The
// lock is held while the line is built and written, so lines never mix; a thread that cannot get
// it within 500 ms drops its line rather than wait longer (logging must never stall the caller).
// The logger reports no failure of its own.
//
// The settings come from ZoLog.ini beside the module (the file of the module held in g_hInstance),
// in the section named after the module's file without folder and extension: "Level" and "ShowPID".
#pragma once

#include "Common/Log/I_ZoLog.h"

#include <atomic>
#include <cstdarg>
#include <mutex>
#include <string>

class C_ZoLogger : public I_ZoLog {
public:
    // Level 1, no process id; no settings are read.
    C_ZoLogger();
    C_ZoLogger(const C_ZoLogger&) = delete;
    C_ZoLogger& operator=(const C_ZoLogger&) = delete;

    void Log(const char* format, int level, ...) override FLASHPRESS_PRINTF(2, 4);
    void LogAt(const char* format, int level, const char* sourceFile, int sourceLine, ...) override
        FLASHPRESS_PRINTF(2, 6);

    // Outputs one finished line; the base has nowhere to put it.
    virtual void Write(const char* line);

    // Reads "Level" and, when it is there, "ShowPID" (default 0). 0 when ZoLog.ini is missing or
    // has no "Level" for this module (level and ShowPID then stay as they were), else 1.
    virtual int Init();

    // Declared after the four operations above so that they keep their slot order.
    virtual ~C_ZoLogger();

protected:
    // Held while a line is built and written, and while the settings change.
    std::timed_mutex m_lock;

private:
    void Emit(int level, const char* sourceFile, int sourceLine, bool withSource, const char* format,
              va_list args) FLASHPRESS_PRINTF(6, 0);

    // Read before the lock is taken, so it may change under a logging thread.
    std::atomic<int> m_level{1};
    int m_showPid = 0;
    // The line being built, reused for every line.
    std::string m_line;
};

// The name of a level 0 to 5 ("FETAL", "ERROR", "WARNING", "INFO", "DEBUG", "TRACE"); null for
// any other level.
const char* GetLevelName(int level);
