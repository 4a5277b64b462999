// What every writer page repeats, written once: the command field its window writes and its worker
// takes, the worker that polls it, the page's named lock around every device run, the WM_USER+4
// messages with their codes, the status and progress reports (printed lines in a console run),
// and the search for a newer box firmware shipped beside the program with the question that
// offers it.
//
// A page holds one frame. The worker thread does all device work and reports through the page
// record (sGangPage), whose texts travel as copies with the messages; the window thread handles
// the messages (OnPageMessage) into what the window shows (sWriterPageShown) and only writes the
// command field. In a console run nothing is posted: the page runs its operation on the calling
// thread and the reports are printed.
#pragma once

#include "Links/CManageThread.h"
#include "Links/sGangPage.h"
#include "Platform/MessageTarget.h"
#include "Platform/NamedMutex.h"
#include "Platform/WinTypes.h"
#include "Settings/RunOutcome.h"
#include "Writers/sWriterPageShown.h"

#include <any>
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>

class CQuadrixGangCmd;

class CWriterPageFrame {
public:
    // The command field.
    static constexpr int kCommandIdle = 0;
    static constexpr int kCommandProgram = 1;
    static constexpr int kCommandCheck = 2;
    static constexpr int kCommandUpdate = 3;
    static constexpr int kCommandUpload = 4;

    // wParam codes of WM_USER+4.
    static constexpr WPARAM kCodeFirmwareOffer = 0;
    static constexpr WPARAM kCodeProgress = sGangPage::kCodeProgress;
    static constexpr WPARAM kCodeStatus = sGangPage::kCodeStatus;
    static constexpr WPARAM kCodeDeviceInfo = sGangPage::kCodeDeviceInfo;
    static constexpr WPARAM kCodeControls = sGangPage::kCodeControls;
    static constexpr WPARAM kCodeCrcReport = 5;
    static constexpr WPARAM kCodeLockQuestion = 6;
    static constexpr WPARAM kCodeOptionRow = 7;
    // To the parent (the main dialog) on code 4, wParam the enable flag.
    static constexpr UINT kParentControlsMessage = WM_USER + 3;
    // To the page's own window: a question from the worker (lParam the style, payload the caption,
    // a zero byte and the text); the answer is the result.
    static constexpr UINT kQuestionMessage = WM_USER + 9;

    static constexpr DWORD kWorkerStackSize = 0x8000000;
    static constexpr DWORD kIdleSleepMs = 100;
    static constexpr DWORD kStepPauseMs = 200;
    // Six bytes that follow the four version bytes inside a box firmware file.
    static constexpr BYTE kFirmwareMarker[6] = {0x59, 0x16, 0x88, 0xA6, 0xE9, 0x77};

    // The page's own message target is made on the calling thread, which becomes the page's window
    // thread; the page record reports to it. The lock is named, not taken.
    explicit CWriterPageFrame(std::string_view mutexName);
    // Stops the worker.
    ~CWriterPageFrame();
    CWriterPageFrame(const CWriterPageFrame&) = delete;
    CWriterPageFrame& operator=(const CWriterPageFrame&) = delete;

    // ---- Command field and worker ----
    // What the worker runs for a command other than 0 (set before the worker starts).
    void SetCommandHandler(std::function<void(int command)> handler) {
        m_commandHandler = std::move(handler);
    }
    // What a taken command leaves in the field: 0 (idle) unless the page rests on a command of its
    // own, as the pages that check their device between runs do (set before the worker starts).
    void SetRestingCommand(int command) { m_restingCommand.store(command); }
    int GetRestingCommand() const { return m_restingCommand.load(); }
    // The commands that are runs of the page (by default program, firmware update and upload):
    // a Start is refused while one of them is pending or running, and each takes the data the
    // window handed over with it (set before the worker starts).
    void SetRunCommands(std::initializer_list<int> commands);
    bool IsRunCommand(int command) const;
    // A request for the worker; one made while a step runs is taken by the next step.
    void SetCommand(int command) { m_command.store(command); }
    int GetCommand() const { return m_command.load(); }
    // The request, leaving the resting command in its place in one exchange, so a request written
    // meanwhile is never lost; 0 stays 0 (nothing is taken from an idle page).
    int TakeCommand();
    // One turn of the worker: idle sleeps 100 ms, any other command is taken and run.
    void WorkerStep();
    // A run for the worker with what the window prepared for it, which from now on belongs to
    // the run (RunData); refused (false, nothing changed) while another run is pending or running.
    bool RequestRun(int command, std::any data = {});
    // Whether a run is waiting in the command field or the worker runs one.
    bool IsRunPendingOrRunning() const;
    // The data handed over with the run the worker runs now (worker thread, inside the handler).
    std::any& RunData() { return m_runData; }
    bool StartWorker();
    // Waits for the worker to end while the calling thread keeps handling what it sends; a run it
    // is in ends at its next step boundary.
    bool StopWorker();
    bool IsWorkerRunning() { return m_worker.IsRunning() == 1; }
    // InitializeDialog of a gang page: no device lines yet; the worker runs only when the program
    // is in the page's writer mode.
    void InitializeGangPage(int writerMode);
    // StopAll of a page: the worker stops, logged under the page's class name on entry and exit.
    void StopAll(std::string_view pageName);
    // The page's destructor: the worker stops before the page's members go.
    void EndWorker(std::string_view pageName);

