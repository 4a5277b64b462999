/*
 * Runs a writer page's commands on a worker thread and turns its messages into the state the
 * window draws. A single command slot links the two sides: RequestRun fills it, WorkerStep empties
 * it, and m_runMutex keeps the slot, the run's data and the running flag consistent. Device work
 * passes through RunDevice, which holds the page's named lock and lets the run's outcome record
 * decide the result. Reports come back as messages to m_window, where OnPageMessage updates
 * m_shown before calling the listener. The firmware check adds a round trip: the worker offers a
 * file, the window asks the user, and a yes puts the update command in the slot.
 */
#include "Writers/CWriterPageFrame.h"

#include "Common/Strings/StringFormat.h"
#include "Links/CGangSourceFile.h"
#include "Links/CQuadrixGangCmd.h"
#include "Platform/ChangeGate.h"
#include "Platform/Prompt.h"
#include "Platform/Sleep.h"
#include "Settings/ProgramHelpers.h"
#include "Settings/QuadrixConstants.h"
#include "Settings/sGlobalSetting.h"
#include "Settings/sInterruptRecord.h"

#include "Common/Log/GetAppLogger.h"
#include "Platform/StopSource.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <strings.h>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr auto kLockWait = std::chrono::milliseconds(kWriterMutexWaitMs);

// The first four-byte version field of a firmware image: the search starts at offset 4.
constexpr size_t kMarkerSearchStart = 4;

} // namespace

CWriterPageFrame::CWriterPageFrame(std::string_view mutexName)
    : m_mutex(mutexName), m_window([this](const platform::Message& message) -> LRESULT {
          if (message.id == kQuestionMessage) {
              // Ask packs caption and text into one payload around a zero byte. Without that byte
              // the whole payload is the caption and the text is empty.
              const size_t split = message.payload.find('\0');
              const std::string caption = message.payload.substr(0, split);
              const std::string text =
                  split == std::string::npos ? std::string() : message.payload.substr(split + 1);
              return MessageBoxA(&m_window, text.c_str(), caption.c_str(), static_cast<UINT>(message.lParam));
          }
          return message.id == sGangPage::kPageMessage ? OnPageMessage(message) : 0;
      }) {
    // The page data keeps pointers to members of this frame, so the frame must stay at its address
    // while they are in use.
    m_page.hWnd = &m_window;
    m_page.pMutex = &m_mutex;
    m_page.dwStatusColor = sGangPage::kRed;
    m_page.nPercent = -1;
    m_page.stopRequested = [this] { return StopRequested(); };
    m_shown.StatusColor = sGangPage::kRed;
    m_worker.SetLoop(1);
    m_worker.SetStackSize(kWorkerStackSize);
    m_worker.m_BoundFunction = [this] { WorkerStep(); };
}

CWriterPageFrame::~CWriterPageFrame() {
    m_worker.Stop();
}

// Replaces the set of commands that count as runs, kept as one bit each: commands 2 and 5 give 4 +
// 32 = 36. A command that is not above idle, or is 32 or more, is dropped without a report.
void CWriterPageFrame::SetRunCommands(std::initializer_list<int> commands) {
    uint32_t bits = 0;
    for (const int command : commands) {
        if (command > kCommandIdle && command < 32) {
            bits |= 1u << command;
        }
    }
    m_runCommands.store(bits);
}

bool CWriterPageFrame::IsRunCommand(int command) const {
    // The range is tested first because shifting a 32-bit value by 32 or more is undefined; a
    // command outside it is simply no run.
    return command > kCommandIdle && command < 32 && (m_runCommands.load() >> command & 1u) != 0;
}

// Takes the command and leaves the resting one in its place in a single atomic step. With a device
// check as the resting command, a taken run is thus followed by checks again. An idle slot is left
// idle.
int CWriterPageFrame::TakeCommand() {
    int command = m_command.load();
    // A failed exchange reloads the command, so whatever the window wrote meanwhile is what is taken.
    while (command != kCommandIdle && !m_command.compare_exchange_weak(command, m_restingCommand.load())) {
    }
    return command;
}

