#include "App/SetupPaths.h"

#include "App/UserTempFolder.h"
#include "Common/Log/GetAppLogger.h"
#include "Platform/ModuleHandle.h"
#include "Platform/PathBasics.h"
#include "Platform/WriteFolder.h"

#include <string>

#include <sys/stat.h>

namespace {

// The path with its file name's extension (from the last "." of the name on) replaced.
std::string WithExtension(const std::string& path, std::string_view extension) {
    const size_t nameStart = path.rfind('/') + 1;
    const size_t dot = path.rfind('.');
    std::string stem = (dot != std::string::npos && dot >= nameStart) ? path.substr(0, dot) : path;
    return stem + std::string(extension);
}

// Where the file `name` that the program writes beside itself goes (see platform::WriteFolder).
std::string WrittenBeside(const std::string& folder, std::string_view name, platform::WrittenFileKind kind) {
    std::string place = platform::WriteFolder(folder.empty() ? "/" : folder, kind);
    if (place.empty() || place.back() != '/') {
        place += '/';
    }
    return place + std::string(name);
}

} // namespace

void SetupPaths() {
    SetupPaths(g_GlobalSetting, platform::ExecutablePath());
}

void SetupPaths(sGlobalSetting& setting, std::string_view executablePath) {
    const std::string exePath = platform::ToSlashPath(executablePath);
    const size_t slash = exePath.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : exePath.substr(0, slash);
    const std::string name = slash == std::string::npos ? exePath : exePath.substr(slash + 1);
    const size_t dot = name.rfind('.');

    setting.ExePath = exePath;
    setting.ExeFolder = folder;
    setting.ExeTitle = dot == std::string::npos ? name : name.substr(0, dot);
    setting.IceIniPath = folder + "/Diag/mUsbIce.ini";
    setting.LogIniPath = folder + "/ZoLog.ini";
    // An outside tool sets the interrupt key in the same file the pollers read.
    setting.InterruptIniPath = WrittenBeside(folder, "ZoInterrupt.ini", platform::WrittenFileKind::State);
    setting.SettingIniPath = WithExtension(exePath, ".ini");
    // The file the logger writes by default, so the log clean-up removes that one.
    setting.LogPath = WrittenBeside(folder, WithExtension(name, ".log"), platform::WrittenFileKind::State);

    std::string error;
    const std::string tempFolder = UserTempFolder(&error);
    if (!error.empty()) {
        GetAppLogger()->LogAt("%s", 1, __FILE__, __LINE__, error.c_str());
    }
    setting.StoreDataFolder = tempFolder + "/StoreData/";
    setting.ImportFolder = tempFolder + "/QuadrixImport/";
    // Step data of the chips: nobody else's to read.
    ::mkdir(setting.StoreDataFolder.c_str(), 0700);
}