    // ---- Page record, lock, windows ----
    sGangPage& Page() { return m_page; }
    platform::NamedMutex& Mutex() { return m_mutex; }
    // The page's window (its own message target).
    HWND Window() { return &m_window; }
    platform::ThreadMessageTarget& WindowTarget() { return m_window; }
    // The main dialog, told of every enable and disable (WM_USER+3).
    void SetParent(HWND parent) { m_hParent = parent; }
    HWND Parent() const { return m_hParent; }

    // ---- Device runs (worker thread, or the calling thread of a console run) ----
    // Under the page's lock (2000 ms): green status, controls off, an empty status, the
    // operation, then green or red by its result and the controls on again. The operation
    // returns 1 or 0 and is the result; a lock held elsewhere gives 0 with
    // "Already other process access".
    int RunDevice(const std::function<int()>& operation);
    // The end of one step of a device run: busy off, its text as the status (information when
    // `ok`, else error; a success without a text empties the status and prints nothing), and when
    // it went well the pause before the next step. That is a step boundary: a stop asked for
    // meanwhile ends the run there with the stop line. A step the stop cut short (failed without
    // a text of its own) ends with the stop line too. Returns whether the run goes on.
    bool FinishStep(bool ok, std::string_view text);
    // One step with a fresh text, ended through FinishStep.
    bool Step(const std::function<bool(std::string&)>& step);
    // The last line of a run that did all its steps, "All Process Success!!!", unless a stop was
    // asked for before it or the run's record holds something against it (a failure, or an asked
    // operation that never said what it did: then that is the error line).
    bool FinishRun();
    // A device run (RunDevice) of `steps` on `box`, logged under `method` with its result: the box
    // opened first (its failure text and, when no box is there at all, the no-box line end the
    // run), closed after. 1 or 0.
    int RunOnBox(const char* method, CQuadrixGangCmd& box, const std::function<bool()>& steps);
    // The same with the run judged first: under the lock, before the box is opened, `judge` loads
    // and checks everything the run needs (its failure text, as an error, ends the run with the
    // box untouched); a stop asked for before the box's first chip-changing command ends the run
    // with the stop line and nothing changed.
    int RunOnBox(const char* method, CQuadrixGangCmd& box, const std::function<bool(std::string&)>& judge,
                 const std::function<bool()>& steps);
    // The record of the run in hand: the console run's in a console run, else the page's own,
    // begun anew by each device run. Every failed step marks it; the success line and the green
    // status come from it alone.
    RunOutcome& Outcome();
    // A run's result as its record judges it: whether an operation that ended well (`ran`)
    // passes. Its colour, lamp and exit status come from this alone.
    bool Verdict(bool ran);
    // Whether the run in hand was asked to stop: a stop signal, or the worker being stopped (the
    // window closing).
    bool StopRequested() const;
    // The refusal of a run whose lock is held elsewhere.
    void RefuseBusy();

    // Status and progress, as the page record reports them (printed lines in a console run).
    void ReportStatus(std::string_view text, BOOL information) { m_page.ReportStatus(text, information); }
    void ReportProgress(int percent) { m_page.ReportProgress(percent); }
    // Posts a page message with a copy of `payload`; nothing in a console run.
    void PostCode(WPARAM code, LPARAM lParam, std::string payload = {});
    // Sends a page message and waits until the window has handled it; 0 in a console run.
    LRESULT SendCode(WPARAM code, LPARAM lParam);
    // A question asked on the window thread (the prompt in front of the page's window) from any
    // thread, the answer as result; a console run asks the prompt directly. A window gone
    // answers as the console would.
    int Ask(std::string_view text, std::string_view caption, UINT style);

