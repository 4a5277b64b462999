#include "App/MainWindowModule.h"

#include "Platform/DynamicLibrary.h"
#include "Platform/ModuleHandle.h"

#include <filesystem>

MainWindowModule::MainWindowModule(int argc, char** argv) : m_argc(argc), m_argv(argv) {}

MainWindowModule::~MainWindowModule() = default;

bool MainWindowModule::Open(std::string* error) {
    const std::string path =
        (std::filesystem::path(platform::ExecutablePath()).parent_path() / kFileName).string();
    platform::DynamicLibrary module(path);
    auto create = module.IsLoaded() ? module.Function<CreateHost>(kEntryName) : nullptr;
    if (create == nullptr) {
        if (error != nullptr) {
            *error = "the window cannot open: " + module.Error();
        }
        return false;
    }
    // The toolkit registers itself with the process (atexit, its main loop): it stays loaded.
    module.Release();
    m_host.reset(create(m_argc, m_argv));
    return m_host->Open(error);
}

bool MainWindowModule::RunMainDialog() {
    return m_host != nullptr && m_host->RunMainDialog();
}
