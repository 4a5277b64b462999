// One line of the version list: "number | tool name | (unused) | version | archive URL | installer".
#pragma once

#include "App/Update/VersionNumber.h"

#include <cstdint>
#include <string>

struct sVersionEntry {
    int32_t Number = 0;
    VersionNumber Version;
    std::string ToolName;
    std::string Field2;
    std::string VersionText;
    std::string Url;
    // The installer's file name inside the archive.
    std::string InstallerName;
};
