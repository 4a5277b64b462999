#include "Common/Log/C_ZoMultiLogger.h"

#include "Common/Log/ZoLogSupport.h"
#include "Platform/InputFile.h"

namespace {

constexpr int kTypeFile = 1;
constexpr int kTypeConsole = 2;

} // namespace

C_ZoMultiLogger::C_ZoMultiLogger() {
    C_ZoMultiLogger::Init();
}

void C_ZoMultiLogger::Write(const char* line) {
    if (m_file) {
        m_file->Write(line);
    }
    if (m_console) {
        m_console->Write(line);
    }
}

int C_ZoMultiLogger::Init() {
    // Settings that exist but cannot be read (too large, not a file) are said once, here: the
    // sinks would each just find no level.
    if (platform::InputFile settings;
        !settings.Open(zolog::SettingsPath(), platform::kTextInputLimit) &&
        settings.GetStatus() != platform::InputFile::Status::Missing) {
        zolog::Warn(settings.Error() + "; nothing is logged");
        return 0;
    }
    if (C_ZoLogger::Init() == 0) {
        return 0;
    }
    const int type = zolog::ReadInt(zolog::SettingsPath(), "Type", zolog::kMissing);
    if (type == zolog::kMissing) {
        return 0;
    }
    if ((type & kTypeFile) != 0) {
        m_file = std::make_unique<C_ZoFileLogger>();
    }
    if ((type & kTypeConsole) != 0) {
        m_console = std::make_unique<C_ZoConsoleLogger>();
    }
    return 1;
}
