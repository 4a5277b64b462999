// What the tool-runner tests share: a module folder of their own with the stand-in tools
// (tools/ToolStandIn.sh) installed where the runners look for them, the stand-in's scenario
// settings, the runs it logged, and a handler that records every callback.
#pragma once

#include "Links/I_ConsolePellockMsgHandler.h"
#include "Support/TempDir.h"

#include <sys/types.h>

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace runnertest {

// The stand-in script in the source tree.
std::filesystem::path StandInScript();

// One run of a stand-in tool, as it logged it.
struct sToolRun {
    std::string Tool;
    pid_t Pid = 0;
    std::string WorkingFolder;
    std::vector<std::string> Args;
    std::vector<pid_t> Children; // processes it started (the hang scenario)
    bool Ended = false;          // it reached its own end (not killed)
};

// A module folder (its name has a blank in it, as program folders often do) holding
// ZoLinkCommandTool/ZoLink.exe, USB_Writer/Traskel.exe and OTP_Writer/Pellock.exe.
class ModuleFolder {
public:
    ModuleFolder();

    std::string Path() const { return m_path.string(); }
    const std::filesystem::path& Root() const { return m_temp.Path(); }
    // The tool's file (e.g. "ZoLinkCommandTool/ZoLink.exe"), its folder resolved.
    std::string ToolFolder(const std::string& relativeTool) const;
    // The runs of that tool so far, oldest first.
    std::vector<sToolRun> Runs(const std::string& relativeTool) const;
    // Writes a file below the temporary root and returns its path.
    std::string Write(const std::string& name, const std::string& content) const {
        return m_temp.Write(name, content);
    }

private:
    testsupport::TempDir m_temp;
    std::filesystem::path m_path;
};

inline constexpr const char* kZoLink = "ZoLinkCommandTool/ZoLink.exe";
inline constexpr const char* kTraskel = "USB_Writer/Traskel.exe";
inline constexpr const char* kPellock = "OTP_Writer/Pellock.exe";

// Environment variables set for the tools started while it lives; the old values come back after.
class ScopedEnvironment {
public:
    ScopedEnvironment(std::initializer_list<std::pair<const char*, std::string>> variables);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// Every callback as one text: "message:<text>", "status:green"/"status:red"/"status:<n>",
// "progress:<n>", "result:<n>".
class RecordingHandler : public I_ConsolePellockMsgHandler {
public:
    int OnMessage(const char* text) override;
    int OnStatus(int colour) override;
    int OnProgress(int percent) override;
    int OnResult(int state) override;

    std::vector<std::string> Events;
};

// The child was waited for and nothing of it is left: no zombie, no process.
void ExpectGone(pid_t pid);
// Waits (up to 3 s) until a process is gone or a zombie that is not ours.
bool BecomesGone(pid_t pid);

// Captures what ConsolePrint writes while console mode is on: the console output goes to a file.
class ConsoleCapture {
public:
    ConsoleCapture();
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    std::string Text() const;

private:
    testsupport::TempDir m_temp;
    std::filesystem::path m_file;
};

} // namespace runnertest
