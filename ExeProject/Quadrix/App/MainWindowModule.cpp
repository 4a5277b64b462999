/*
 * Passes each call on to the host that the loaded module creates, so Open has to come first.
 */
#include "App/MainWindowModule.h"

#include "Platform/CompanionModule.h"

MainWindowModule::MainWindowModule(int argc, char** argv) : m_argc(argc), m_argv(argv) {}

MainWindowModule::~MainWindowModule() = default;

bool MainWindowModule::Open(std::string* error) {
    std::string reason;
    const auto create =
        reinterpret_cast<CreateHost>(platform::LoadCompanionEntry(kFileName, kEntryName, &reason));
    if (create == nullptr) {
        if (error != nullptr) {
            *error = "the window cannot open: " + reason;
        }
        return false;
    }
    // Kept even if the host's own Open fails; it is then destroyed with this object.
    m_host.reset(create(m_argc, m_argv));
    return m_host->Open(error);
}

bool MainWindowModule::RunMainDialog() {
    // False as well when no host was ever created.
    return m_host != nullptr && m_host->RunMainDialog();
}

void MainWindowModule::StopBySignal(int signal) {
    if (m_host != nullptr) {
        m_host->StopBySignal(signal);
    }
}
