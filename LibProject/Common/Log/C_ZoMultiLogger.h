// The module's logger: filters by its own level and passes every line first to its file sink,
// then to its console sink, each when present. The sinks' own levels play no part.
//
// "Type" in ZoLog.ini chooses the sinks: bit 0 a file, bit 1 the console, other bits ignored.
// Without ZoLog.ini, "Level" or "Type" there are no sinks and lines go nowhere.
#pragma once

#include "Common/Log/C_ZoConsoleLogger.h"
#include "Common/Log/C_ZoFileLogger.h"
#include "Common/Log/C_ZoLogger.h"

#include <memory>

class C_ZoMultiLogger : public C_ZoLogger {
public:
    // Reads the settings and creates the sinks (Init).
    C_ZoMultiLogger();

    void Write(const char* line) override;
    // 1 when "Level" and "Type" were read, else 0 (and no sinks).
    int Init() override;

private:
    std::unique_ptr<C_ZoConsoleLogger> m_console;
    std::unique_ptr<C_ZoFileLogger> m_file;
};
