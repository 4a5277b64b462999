#include "WIce/CQ210App.h"

#include "Common/ChipInfo/C_ItemProperty.h"
#include "Common/FileIO/PathHelpers.h"
#include "Common/Log/GetAppLogger.h"
#include "Common/Sys/ModuleInstance.h"
#include "Platform/ModuleHandle.h"
#include "Session/IceIdList.h"
#include "Sim/DeviceBus.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace {

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

} // namespace

CQ210App& CQ210App::Instance() {
    static CQ210App app;
    return app;
}

void CQ210App::InitInstance() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Paths, the log settings and texts are the driver's, not its host's.
        g_hInstance = platform::ThisModule();
        const std::filesystem::path folder = GetModuleDirectory(0).c_str();
        SetIceIdList(ReadIceIds((folder / "ChipProperty.cfg").string()));
        // A host must not take a simulated box for a real one; at error level, so the default log keeps it.
        if (const std::string simulation = sim::SimulationWarning(); !simulation.empty()) {
            GetAppLogger()->LogAt("Warning: %s", 1, __FILE__, __LINE__, simulation.c_str());
        }
    });
}

std::vector<DWORD> CQ210App::ReadIceIds(const std::string& chipPropertyFile) {
    std::vector<DWORD> ids;
    // The chip database writes its lists in braces ("{A, B}"): read as every list of it is.
    C_ItemProperty bodies(chipPropertyFile.c_str(), "SpeechSupportedMainBody");
    int count = 0;
    const char** names = bodies.GetStringList("AvailableMainBodys", &count);
    for (int i = 0; names != nullptr && i < count; ++i) {
        if (names[i] == nullptr || names[i][0] == '\0') {
            continue;
        }
        C_ItemProperty body(chipPropertyFile.c_str(), names[i]);
        const char* value = body.GetString("ICE_ID");
        const std::string id = Trim(value != nullptr ? value : "");
        if (!id.empty()) {
            ids.push_back(static_cast<DWORD>(std::strtoul(id.c_str(), nullptr, 16)));
        }
    }
    return ids;
}