    // ---- Box firmware ----
    // The version a shipped firmware file carries: the four bytes in front of the marker, the
    // first most significant. False for a missing, unreadable or unmarked file (logged).
    static bool ReadFirmwareFileVersion(std::string_view path, DWORD& version);
    // Passes a file whose version differs from the box's (the page record's); it becomes the
    // page's firmware file.
    bool CheckFirmwareFile(const std::string& path, DWORD& version);
    // The first file of the folder, in name order, whose name holds ".bin" and `nameFilter` and
    // that passes CheckFirmwareFile.
    bool SearchFirmwareFile(std::string_view folder, std::string_view nameFilter, DWORD& version);
    // Command 2 of the gang pages: skipped while a check runs or after the user declined an
    // update; under the page's lock the controls go off, `connectionCheck` runs, and on a
    // connected box a newer shipped firmware in the program's folder is offered (code 0).
    void RunFirmwareCheck(const std::function<void()>& connectionCheck, std::string_view nameFilter,
                          const char* method);
    bool IsCheckRunning() const { return m_checkRunning.load(); }
    void SetCheckRunning(bool running) { m_checkRunning.store(running); }
    bool IsCheckAllowed() const { return m_checkAllowed.load(); }

    // ---- Upload ----
    // The Upload button's request once the user chose `path` (".bin" added when it has another
    // extension): the file, the flash chosen and the range go to the page record, then command 4.
    // Refused (false, the record untouched) while a run is pending or running.
    bool RequestUpload(std::string path, bool spiFlash1, DWORD length, DWORD start);

    // ---- Window thread ----
    // Handles WM_USER+4 (codes 0-7) into what the window shows, then tells the listener.
    LRESULT OnPageMessage(const platform::Message& message);
    const sWriterPageShown& Shown() const { return m_shown; }
    // Called on the window thread after each page message, with its code.
    void SetListener(std::function<void(WPARAM code)> listener) { m_listener = std::move(listener); }
    // Reads the option check boxes into the settings (the window's; nothing without one).
    void SetOptionReader(std::function<void()> reader) { m_optionReader = std::move(reader); }
    void ReadOptions() const;
    // The page's own codes (5, 6 and any the frame does not know), with what the window shows for
    // the page to change. A page that shows its device its own way claims code 3 and, with its own
    // option row, code 7: those then go to the handler instead of the frame.
    using PageCodeHandler = std::function<LRESULT(const platform::Message&, sWriterPageShown&)>;
    void SetPageCodeHandler(PageCodeHandler handler, std::initializer_list<WPARAM> claimedCodes = {});
    // The Start button: with the last check disconnected asks for a check (command 2) and says
    // so; refused while a run is pending or running; otherwise reads the options, runs `prepare`
    // and, when it agrees, sets command 1.
    void OnStart(const std::function<bool()>& prepare);
    // The same for a page whose `prepare` fills the data the run takes (RunData) with command 1.
    void OnStart(const std::function<bool(std::any& data)>& prepare);
    // The UpdateFW button: a check when the box is connected.
    void OnUpdateFW();

private:
    void OfferFirmware(DWORD fileVersion);
    void AskFirmwareUpdate(DWORD fileVersion);
    void RefreshStatusLine();

    sGangPage m_page;
    platform::NamedMutex m_mutex;
    platform::ThreadMessageTarget m_window;
    HWND m_hParent = nullptr;
    sWriterPageShown m_shown;
    std::function<void(WPARAM)> m_listener;
    std::function<void()> m_optionReader;
    PageCodeHandler m_pageCodeHandler;
    uint32_t m_claimedCodes = 0;
    std::function<void(int)> m_commandHandler;
    std::atomic<int> m_command{kCommandIdle};
    std::atomic<int> m_restingCommand{kCommandIdle};
    // Bit n: command n is a run.
    std::atomic<uint32_t> m_runCommands{1u << kCommandProgram | 1u << kCommandUpdate | 1u << kCommandUpload};
    // Between the window's hand-over of a run and the worker's take of it: the data waiting with a
    // pending run, and whether the worker runs one.
    mutable std::mutex m_runMutex;
    std::any m_pendingData;
    bool m_bRunning = false;
    // The data of the run the worker runs now; only the worker touches it.
    std::any m_runData;
    std::atomic<bool> m_bStopping{false};
    RunOutcome m_outcome;
    std::atomic<bool> m_checkRunning{false};
    std::atomic<bool> m_checkAllowed{true};
    // Last: it stops (and waits for the worker) before anything the worker uses goes.
    CManageThread m_worker;
};
