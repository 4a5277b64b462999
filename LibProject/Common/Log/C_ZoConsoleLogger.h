// A sink that prints each line on the process's console: standard error.
//
// Every process here already has that console, so none is allocated (and none freed), and there
// is no window title to set.
#pragma once

#include "Common/Log/C_ZoLogger.h"

class C_ZoConsoleLogger : public C_ZoLogger {
public:
    // Reads the settings (Init).
    C_ZoConsoleLogger();

    // The line in one write, so lines of several threads or processes never mix.
    void Write(const char* line) override;
    // Reads the settings; returns 0, the count of consoles allocated.
    int Init() override;
};
