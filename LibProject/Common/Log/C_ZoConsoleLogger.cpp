/*
 * Prints log lines to standard error through zolog::WriteAll, ignoring a null line; construction
 * runs Init to read the settings.
 */
#include "Common/Log/C_ZoConsoleLogger.h"

#include "Common/Log/ZoLogSupport.h"

#include <cstring>
#include <unistd.h>

C_ZoConsoleLogger::C_ZoConsoleLogger() {
    C_ZoConsoleLogger::Init();
}

void C_ZoConsoleLogger::Write(const char* line) {
    if (line != nullptr) {
        zolog::WriteAll(STDERR_FILENO, std::string_view(line, std::strlen(line)));
    }
}

int C_ZoConsoleLogger::Init() {
    C_ZoLogger::Init();
    return 0;
}
