// The application: prepares the paths and settings, loads the chip database of the writer mode,
// keeps a second instance of the same writer mode off, parses the command line and hands over to
// the console runner (any argument) or to the main window (none).
//
// Console mode is decided from the argument count before anything is loaded, so that what the
// settings and the chip database have to say reaches the console as printed lines; a console run
// never creates a window. A window run opens the display first, so the same reports are dialogs.
// The process exit status is 0 when a console operation succeeded or the window closed, and 1
// otherwise.
#pragma once

#include "App/CConsoleLinePrompt.h"
#include "App/ConsoleStopSignals.h"
#include "App/IMainWindowHost.h"
#include "Platform/Prompt.h"
#include "Platform/SingleInstanceLock.h"
#include "Platform/StopSource.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

class CQuadrixApp {
public:
    CQuadrixApp() = default;
    CQuadrixApp(const CQuadrixApp&) = delete;
    CQuadrixApp& operator=(const CQuadrixApp&) = delete;

    // InitInstance, then ExitInstance; the process exit status.
    int Run(std::span<const std::string> argv);

    // `argv` is the program's argument vector, the program name first. 0 ends the program at once
    // (also after a failed start); otherwise the console runner's result (1 success) or the main
    // window's.
    int InitInstance(std::span<const std::string> argv);
    // False when this instance is to end and leave the running one in charge. A console run never
    // asks: a running instance that shows its window makes it print an "Error: " line and end.
    bool CheckPrevInstance(std::string_view moduleFileName, std::string_view titleText);
    // The main window; 0 when it closes.
    int InitializeMainDialog();
    // Starts the pending file, if one is set and still there, and closes the console output file.
    int ExitInstance();

    // A file started when the program ends (the update batch file); empty for none.
    std::string PendingRunFile;

    // The toolkit of window runs (none in a build without it); set before Run.
    void SetWindowHost(IMainWindowHost* host) { m_windowHost = host; }

private:
    bool IsConsoleRun() const;
    // A window run heard a signal but did not end: the program ends without it after a grace.
    void WatchWindowStop();
    void EndWindowStopWatch();

    // Claimed for the writer mode and kept for the life of the process.
    std::optional<platform::SingleInstanceLock> m_instanceLock;
    CConsoleLinePrompt m_consolePrompt;
    std::unique_ptr<platform::ScopedPrompt> m_promptScope;
    // Held for the whole run, window or console: signals are stop requests.
    std::optional<ConsoleStopSignals> m_stopSignals;
    // A window run that ends before its window closed normally failed.
    int m_windowExitStatus = 1;
    IMainWindowHost* m_windowHost = nullptr;
    std::mutex m_windowEndLock;
    std::condition_variable m_windowEndWake;
    bool m_bWindowEnded = false;
    std::optional<platform::StopListener> m_windowStopWatch;
};

// The one application object.
extern CQuadrixApp theApp;