void CWriterPageFrame::WorkerStep() {
    int command = kCommandIdle;
    {
        // Taking the command, raising the flag and moving the data happen under one lock.
        // Otherwise IsRunPendingOrRunning could look between them, find neither a pending nor a
        // running run, and let a second one in.
        std::lock_guard<std::mutex> lock(m_runMutex);
        command = TakeCommand();
        if (IsRunCommand(command)) {
            m_bRunning = true;
            m_runData = std::move(m_pendingData);
            m_pendingData.reset();
        }
    }
    if (command == kCommandIdle) {
        platform::ProgramWait(kIdleSleepMs);
        return;
    }
    if (command == m_restingCommand.load() && platform::StopSource::Process().Requested()) {
        // The program is winding down: no resting check starts a tool or asks a box again. The
        // wait takes its time, as the stopped one would not, so the window's thread is not flooded.
        std::this_thread::sleep_for(std::chrono::milliseconds(kIdleSleepMs));
        return;
    }
    if (m_commandHandler) {
        m_commandHandler(command);
    }
    // The flag falls and the data goes only after the handler has returned, so RequestRun keeps
    // refusing for as long as the run works with them.
    std::lock_guard<std::mutex> lock(m_runMutex);
    if (m_bRunning) {
        m_bRunning = false;
        m_runData.reset();
    }
}

bool CWriterPageFrame::IsRunPendingOrRunning() const {
    std::lock_guard<std::mutex> lock(m_runMutex);
    return m_bRunning || IsRunCommand(m_command.load());
}

// Accepts a run only when none is pending or running. A command that is no run, such as a waiting
// check, is overwritten by the accepted one.
bool CWriterPageFrame::RequestRun(int command, std::any data) {
    std::lock_guard<std::mutex> lock(m_runMutex);
    int current = m_command.load();
    if (m_bRunning || IsRunCommand(current)) {
        GetAppLogger()->LogAt("CWriterPageFrame::RequestRun, command %d refused: a run is pending or running",
                              3, __FILE__, __LINE__, command);
        return false;
    }
    // The data is stored under the same lock WorkerStep takes, so the worker finds the command and
    // its data together.
    m_pendingData = std::move(data);
    // The worker only ever replaces a command by the resting one, which is no run either.
    while (!m_command.compare_exchange_weak(current, command)) {
    }
    return true;
}

bool CWriterPageFrame::StartWorker() {
    return m_worker.Start() == 1;
}

// The flag goes up before Stop so that work polling StopRequested can end early, and comes down
// afterwards so that a worker started later does not see the old request.
bool CWriterPageFrame::StopWorker() {
    m_bStopping = true;
    const bool stopped = m_worker.Stop() == 1;
    m_bStopping = false;
    return stopped;
}

// Either stop is enough: the one for this page's worker or the one for the whole process. The page
// data's stopRequested callback asks here too.
bool CWriterPageFrame::StopRequested() const {
    return m_bStopping.load() || platform::StopSource::Process().Requested();
}

// The device info is cleared in any mode, but the worker starts only when the global mode is this
// page's, so a page of another mode does not reach for the device.
void CWriterPageFrame::InitializeGangPage(int writerMode) {
    m_page.ClearDeviceInfo();
    if (g_GlobalSetting.Mode == writerMode) {
        StartWorker();
    }
}

void CWriterPageFrame::StopAll(std::string_view pageName) {
    // A string_view need not end in a zero byte, which the %s of the log format requires, hence
    // the copy.
    const std::string name(pageName);
    GetAppLogger()->LogAt("%s::StopAll", 5, __FILE__, __LINE__, name.c_str());
    StopWorker();
    GetAppLogger()->LogAt("%s::StopAll, end", 5, __FILE__, __LINE__, name.c_str());
}

// Has to be called while whatever the command handler uses still exists, since the worker may be
// inside that handler.
void CWriterPageFrame::EndWorker(std::string_view pageName) {
    const std::string name(pageName);
    GetAppLogger()->LogAt("%s::~%s", 5, __FILE__, __LINE__, name.c_str(), name.c_str());
    StopWorker();
}

void CWriterPageFrame::RefuseBusy() {
    // Cleared before the status goes out, as RefreshStatusLine would otherwise append the percent
    // text to the refusal.
    m_page.bBusy = false;
    m_page.ShowStatus(kWriterMutexBusyText, sGangPage::kRed);
}

