#include "WIce/CQ210App.h"

#include "Common/FileIO/PathHelpers.h"
#include "Common/Log/GetAppLogger.h"
#include "Common/Sys/ModuleInstance.h"
#include "Platform/ModuleHandle.h"
#include "Platform/PrivateProfile.h"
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

std::string ReadValue(const char* section, const char* key, const std::string& file) {
    char value[1024] = {};
    GetPrivateProfileStringA(section, key, "", value, sizeof(value), file.c_str());
    return value;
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
    const std::string list = ReadValue("SpeechSupportedMainBody", "AvailableMainBodys", chipPropertyFile);
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find_first_of(",;", start);
        if (end == std::string::npos) {
            end = list.size();
        }
        const std::string body = Trim(list.substr(start, end - start));
        if (!body.empty()) {
            const std::string id = Trim(ReadValue(body.c_str(), "ICE_ID", chipPropertyFile));
            if (!id.empty()) {
                ids.push_back(static_cast<DWORD>(std::strtoul(id.c_str(), nullptr, 16)));
            }
        }
        start = end + 1;
    }
    return ids;
}
