// The wx side of a window run: the application object on the display, the dialog prompt, and
// the main window over the page table, with the device events of the run (simulated under
// FLASHPRESS_SIM).
#pragma once

#include "App/IMainWindowHost.h"

#include <memory>

class WxPromptView;

class MainWindowHostView final : public IMainWindowHost {
public:
    MainWindowHostView(int argc, char** argv);
    ~MainWindowHostView() override;
    MainWindowHostView(const MainWindowHostView&) = delete;
    MainWindowHostView& operator=(const MainWindowHostView&) = delete;

    bool Open(std::string* error) override;
    bool RunMainDialog() override;
    void StopBySignal(int signal) override;

private:
    int m_argc;
    char** m_argv;
    bool m_started = false;
    std::unique_ptr<WxPromptView> m_prompt;
};