// Frame of a device run: take the page's lock or refuse, set the page up, run the operation, then
// colour the result. Returns 1 only when the operation returned 1 and the outcome record agrees. A
// refused run leaves the earlier outcome record untouched.
int CWriterPageFrame::RunDevice(const std::function<int()>& operation) {
    std::string error;
    platform::NamedMutex::ScopedLock lock(m_mutex, kLockWait, &error);
    if (!lock) {
        // A timeout is the ordinary busy case and is only shown; a lock call that failed is logged
        // as well. Both end as a busy refusal.
        if (lock.Result() == platform::WaitResult::Failed) {
            GetAppLogger()->LogAt("lock %s: %s", 1, __FILE__, __LINE__, m_mutex.Name().c_str(),
                                  error.c_str());
        }
        RefuseBusy();
        return 0;
    }
    // The run's plan is unsealed until its judgement passes, and again once it ends.
    const platform::ChangeGate::Run gateRun;
    // The console's record spans several runs, so starting it afresh here would lose a failure
    // marked by an earlier one.
    if (!sGangPage::IsConsole()) {
        m_outcome.Begin();
    }
    m_page.SetStatusColor(sGangPage::kGreen);
    m_page.EnableControls(false);
    m_page.bBusy = false;
    m_page.ClearStatus();
    // An operation that returns 1 still ends as 0, in red, when a step has marked the record
    // failed.
    const int result = Verdict(operation() == 1) ? 1 : 0;
    m_page.SetStatusColor(result == 1 ? sGangPage::kGreen : sGangPage::kRed);
    m_page.EnableControls(true);
    return result;
}

bool CWriterPageFrame::Verdict(bool ran) {
    // Green only when the run's record agrees. A window run's record is this run's alone, so it
    // must have succeeded whole; the console's spans the run's steps (a device check before the
    // programming), so a step passes while nothing marked it failed.
    return ran && (sGangPage::IsConsole() ? !Outcome().Failed() : Outcome().Succeeded());
}

RunOutcome& CWriterPageFrame::Outcome() {
    return sGangPage::IsConsole() ? RunOutcome::ConsoleRun() : m_outcome;
}

// Closes one step: records a failure, reports the text, and pauses before the next step. True
// means that the next step may begin; on false the caller should end its run.
bool CWriterPageFrame::FinishStep(bool ok, std::string_view text) {
    m_page.bBusy = false;
    if (!ok) {
        // Recorded before the reports and returns below, so Verdict turns the run down even if a
        // caller ignores the false.
        Outcome().Fail(text.empty() ? kStopRequestText : text);
    }
    // A step that failed without a text of its own during a stop is reported as stopped, instead
    // of with an empty line.
    if (!ok && text.empty() && StopRequested()) {
        m_page.ReportStatus(kStopRequestText, 0);
        return false;
    }
    if (ok && text.empty()) {
        // A step that claims nothing (a write that only went to the capture) clears the status
        // instead of leaving a progress text standing, and prints no line.
        m_page.ClearStatus();
    } else {
        m_page.ReportStatus(text, ok ? 1 : 0);
    }
    if (!ok && StopRequested()) {
        // The step failed because the stop closed the change gate on its next write: say why.
        m_page.ReportStatus(kStopRequestText, 0);
    }
    if (!ok) {
        return false;
    }
    // A stop during the pause fails the run although this step itself succeeded, because the steps
    // after it will not be carried out.
    if (!platform::ProtocolPause(kStepPauseMs) || StopRequested()) {
        Outcome().Fail(kStopRequestText);
        m_page.ReportStatus(kStopRequestText, 0);
        return false;
    }
    return true;
}

bool CWriterPageFrame::Step(const std::function<bool(std::string&)>& step) {
    std::string text;
    const bool ok = step(text);
    return FinishStep(ok, text);
}

// Last word on a run whose steps have passed. A stop is looked at first, then a record that falls
// short, and only when neither applies is success reported and the record sealed.
bool CWriterPageFrame::FinishRun() {
    m_page.bBusy = false;
    RunOutcome& outcome = Outcome();
    if (StopRequested()) {
        outcome.Fail(kStopRequestText);
        m_page.ReportStatus(kStopRequestText, 0);
        return false;
    }
    if (!outcome.Succeeded()) {
        // Read before Fail, which writes to the same record.
        const std::string shortfall = outcome.Shortfall();
        outcome.Fail(shortfall);
        m_page.ReportStatus(shortfall, 0);
        return false;
    }
    m_page.ReportStatus("All Process Success!!!", 1);
    outcome.Seal();
    return true;
}

