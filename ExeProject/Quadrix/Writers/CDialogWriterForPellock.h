// The writer page of the two outside programming tools of writer mode 1: the OTP programming tool
// (Pellock.exe, with its dongle) and, when no OTP dongle or board answers, the USB programming
// tool (Traskel.exe). The page checks which tool finds its box, programs the first file row with
// it (online or offline OTP work, or the USB writer's automatic run) and shows what the tool
// reports.
//
// The worker rests on the device check (command 1, every 2000 ms); Start hands a run (command 2)
// with the options and file over to it. A second, unnamed lock (the control lock) guards what the
// check found and the writer mode between the worker and the window thread; the check holds it
// only to store its findings, never while a tool runs. The console runner calls CheckDevice
// directly, without a window.
#pragma once

#include "Dialogs/CMyDialog.h"
#include "Links/CPellockCmd.h"
#include "Links/CTraskelCmd.h"
#include "Links/I_ConsolePellockMsgHandler.h"
#include "Platform/UserProfile.h"
#include "Platform/WinTypes.h"
#include "Writers/CToolPageReports.h"
#include "Writers/CToolPageWorker.h"
#include "Writers/CWriterPageFrame.h"
#include "Writers/sToolPageShown.h"
#include "Writers/sToolRunOptions.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

class CDialogWriterForPellock : public CMyDialog {
public:
    // The command field.
    static constexpr int kCommandCheck = 1;
    static constexpr int kCommandProgram = 2;
    static constexpr DWORD kCheckPauseMs = 2000;
    static constexpr DWORD kRunPauseMs = 1000;
    // The device id the USB programming tool is tried with when the stored one finds nothing.
    static constexpr const char* kBuiltInDeviceId = "32821";

    // The tools beside the program; the device id in the user's profile.
    CDialogWriterForPellock();
    // The tools beside another module folder, and another profile.
    CDialogWriterForPellock(const std::string& moduleFolder, platform::UserProfile profile);
    ~CDialogWriterForPellock() override;

    // ---- Page operations ----
    // Empties the chip-name and firmware labels, online mode; the worker starts in writer mode 1.
    void InitializeDialog() override;
    // Stops the worker; a tool it runs is killed.
    void StopAll() override;

    // ---- Tool reports ----
    // What the page's runners report to (on the thread that runs the tool).
    I_ConsolePellockMsgHandler& Reports() { return m_reports; }

    // ---- Worker (and the console runner) ----
    void RunCommand(int command);
    // Which tool finds its box: 1 when the OTP dongle and its board, or the USB writer with a
    // chip, answered. Under the page's lock (2000 ms); the findings are stored under the control
    // lock (2000 ms). Printed in a console run; code 3 posted otherwise.
    int CheckDevice();
    // The runs of command 2, each under the page's lock; 1 or 0.
    int RunOnlineOTP(const sToolRunOptions& options);
    int RunOfflineSPI(const sToolRunOptions& options);
    int RunUSBWriter(const sToolRunOptions& options);

    // ---- Window ----
    // Start: with a box that can program, the options go to the settings and the run to the
    // worker; else "Please check device and board exists.". False when no run was handed over.
    bool OnStart();
    // 0 online, 1 offline: the mode label and the option boxes as the answering tool allows.
    void SetWriterMode(int mode);
    // The user ticked or cleared an option box (ids of the dialog: 1033, 1034, 1044, 1102, 1103).
    void SetOptionChecked(int controlId, bool checked);
    // Download clicked: the lock rule of the offline mode again.
    void OnDownloadClicked();
    const sToolPageShown& Shown() const { return m_shown; }
    // Called on the window thread after each page message, once the page has handled it.
    void SetViewListener(std::function<void(WPARAM code)> listener) { m_viewListener = std::move(listener); }
    // The options as the boxes stand, with the first file row.
    sToolRunOptions CurrentOptions() const;

    // ---- State ----
    struct sDeviceState {
        bool DongleFound = false;
        bool BoardFound = false;
        bool UsbWriter = false;
        bool Lock = false;
        std::string Firmware;
        std::string ChipName;
    };
    sDeviceState DeviceState() const;
    int GetWriterMode() const;

    CWriterPageFrame& Frame() { return m_frame; }
    CPellockCmd& Pellock() { return m_pellock; }
    CTraskelCmd& Traskel() { return m_traskel; }

private:
    LRESULT OnDeviceCode();
    void OnFrameCode(WPARAM code);
    void ApplyWriterMode(int mode);
    void ApplyLockRule();
    // The USB writer answers with this id and reports its chip.
    bool TryUsbDevice(const std::string& deviceId);
    // The end of a run: busy off, its status, the pause, the colour and the controls on.
    int FinishRun(int result, const std::string& text);
    // The run's frame: under the page's lock, the controls off first; a held lock refuses it.
    int UnderPageLock(const std::function<int()>& run);

    CWriterPageFrame m_frame;
    CToolPageReports m_reports;
    CToolPageWorker m_worker;
    CPellockCmd m_pellock;
    CTraskelCmd m_traskel;

    mutable std::timed_mutex m_controlLock;
    sDeviceState m_device;
    int m_nWriterMode = 0;

    // Window thread.
    sToolPageShown m_shown;
    std::function<void(WPARAM)> m_viewListener;
};
