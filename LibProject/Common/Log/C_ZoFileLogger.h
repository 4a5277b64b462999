// A sink that appends each line to a log file.
//
// The file is opened, appended to in one write (O_APPEND) and closed for every line, so no
// handle is held between lines and lines of several processes sharing the file never mix.
#pragma once

#include "Common/Log/C_ZoLogger.h"

#include <string>

class C_ZoFileLogger : public C_ZoLogger {
public:
    // Both read the settings (Init), with an empty or the given file name as the default.
    C_ZoFileLogger();
    explicit C_ZoFileLogger(const char* fileName);

    // Nothing when the file could not be opened at the last Init; a line whose file cannot be
    // opened is lost, and the next line tries again.
    void Write(const char* line) override;

    // The level settings as the base reads them; then, when ZoLog.ini exists, the file name from
    // "File" (default: the current name; empty: the module's name + ".log"), a relative one taken
    // relative to the module's folder. Whether or not ZoLog.ini exists, the file is then created
    // (empty) when missing: 1 when that worked and the sink is usable, else 0.
    int Init() override;

    // Stores the name and runs Init again. Returns 1.
    int SetFileName(const char* fileName);

private:
    std::string m_fileName;
    int m_usable = 0;
};