int CWriterPageFrame::RunOnBox(const char* method, CQuadrixGangCmd& box, const std::function<bool()>& steps) {
    // The null becomes an empty function, so the run goes ahead without a judgement.
    return RunOnBox(method, box, nullptr, steps);
}

// Runs the steps on an opened box in a fixed order: judge, seal the plan, open, steps, close. The
// stop is looked at before and after opening, the last point at which giving up costs nothing.
// Each return after OpenDevice closes the box first, also when opening failed.
int CWriterPageFrame::RunOnBox(const char* method, CQuadrixGangCmd& box,
                               const std::function<bool(std::string&)>& judge, const std::function<bool()>& steps) {
    GetAppLogger()->LogAt("%s", 5, __FILE__, __LINE__, method);
    const int result = RunDevice([&] {
        // Judge, then change: a run that cannot finish is refused before the box is reached.
        if (judge) {
            std::string problem;
            if (!judge(problem)) {
                FinishStep(false, problem.empty() ? std::string("The run was refused before it began.") : problem);
                return 0;
            }
        }
        platform::ChangeGate::Process().SealCurrentRun();
        if (StopRequested()) {
            Outcome().Fail(kStopRequestText);
            m_page.ReportStatus(kStopRequestText, 0);
            return 0;
        }
        if (const int opened = box.OpenDevice(); opened != CQuadrixGangCmd::kSuccess) {
            box.CloseDevice();
            FinishStep(false, box.OpenFailText());
            box.ReportOpenFailure(opened);
            return 0;
        }
        // Nothing has changed yet: a stop that came meanwhile leaves the chip as it was.
        if (StopRequested()) {
            box.CloseDevice();
            Outcome().Fail(kStopRequestText);
            m_page.ReportStatus(kStopRequestText, 0);
            return 0;
        }
        // The result of the steps is not final: RunDevice still weighs it against the outcome
        // record.
        const bool ok = steps();
        box.CloseDevice();
        return ok ? 1 : 0;
    });
    GetAppLogger()->LogAt("%s, result %d", 5, __FILE__, __LINE__, method, result);
    return result;
}

// Asks a question from whichever thread is running. The console and the window's own thread show
// the box directly; another thread sends the question to the window and waits there for the
// answer.
int CWriterPageFrame::Ask(std::string_view text, std::string_view caption, UINT style) {
    const std::string textCopy(text);
    const std::string captionCopy(caption);
    if (sGangPage::IsConsole()) {
        return MessageBoxA(nullptr, textCopy.c_str(), captionCopy.c_str(), style);
    }
    if (std::this_thread::get_id() == m_window.OwnerThread()) {
        return MessageBoxA(Window(), textCopy.c_str(), captionCopy.c_str(), style);
    }
    platform::Message message;
    message.id = kQuestionMessage;
    message.lParam = static_cast<LPARAM>(style);
    // The zero byte is built by count, since appending the literal "\0" would add nothing. The
    // caption itself must hold no zero byte, or the split in the window handler would cut it
    // short.
    message.payload = captionCopy + std::string(1, '\0') + textCopy;
    const LRESULT answer = m_window.Send(message);
    // Zero is no button's value; it means that the question got no answer, so the cautious one for
    // this style stands in.
    return answer != 0 ? static_cast<int>(answer) : platform::CautiousAnswer(style);
}

// Queues the message without waiting for it to be handled. A console run drops it.
void CWriterPageFrame::PostCode(WPARAM code, LPARAM lParam, std::string payload) {
    if (!sGangPage::IsConsole()) {
        platform::PostMessageWithPayload(m_page.hWnd, sGangPage::kPageMessage, code, lParam,
                                         std::move(payload));
    }
}

// Unlike PostCode, this waits until the window has handled the code and returns the handler's
// result; a console run gets 0 at once.
LRESULT CWriterPageFrame::SendCode(WPARAM code, LPARAM lParam) {
    if (sGangPage::IsConsole()) {
        return 0;
    }
    return SendMessageA(m_page.hWnd, sGangPage::kPageMessage, code, lParam);
}

