#include "App/CQuadrixApp.h"

#include "App/CommandLineParser.h"
#include "App/ConsoleRunner.h"
#include "App/LoadSettings.h"
#include "App/ParseChipConfigInfo.h"
#include "App/SetupPaths.h"
#include "App/Update/InstallerScript.h"
#include "Common/FileIO/FileHelpers.h"
#include "Common/FileIO/PathText.h"
#include "Common/Log/GetAppLogger.h"
#include "Common/Log/ZoLogSupport.h"
#include "Common/Strings/StringFormat.h"
#include "Platform/Descendants.h"
#include "Platform/RuntimeDirectory.h"
#include "Platform/StopSource.h"
#include "Platform/TopLevelWindows.h"
#include "Settings/ProgramHelpers.h"
#include "Settings/QuadrixConstants.h"
#include "Settings/RunOutcome.h"
#include "Settings/sGlobalSetting.h"
#include "Sim/DeviceBus.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

CQuadrixApp theApp;

namespace {

constexpr int kWriterModeCount = 4;
constexpr int kCloseWaitSteps = 10;
constexpr unsigned kCloseWaitMs = 100;
// A window closing stops its pages' workers first, which may be in the middle of a run.
constexpr std::chrono::milliseconds kCloseAnswerWait{60000};
constexpr std::chrono::milliseconds kRaiseWait{5000};
// How long the program's end may spend on descendants that are slow to die.
constexpr int kDescendantsEndMs = 1000;
// How long a window run may take to close on a signal before the program ends without it.
constexpr std::chrono::milliseconds kWindowStopGrace{3000};

bool TitleShown(pid_t process, std::string_view titleText) {
    for (const platform::TopLevelWindow& window : platform::EnumerateTopLevelWindows(process)) {
        if (window.title.find(titleText) != std::string::npos) {
            return true;
        }
    }
    return false;
}

} // namespace

bool CQuadrixApp::IsConsoleRun() const {
    return g_GlobalSetting.CommandParam.Console == 1;
}

int CQuadrixApp::Run(std::span<const std::string> argv) {
    // One stop for the whole process, window or console, from its first moment: a signal is a
    // stop request, and every process the program starts stays its descendant.
    m_stopSignals.emplace();
    if (!platform::AdoptOrphans()) {
        GetAppLogger()->LogAt("CQuadrixApp::Run, cannot adopt orphaned descendants: %s", 1, __FILE__, __LINE__,
                              std::strerror(errno));
    }
    if (argv.size() <= 1) {
        WatchWindowStop();
    }
    const int result = InitInstance(argv);
    EndWindowStopWatch();
    const bool console = IsConsoleRun();
    // No tool, nor anything a tool started, outlives the program; what is started to live beside
    // it (the update script below) runs in a session that is spared.
    if (const int ended = platform::EndDescendants(kDescendantsEndMs); ended > 0) {
        GetAppLogger()->LogAt("CQuadrixApp::Run, %d process(es) the program started were still running and were "
                              "ended", 2, __FILE__, __LINE__, ended);
    }
    ExitInstance();
    if (console) {
        // Output a script asked for in a file and did not get fails the run; so does anything
        // the run's record holds against it (an "Error: " line, a stop, an operation that never
        // said what it did).
        return result == 1 && g_GlobalSetting.CommandParam.LogFileError == 0 && RunOutcome::ConsoleRun().Succeeded()
                   ? 0
                   : 1;
    }
    return m_windowExitStatus;
}

void CQuadrixApp::WatchWindowStop() {
    m_windowStopWatch.emplace([this] {
        if (platform::StopSource::Process().Cause() != platform::StopCause::Signal) {
            return;
        }
        // The window side has a stop of its own: the main window closes itself when it hears the
        // signal there. What is shown before it opens (a box the settings or the chip list raised)
        // does not close, and must not keep the program alive.
        if (m_windowHost != nullptr) {
            m_windowHost->StopBySignal(platform::StopSource::Process().Signal());
        }
        std::unique_lock<std::mutex> lock(m_windowEndLock);
        if (m_windowEndWake.wait_for(lock, kWindowStopGrace, [this] { return m_bWindowEnded; })) {
            return;
        }
        std::fprintf(stderr, "%sThe window was closed by %s; it did not close by itself.\n", kConsoleError,
                     platform::StopSource::Process().Describe().c_str());
        platform::EndDescendants(kDescendantsEndMs);
        ::_exit(1);
    });
}

