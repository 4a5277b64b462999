/*
 * Appends log lines to a file whose name Init settles. Init combines the settings with the current
 * name and tries an empty append; the result, kept in m_usable, decides whether Write does
 * anything until the next Init. SetFileName replaces the name and repeats this under m_lock, which
 * C_ZoLogger also holds while it calls Write.
 */
#include "Common/Log/C_ZoFileLogger.h"

#include "Common/FileIO/FileHelpers.h"
#include "Common/FileIO/PathHelpers.h"
#include "Common/Log/ZoLogSupport.h"
#include "Platform/PathBasics.h"
#include "Platform/PrivateProfile.h"
#include "Platform/WriteFolder.h"

#include <cstring>

C_ZoFileLogger::C_ZoFileLogger() {
    C_ZoFileLogger::Init();
}

C_ZoFileLogger::C_ZoFileLogger(const char* fileName) : m_fileName(fileName != nullptr ? fileName : "") {
    C_ZoFileLogger::Init();
}

void C_ZoFileLogger::Write(const char* line) {
    if (m_usable == 1 && line != nullptr) {
        zolog::AppendToFile(m_fileName, std::string_view(line, std::strlen(line)));
    }
}

int C_ZoFileLogger::Init() {
    C_ZoLogger::Init();
    const std::string settings = zolog::SettingsPath();
    if (FileExists(settings.c_str())) {
        // Where the module folder is read-only (an installed program), the log goes to the user's
        // state folder under the same name.
        const std::string folder = platform::WriteFolder(zolog::ModuleFolder(), platform::WrittenFileKind::State);
        // A "File" entry wins over the current name, even one just given to SetFileName.
        std::string name =
            platform::PrivateProfile(settings).Read(zolog::ModuleName(), "File").value_or(m_fileName);
        if (name.empty()) {
            name = zolog::ModuleName() + ".log";
        }
        m_fileName = IsRootedPath(name.c_str()) ? platform::ToSlashPath(name)
                                                : CombinePath(folder.c_str(), name.c_str()).str();
    }
    std::string reason;
    bool refused = false;
    // The empty append creates a missing file and shows that it can be opened, without adding a
    // line.
    m_usable = zolog::AppendToFile(m_fileName, {}, &reason, &refused) ? 1 : 0;
    if (refused) {
        zolog::RefuseLogFile(reason + "; the log file is not written");
    } else if (m_usable == 0) {
        zolog::Warn(reason + "; the log file is not written");
    }
    return m_usable;
}

int C_ZoFileLogger::SetFileName(const char* fileName) {
    std::lock_guard guard(m_lock);
    m_fileName = fileName != nullptr ? fileName : "";
    Init();
    return 1;
}