// Finds the firmware marker in the file and reads the version from the four bytes just before it.
// The first marker found decides, and `version` is written only on success.
bool CWriterPageFrame::ReadFirmwareFileVersion(std::string_view path, DWORD& version) {
    const std::string name = CGangSourceFile::Normal(path);
    uint64_t length = 0;
    if (!QueryFileLength(name, length)) {
        return false;
    }
    CGangSourceFile file;
    std::vector<BYTE> content(static_cast<size_t>(length));
    size_t read = 0;
    // A short read counts as a failure, so no version is taken from a partly filled buffer.
    if (!file.Open(name) || !file.Read(content.data(), content.size(), read) || read != content.size()) {
        GetAppLogger()->LogAt("%s:Read total file to buffer fail", 1, __FILE__, __LINE__, name.c_str());
        return false;
    }
    // A shorter file cannot hold four version bytes and the marker, and the search start could lie
    // beyond its end. It is treated as corrupted.
    if (content.size() >= kMarkerSearchStart + sizeof(kFirmwareMarker)) {
        const auto begin = content.begin() + kMarkerSearchStart;
        const auto found =
            std::search(begin, content.end(), std::begin(kFirmwareMarker), std::end(kFirmwareMarker));
        if (found != content.end()) {
            const auto at = found - content.begin();
            // Most significant byte first: 01 02 03 04 before the marker give 0x01020304. Starting
            // the search at offset 4 keeps at - 4 within the buffer.
            version = DWORD(content[at - 4]) << 24 | DWORD(content[at - 3]) << 16 |
                      DWORD(content[at - 2]) << 8 | content[at - 1];
            return true;
        }
    }
    GetAppLogger()->LogAt("%s:F/W file corrupted", 1, __FILE__, __LINE__, name.c_str());
    return false;
}

bool CWriterPageFrame::CheckFirmwareFile(const std::string& path, DWORD& version) {
    DWORD fileVersion = 0;
    // The test is for a different version, not a newer one, so an older file passes as well. The
    // caller's version and the page's file name change only when the file passes.
    if (!ReadFirmwareFileVersion(path, fileVersion) || fileVersion == m_page.dwFirmwareVersion) {
        return false;
    }
    version = fileVersion;
    m_page.strFirmwareFile = path;
    return true;
}

bool CWriterPageFrame::SearchFirmwareFile(std::string_view folder, std::string_view nameFilter,
                                          DWORD& version) {
    std::vector<std::string> names;
    std::error_code error;
    const std::filesystem::path base(CGangSourceFile::Normal(folder));
    // The error_code forms do not throw: a folder that cannot be opened gives an empty list, and
    // an error on the way ends the list with the names gathered so far.
    for (std::filesystem::directory_iterator it(base, error), end; !error && it != end; it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    // Directory order means nothing on Linux: the first file that passes is the first by name.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        // Both tests look anywhere in the name and mind upper and lower case. An empty filter
        // matches each name.
        if (name.find(".bin") == std::string::npos || name.find(nameFilter) == std::string::npos) {
            continue;
        }
        if (CheckFirmwareFile((base / name).string(), version)) {
            return true;
        }
    }
    return false;
}

// Checks the connection and offers a firmware file of another version if one is found.
// m_checkRunning keeps further checks out and is cleared here on the paths without an offer. Once
// an offer is made it stays set, and the answer decides what follows.
void CWriterPageFrame::RunFirmwareCheck(const std::function<void()>& connectionCheck,
                                        std::string_view nameFilter, const char* method) {
    GetAppLogger()->LogAt("%s", 5, __FILE__, __LINE__, method);
    if (m_checkRunning.load() || !m_checkAllowed.load()) {
        return;
    }
    m_checkRunning = true;
    platform::NamedMutex::ScopedLock lock(m_mutex, kLockWait);
    if (!lock) {
        RefuseBusy();
        m_checkRunning = false;
        return;
    }
    m_page.EnableControls(false);
    connectionCheck();
    if (m_page.bConnected) {
        DWORD version = 0;
        if (SearchFirmwareFile(g_GlobalSetting.ExeFolder, nameFilter, version)) {
            // In a window run this waits for the user's answer with the page's lock still held and
            // the controls still off. On a yes, the update command is already in the slot when
            // this check returns.
            OfferFirmware(version);
        } else {
            m_checkRunning = false;
        }
    } else {
        GetAppLogger()->LogAt("%s:Device is not exist", 1, __FILE__, __LINE__, method);
        m_checkRunning = false;
    }
    m_page.EnableControls(true);
}