void CQuadrixApp::EndWindowStopWatch() {
    {
        std::lock_guard<std::mutex> lock(m_windowEndLock);
        m_bWindowEnded = true;
    }
    m_windowEndWake.notify_all();
    m_windowStopWatch.reset();
}

int CQuadrixApp::InitInstance(std::span<const std::string> argv) {
    sGlobalSetting& setting = g_GlobalSetting;
    if (AsksForVersion(argv)) {
        setting.CommandParam.Console = 1;
        std::printf("%s\n", VersionText().c_str());
        return std::fflush(stdout) == 0 ? 1 : 0;
    }
    if (argv.size() > 1) {
        // A console run: boxes become printed lines from the first message on.
        setting.CommandParam.Console = 1;
        RunOutcome::ConsoleRun().Begin();
        m_promptScope = std::make_unique<platform::ScopedPrompt>(m_consolePrompt);
    } else if (m_windowHost != nullptr) {
        std::string error;
        if (!m_windowHost->Open(&error)) {
            std::fprintf(stderr, "%s%s\n", kConsoleError, error.c_str());
            return 0;
        }
    }

    SetupPaths();

    if (!LoadSettings()) {
        MessageBoxA(nullptr, "Loading setting fail, please contact software engineer.",
                    setting.ExeTitle.c_str(), MB_OK | MB_ICONERROR);
        // The system's text names no file; an installed program that lacks it must say where it looked.
        if (const std::string refusal = SettingsFileRefusal(setting.SettingIniPath); !refusal.empty()) {
            ConsolePrint(kConsoleError + refusal + kConsoleLineEnd);
        } else {
            ConsolePrint(FormatString(FileExists(setting.SettingIniPath.c_str()) != 0
                                          ? "%sThe settings file \"%s\" could not be read.%s"
                                          : "%sNo settings file at \"%s\".%s",
                                      kConsoleError, setting.SettingIniPath.c_str(), kConsoleLineEnd));
        }
        return 0;
    }

    {
        const int uiType = (setting.Mode >= 0 && setting.Mode < kWriterModeCount) ? setting.Mode : 0;
        ParseChipConfigInfo parser(uiType);
        if (!parser.Parse()) {
            MessageBoxA(nullptr, "Chip Parser Failed!!!", setting.ExeTitle.c_str(), MB_OK);
            // The system's text says nothing of why; the line after it does.
            if (!parser.Failure().empty()) {
                ConsolePrint(kConsoleWarning + parser.Failure() + kConsoleLineEnd);
            }
        }
    }

    C_ZoMultiLogger* logger = GetAppLogger();
    logger->LogAt("%s V%s", 5, __FILE__, __LINE__, setting.ExeTitle.c_str(), setting.Version.c_str());
    logger->LogAt("%s", 5, __FILE__, __LINE__, "CQuadrixApp::InitInstance");
    // When another user holds our usual run-time folder, the locks live elsewhere: say why.
    std::string runtimeNote;
    std::string runtimeError;
    if (platform::RuntimeDirectory::Prepare(&runtimeError, &runtimeNote).empty()) {
        // Every named lock lives there: without it each box would only report itself busy, with
        // no word of the folder that was refused nor why.
        logger->LogAt("CQuadrixApp::InitInstance, %s", 1, __FILE__, __LINE__, runtimeError.c_str());
        if (IsConsoleRun()) {
            ConsolePrintLine(kConsoleError, runtimeError);
        } else {
            MessageBoxA(nullptr, runtimeError.c_str(), setting.ExeTitle.c_str(), MB_OK | MB_ICONERROR);
        }
        return 0;
    }
    if (!runtimeNote.empty()) {
        logger->LogAt("CQuadrixApp::InitInstance, %s", 2, __FILE__, __LINE__, runtimeNote.c_str());
    }

    char mutexName[64];
    std::snprintf(mutexName, sizeof mutexName, "UI_Flashpress_Mode_%d", static_cast<int>(setting.Mode));
    m_instanceLock.emplace(mutexName);
    const bool first = m_instanceLock->GetStatus() == platform::SingleInstanceLock::Status::First;
    logger->LogAt("%s:CreateMutex Result:%d", 5, __FILE__, __LINE__, "CQuadrixApp::CheckSingleInstance",
                  first ? 1 : 0);
    if (!first) {
        const std::string reason = m_instanceLock->AlreadyExists()
                                       ? std::string("the name is held by another instance")
                                       : m_instanceLock->Error();
        logger->LogAt("CreateMutex Fail:%s", 1, __FILE__, __LINE__, reason.c_str());
        if (!CheckPrevInstance(pathtext::FileName(setting.ExePath), setting.ExeTitle)) {
            // Only an instance that holds its claim (or shares it) ends here; a lock that could
            // not be made at all never keeps the program from running.
            if (m_instanceLock->AlreadyExists()) {
                return 0;
            }
        }
    }

    if (ParseCommandLine(argv) == 0) {
        return 0;
    }

    if (IsConsoleRun()) {
        // Another user's link or file where ZoLog.ini puts the log: the logger refused it with an
        // "Error: " line, and a run with an error must not pass; no box has been touched yet.
        if (!zolog::RefusedLogFile().empty()) {
            return 0;
        }
        const std::string simulation = sim::SimulationWarning();
        if (!simulation.empty()) {
            ConsolePrint(std::string(kConsoleWarning) + simulation + kConsoleLineEnd);
        }
        if (const std::string refusal = sim::SimulationRefusal(); !refusal.empty()) {
            ConsolePrint(std::string(kConsoleError) + refusal + kConsoleLineEnd);
        }
        RunOutcome& outcome = RunOutcome::ConsoleRun();
        const int result = RunConsole();
        const platform::StopSource& stop = platform::StopSource::Process();
        if (stop.Requested() && !outcome.Sealed()) {
            // Whatever the road made of it, a stop that came before the run sealed its success
            // fails the run, and says so; an outside stop in the system's own words too, wherever
            // the run heard it.
            if (stop.Cause() == platform::StopCause::OutsideFlag &&
                outcome.Shortfall().find(kStopRequestText) == std::string::npos) {
                ConsolePrintLine(kConsoleError, kStopRequestText);
            }
            ConsolePrint(FormatString("%s The run was stopped by %s before it finished. %s", kConsoleError,
                                      stop.Describe().c_str(), kConsoleLineEnd));
        } else if (stop.Requested()) {
            logger->LogAt("CQuadrixApp::InitInstance, %s came after the run had finished", 3, __FILE__, __LINE__,
                          stop.Describe().c_str());
        }
        if (result == 1 && !outcome.Succeeded() && !outcome.Failed()) {
            // A road that claims success must have said what each asked operation did.
            ConsolePrint(FormatString("%s%s.%s", kConsoleError, outcome.Shortfall().c_str(), kConsoleLineEnd));
        } else if (result != 1 && !outcome.Failed()) {
            // A script reads the "Error: " line beside exit status 1: a road that failed without
            // one still says that it failed.
            ConsolePrintLine(kConsoleError, "The operation did not succeed (the lines above say how far it came).");
        }
        return result;
    }
    return InitializeMainDialog();
}

