// What the tests of the real program's window share: a module folder with the program, its log
// switched on, run-time, profile and temporary folders of its own, and a simulation folder the
// program finds its boxes in; waits with a time-out, and the close a second instance asks for.
#pragma once

#include "Platform/HelperProcess.h"
#include "Platform/ScopedEnvironment.h"
#include "Support/ProgramModule.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/types.h>

namespace testsupport {

class ProgramWindowTest : public ::testing::Test {
protected:
    ProgramWindowTest();

    static bool PollFor(const std::function<bool()>& condition, std::chrono::seconds timeout);
    // True once the process's main thread, the window's, is at rest (it drew and laid out what it
    // opened with); false when it never is within a minute or the process is gone.
    static bool WaitUntilIdle(pid_t process);

    // The user's profile of the program ("Flashpress.ini" in its configuration folder).
    void WriteProfile(const std::string& content) const;
    // The program's log, which says why a run went as it did.
    std::string ProgramLog() const;

    // How many commands the simulated boxes have taken so far.
    size_t BoxCommands() const;
    // True once the simulated boxes have taken `atLeast` commands and then none for a second:
    // the page's box check has ended.
    bool WaitForQuietBox(size_t atLeast = 0) const;

    // Clicks the window's control `name`, as its layout report names and places it, once or
    // twice (two single clicks: a check box focused and left as it was); false when the report
    // does not place it.
    bool ClickControl(const std::string& name, bool twice = false) const;

    // Closes the program's window as another instance does, then waits for its end.
    static int CloseProgram(HelperProcess& program);

    ProgramModule m_module;
    ScopedEnvironment m_env;
    std::filesystem::path m_sim;
    // Where the window reports its layout (where its controls stand on the screen).
    std::filesystem::path m_layoutReport;
};

} // namespace testsupport