bool CWriterPageFrame::RequestUpload(std::string path, bool spiFlash1, DWORD length, DWORD start) {
    // Only this thread requests runs: with none pending or running now, the worker reads the
    // record only after the request below.
    if (IsRunPendingOrRunning()) {
        return false;
    }
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.rfind('.');
    // A dot counts as an extension only after the last separator: "out.d/image" becomes
    // "out.d/image.bin". "dump.BIN" stays as it is, and "dump.hex" becomes "dump.hex.bin".
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    if (!hasExtension || strcasecmp(path.c_str() + dot, ".bin") != 0) {
        path += ".bin";
    }
    m_page.strUploadFile = std::move(path);
    m_page.bUploadSPIFlash1 = spiFlash1;
    m_page.bUploadSPIFlash2 = !spiFlash1;
    m_page.dwUploadLength = length;
    m_page.dwUploadStart = start;
    // Comes last, so the worker finds the upload record complete when it takes the command.
    return RequestRun(kCommandUpload);
}

void CWriterPageFrame::OfferFirmware(DWORD fileVersion) {
    // Set before the question is sent, because the answer, handled on the window thread, may clear
    // it again.
    m_page.bUpdatePending = true;
    if (sGangPage::IsConsole()) {
        // Nobody to ask: the offer lapses.
        m_page.bUpdatePending = false;
        m_checkRunning = false;
        return;
    }
    SendCode(kCodeFirmwareOffer, static_cast<LPARAM>(fileVersion));
}

// Handles the offer on the window thread. Each version byte is printed as two hex digits, so
// 0x01020304 reads 01.02.03.04.
void CWriterPageFrame::AskFirmwareUpdate(DWORD fileVersion) {
    const DWORD current = m_page.dwFirmwareVersion;
    const std::string text = FormatString(
        "Current F/W Version is %.2X.%.2X.%.2X.%.2X\nHave F/W Version is %.2X.%.2X.%.2X.%.2X\n"
        "Do you want to update F/W now ?\n",
        current >> 24 & 0xFF, current >> 16 & 0xFF, current >> 8 & 0xFF, current & 0xFF,
        fileVersion >> 24 & 0xFF, fileVersion >> 16 & 0xFF, fileVersion >> 8 & 0xFF, fileVersion & 0xFF);
    if (MessageBoxA(Window(), text.c_str(), "Firmware Update", MB_YESNO) == IDYES) {
        // Read here, on the window thread and before the command is set, so the update starts with
        // the current options. The check and pending flags stay up while the update is
        // outstanding.
        ReadOptions();
        SetCommand(kCommandUpdate);
        return;
    }
    m_checkRunning = false;
    // Any answer but yes also bars later checks, so RunFirmwareCheck returns early and the
    // question is not repeated.
    m_checkAllowed = false;
    m_page.bUpdatePending = false;
}

void CWriterPageFrame::ReadOptions() const {
    if (m_optionReader) {
        m_optionReader();
    }
}

void CWriterPageFrame::RefreshStatusLine() {
    // While busy, "Erase" with the percent text "40%" reads "Erase...40%". A progress message only
    // stores its text, which enters the line with the next status or device-info message.
    m_shown.StatusLine = m_page.bBusy ? m_shown.Status + "..." + m_shown.PercentText : m_shown.Status;
}

void CWriterPageFrame::SetPageCodeHandler(PageCodeHandler handler,
                                          std::initializer_list<WPARAM> claimedCodes) {
    m_pageCodeHandler = std::move(handler);
    m_claimedCodes = 0;
    for (const WPARAM code : claimedCodes) {
        // Only these two codes can be taken from the frame; others in the list are ignored. A new
        // call replaces the earlier claims.
        if (code == kCodeDeviceInfo || code == kCodeOptionRow) {
            m_claimedCodes |= 1u << code;
        }
    }
}