bool CQuadrixApp::CheckPrevInstance(std::string_view moduleFileName, std::string_view titleText) {
    C_ZoMultiLogger* logger = GetAppLogger();
    std::vector<pid_t> processes;
    if (!platform::FindProcessesByFileName(moduleFileName, processes)) {
        logger->LogAt("EnumProcesses Fail:%s", 1, __FILE__, __LINE__, "the process table cannot be read");
        return false;
    }
    const pid_t self = ::getpid();
    const std::string title(titleText);
    for (const pid_t process : processes) {
        if (process == self) {
            continue;
        }
        logger->LogAt("%s:GetProcessID:%d", 5, __FILE__, __LINE__, "CQuadrixApp::CheckPrevInstance",
                      static_cast<int>(process));
        for (const platform::TopLevelWindow& window : platform::EnumerateTopLevelWindows(process)) {
            if (window.title.find(titleText) == std::string::npos) {
                continue;
            }
            if (IsConsoleRun()) {
                char line[1024];
                std::snprintf(line, sizeof line,
                              "%s Previous instance of %s is found with its window open (process %d); close "
                              "it before a console run. %s",
                              kConsoleError, title.c_str(), static_cast<int>(process), kConsoleLineEnd);
                ConsolePrint(line);
                return false;
            }
            char question[1024];
            std::snprintf(
                question, sizeof question,
                "Previous instance of %s is found.\nClose the previous instance ?\n\n'Yes' to close the "
                "previous instance.\n'No' to activate and keep using the previous instance.",
                title.c_str());
            if (MessageBoxA(nullptr, question, title.c_str(), MB_YESNO) != IDYES) {
                std::string error;
                if (platform::SendWindowRequest(window, platform::WindowRequest::Raise, kRaiseWait, &error) !=
                    platform::WindowRequestResult::Answered) {
                    logger->LogAt("%s:cannot raise the window of process %d: %s", 1, __FILE__, __LINE__,
                                  "CQuadrixApp::CheckPrevInstance", static_cast<int>(process), error.c_str());
                }
                return false;
            }
            // Answered once the window handled it as its own close (its pages stopped), or when
            // its process ended; a window that ignores it is waited for below.
            std::string error;
            if (platform::SendWindowRequest(window, platform::WindowRequest::Close, kCloseAnswerWait,
                                            &error) == platform::WindowRequestResult::Failed) {
                logger->LogAt("%s:cannot close the window of process %d: %s", 1, __FILE__, __LINE__,
                              "CQuadrixApp::CheckPrevInstance", static_cast<int>(process), error.c_str());
            }
            logger->LogAt("%s:SendMessage [WM_CLOSE] to handle", 5, __FILE__, __LINE__,
                          "CQuadrixApp::CheckPrevInstance");
            bool closed = false;
            for (int step = 0; step < kCloseWaitSteps && !closed; ++step) {
                closed = !TitleShown(process, titleText);
                if (closed) {
                    logger->LogAt("%s:Wait the Handle close:%s", 5, __FILE__, __LINE__,
                                  "CQuadrixApp::CheckPrevInstance", title.c_str());
                } else {
                    // Another process's window: a real wait, also in a simulated run.
                    std::this_thread::sleep_for(std::chrono::milliseconds(kCloseWaitMs));
                }
            }
            if (!closed) {
                logger->LogAt("%s:Wait the Handle close timeout.", 1, __FILE__, __LINE__,
                              "CQuadrixApp::CheckPrevInstance");
            }
        }
    }
    return true;
}

