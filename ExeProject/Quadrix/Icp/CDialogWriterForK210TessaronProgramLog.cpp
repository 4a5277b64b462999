// The program log: the outside library that keeps one entry per run of an object file.
#include "Icp/CDialogWriterForK210Tessaron.h"

#include "Settings/ProgramHelpers.h"
#include "Settings/sGlobalSetting.h"

#include "Common/Log/GetAppLogger.h"

#include <filesystem>
#include <system_error>

namespace {

void ShowLogFailure(CWriterPageFrame& frame, const std::string& text) {
    GetAppLogger()->LogAt("CDialogWriterForK210Tessaron::LoadProgramLog, %s", 1, __FILE__, __LINE__, text.c_str());
    frame.Ask(text, "", MB_OK | MB_ICONHAND);
}

} // namespace

int CDialogWriterForK210Tessaron::LoadProgramLog() {
    if (m_bProgramLoggerReady != 0) {
        return 1;
    }
    const std::string path = g_GlobalSetting.ExeFolder + "/" + platform::LibraryFileName(kProgramLogLibrary);
    const std::string quoted = "\"" + path + "\"";
    if (!m_hProgramLogLib.IsLoaded()) {
        platform::DynamicLibrary library(path);
        if (!library.IsLoaded()) {
            GetAppLogger()->LogAt("%s", 1, __FILE__, __LINE__, library.Error().c_str());
            ShowLogFailure(m_frame, "Load library fail.\r\nPath:" + quoted);
            return 0;
        }
        m_hProgramLogLib = std::move(library);
    }
    if (m_pProgramLogger == nullptr) {
        const auto create = m_hProgramLogLib.Function<CreateManageLoggerFunc>(kCreateManageLoggerExport);
        if (create == nullptr) {
            ShowLogFailure(m_frame, std::string("Library not support [") + kCreateManageLoggerExport +
                                        "] function.\r\nPath:" + quoted);
            return 0;
        }
        create(&m_pProgramLogger);
        if (m_pProgramLogger == nullptr) {
            ShowLogFailure(m_frame, "Create program logger manager fail.\r\nPath:" + quoted);
            return 0;
        }
    }
    const auto initialize = m_hProgramLogLib.Function<InitializeProgramLoggerFunc>(kInitializeExport);
    if (initialize == nullptr) {
        return 0;
    }
    m_bProgramLoggerReady = initialize(m_pProgramLogger) == 1 ? 1 : 0;
    if (m_bProgramLoggerReady == 0) {
        const char* error = m_pProgramLogger->GetErrorText();
        ShowLogFailure(m_frame, error != nullptr ? error : "");
        return 0;
    }
    return 1;
}

bool CDialogWriterForK210Tessaron::OnClearLog() {
    const sGlobalSetting& setting = g_GlobalSetting;
    uint64_t length = 0;
    std::error_code error;
    if (setting.IsSupportProgramLogToExcel != 1 || m_bProgramLoggerReady == 0 || m_pProgramLogger == nullptr ||
        !QueryFileLength(setting.FlashFile, length) ||
        !std::filesystem::is_directory(setting.ProgramLogFolder, error)) {
        return false;
    }
    std::string folder = setting.ProgramLogFolder;
    if (!folder.empty() && folder.back() != '/') {
        folder += '/';
    }
    const std::string file = folder + std::filesystem::path(setting.FlashFile).stem().string() + ".xlsx";
    m_pProgramLogger->Reset();
    return m_pProgramLogger->Open(file.c_str()) == 1;
}

void CDialogWriterForK210Tessaron::AddProgramLogEntry(const std::string& text) {
    if (m_bProgramLoggerReady != 0 && m_pProgramLogger != nullptr) {
        m_pProgramLogger->AddEntry(text.c_str());
    }
}