LRESULT CWriterPageFrame::OnPageMessage(const platform::Message& message) {
    // A claimed code goes to the page's handler in place of the frame's own treatment. The bound
    // of 32 keeps the shift defined. The listener is told either way, after the state has changed.
    if (message.wParam < 32 && (m_claimedCodes >> message.wParam & 1u) != 0 && m_pageCodeHandler) {
        const LRESULT claimed = m_pageCodeHandler(message, m_shown);
        if (m_listener) {
            m_listener(message.wParam);
        }
        return claimed;
    }
    LRESULT result = 0;
    switch (message.wParam) {
    case kCodeFirmwareOffer:
        AskFirmwareUpdate(static_cast<DWORD>(message.lParam));
        break;
    case kCodeProgress:
        m_shown.ProgressPos = static_cast<int>(std::clamp<LPARAM>(message.lParam, 0, 100));
        m_shown.PercentText = message.payload;
        break;
    case kCodeStatus:
        m_shown.Status = message.payload;
        m_shown.StatusColor = static_cast<DWORD>(message.lParam);
        RefreshStatusLine();
        break;
    case kCodeDeviceInfo: {
        m_shown.ProgressPos = 0;
        const std::string& lines = message.payload;
        // The payload holds up to three lines. "V1\nA\nB" has breaks at 2 and 4, giving "V1", "A"
        // and "B"; missing lines become empty.
        const size_t first = lines.find('\n');
        const size_t second = first == std::string::npos ? std::string::npos : lines.find('\n', first + 1);
        m_shown.FirmwareLine = lines.substr(0, first);
        // Without a second break the count wraps to a huge number, which substr cuts to the end of
        // the text.
        m_shown.SPIFlash1Line = first == std::string::npos ? "" : lines.substr(first + 1, second - first - 1);
        m_shown.SPIFlash2Line = second == std::string::npos ? "" : lines.substr(second + 1);
        m_shown.UpdateFWShown = g_GlobalSetting.UpdateFW == 1;
        RefreshStatusLine();
        break;
    }
    case kCodeControls:
        m_shown.ControlsEnabled = message.lParam != 0;
        SendMessageA(m_hParent, kParentControlsMessage, message.lParam != 0 ? 1 : 0, 0);
        break;
    case kCodeOptionRow:
        m_shown.OptionRowShown = message.lParam == 1;
        break;
    default:
        // Codes the frame does not know go to the page's handler without being claimed, and its
        // result is returned to the sender.
        if (m_pageCodeHandler) {
            result = m_pageCodeHandler(message, m_shown);
        }
        break;
    }
    if (m_listener) {
        m_listener(message.wParam);
    }
    return result;
}

void CWriterPageFrame::OnStart(const std::function<bool()>& prepare) {
    // The reference is used only until the inner call returns. A missing prepare counts as
    // consent.
    OnStart([&prepare](std::any&) { return !prepare || prepare(); });
}

// Start button: without a connection it orders a check, otherwise it reads the options, lets
// `prepare` fill the run's data and requests the run. A false from `prepare` ends it with no run
// and no message from here.
void CWriterPageFrame::OnStart(const std::function<bool(std::any& data)>& prepare) {
    if (!m_page.bConnected) {
        // Ordered before the message box opens, so the worker can check the device while the user
        // reads it. The run is not remembered; Start has to be pressed again.
        SetCommand(kCommandCheck);
        MessageBoxA(Window(), "Last check connect status is disconnect.\nCheck connection status again....",
                    "", MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    if (IsRunPendingOrRunning()) {
        // The options and the prepared data of the run that holds the page stay as they are.
        GetAppLogger()->LogAt("CWriterPageFrame::OnStart, refused: a run is pending or running", 3, __FILE__,
                              __LINE__);
        return;
    }
    ReadOptions();
    std::any data;
    if (!prepare || prepare(data)) {
        RequestRun(kCommandProgram, std::move(data));
    }
}

// Requests no update itself, only a new device check, and does nothing while disconnected.
void CWriterPageFrame::OnUpdateFW() {
    if (m_page.bConnected) {
        SetCommand(kCommandCheck);
    }
}