int CQuadrixApp::InitializeMainDialog() {
    GetAppLogger()->LogAt("%s", 5, __FILE__, __LINE__, "CQuadrixApp::InitializeMainDialog");
    const sGlobalSetting& setting = g_GlobalSetting;
    m_windowExitStatus = 1;
    if (m_windowHost == nullptr) {
        std::fprintf(
            stderr,
            "%sThis build of %s has no main window; start it with console options (/Help lists them).\n",
            kConsoleError, setting.ExeTitle.c_str());
        return 0;
    }
    if (setting.UIStyle > 4 || setting.UIStyle < 0) {
        std::fprintf(stderr, "%sUIStyle %d of the settings has no main window.\n", kConsoleError,
                     static_cast<int>(setting.UIStyle));
        return 0;
    }
    if (m_windowHost->RunMainDialog()) {
        m_windowExitStatus = 0;
    }
    const platform::StopSource& stop = platform::StopSource::Process();
    if (stop.Cause() == platform::StopCause::Signal) {
        // Closed by a signal rather than by its user: whoever sent it learns that the window's
        // work was cut short.
        std::fprintf(stderr, "%sThe window was closed by %s; a run it had going was stopped.\n", kConsoleError,
                     stop.Describe().c_str());
        m_windowExitStatus = 1;
    }
    GetAppLogger()->LogAt("%s, end", 5, __FILE__, __LINE__, "CQuadrixApp::InitializeMainDialog");
    return 0;
}

int CQuadrixApp::ExitInstance() {
    if (!PendingRunFile.empty()) {
        struct stat status {};
        if (::stat(PendingRunFile.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
            // Left running in a session of its own: it outlives the program (it may replace its files).
            StartInstallerScript(PendingRunFile);
        }
    }
    sCommandParam& param = g_GlobalSetting.CommandParam;
    if (param.LogToFile == 1 || param.LogFile) {
        param.LogToFile = 0;
        // The last lines may only reach the disk here: a failed close lost them.
        std::FILE* file = param.LogFile.release();
        if (file != nullptr && std::fclose(file) != 0 && param.LogFileError == 0) {
            ReportLogFileError(param, errno);
        }
    }
    m_promptScope.reset();
    return 0;
}
