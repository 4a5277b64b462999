// The window side of the program lives in a module of its own beside the program, so that a
// console run never loads the toolkit (dozens of shared objects whose loading a script would pay
// for on every call). This host loads the module only when a window opens and hands over to the
// host the module makes; the module stays loaded once it is (platform::LoadCompanionEntry).
#pragma once

#include "App/IMainWindowHost.h"

#include <memory>
#include <string>

class MainWindowModule final : public IMainWindowHost {
public:
    // The module's file, in the folder of the real executable.
    static constexpr const char* kFileName = "FlashpressWindow.so";
    // Its one entry: a new host for the program's argument vector, owned by the caller.
    static constexpr const char* kEntryName = "FlashpressCreateWindowHost";
    using CreateHost = IMainWindowHost* (*)(int argc, char** argv);

    MainWindowModule(int argc, char** argv);
    ~MainWindowModule() override;
    MainWindowModule(const MainWindowModule&) = delete;
    MainWindowModule& operator=(const MainWindowModule&) = delete;

    // Loads the module, then opens its host; false with the file and the loader's reason when
    // the module is missing or does not fit this program.
    bool Open(std::string* error) override;
    bool RunMainDialog() override;
    void StopBySignal(int signal) override;

private:
    int m_argc;
    char** m_argv;
    std::unique_ptr<IMainWindowHost> m_host;
};
