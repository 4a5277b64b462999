// What the two console-tool pages of writer mode 1 share: the frame with its worker resting on
// the device check (command 1, every 2000 ms) and taking the runs Start hands it (command 2), the
// report sink the tool runners write to, the option boxes, and the two locks. The page's lock
// (named) is held while a tool runs; the control lock guards what the check found between the
// worker and the window thread, and the check holds it only to store its findings, never while a
// tool runs (the window waits on it without a limit).
#pragma once

#include "Dialogs/CMyDialog.h"
#include "Links/I_ConsolePellockMsgHandler.h"
#include "Platform/WinTypes.h"
#include "Writers/CToolPageReports.h"
#include "Writers/CToolPageWorker.h"
#include "Writers/CWriterPageFrame.h"
#include "Writers/sToolPageShown.h"
#include "Writers/sToolRunOptions.h"

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

class CToolWriterPage : public CMyDialog {
public:
    // The command field.
    static constexpr int kCommandCheck = 1;
    static constexpr int kCommandProgram = 2;
    static constexpr DWORD kCheckPauseMs = 2000;

    // ---- Page operations ----
    // Stops the worker; a tool it runs is killed.
    void StopAll() override;

    // ---- Tool reports ----
    // What the page's runners report to (on the thread that runs the tool).
    I_ConsolePellockMsgHandler& Reports() { return m_reports; }

    // ---- Worker (and the console runner) ----
    // The check, then the check interval (the page's own wait); a run with the options Start
    // handed over (those the boxes show when none were).
    void RunCommand(int command);
    // Which tool finds its box, under the page's lock (2000 ms); the findings are stored under the
    // control lock (2000 ms). Printed in a console run; code 3 posted otherwise. 1 with a dongle
    // (or adapter) and a board.
    virtual int CheckDevice() = 0;

    // ---- Window ----
    // Start: with what the run needs found, the options go to the settings and the run to the
    // worker; else "Please check device and board exists.". False when no run was handed over.
    bool OnStart();
    // The user ticked or cleared an option box (1033 Download, 1034 Verify, 1044 Erase, and on the
    // OTP tools' page 1102 Lock, 1103 Blank Check).
    void SetOptionChecked(int controlId, bool checked);
    const sToolPageShown& Shown() const { return m_shown; }
    // Called on the window thread after each page message, once the page has handled it.
    void SetViewListener(std::function<void(WPARAM code)> listener) { m_viewListener = std::move(listener); }
    // The options as the boxes stand, with the first file row.
    sToolRunOptions CurrentOptions() const;

    CWriterPageFrame& Frame() { return m_frame; }

protected:
    // `mutexName` the page's lock, `pageName` its class in the log; `otpOptions`: the page has the
    // Lock and Blank Check boxes.
    CToolWriterPage(std::string_view mutexName, const std::string& pageName, bool otpOptions);
    // InitializeDialog: the worker starts in writer mode 1.
    void StartWorker() { m_worker.Start(); }
    // Each page's destructor calls FinishWorker before its tool runners go.
    void FinishWorker() { m_worker.Finish(); }
    std::function<bool()> StopCheck() const { return m_worker.StopCheck(); }

    // What a check found, for its console lines.
    struct sFound {
        bool Dongle = false;
        bool Board = false;
    };
    // The check's frame: `find` runs the tools under the page's lock, `store` keeps what they found
    // under the control lock.
    int CheckUnderLocks(const std::function<sFound()>& find, const std::function<void()>& store);
    // A run's frame: under the page's lock (a held lock refuses it), the controls off and the
    // status emptied first.
    int RunUnderPageLock(const std::function<int()>& run);

    // Under the control lock: whether the device found lets Start hand a run over.
    virtual bool CanStart() const = 0;
    virtual void RunProgram(const sToolRunOptions& options) = 0;
    // Code 3: the labels from what the check found.
    virtual LRESULT OnDeviceCode() = 0;
    // The frame enabled or disabled the controls.
    virtual void OnControlsChanged() = 0;
    // Download was ticked or cleared.
    virtual void OnDownloadChanged() {}

    CWriterPageFrame m_frame;
    CToolPageReports m_reports;
    mutable std::timed_mutex m_controlLock;
    // Window thread.
    sToolPageShown m_shown;

private:
    void OnFrameCode(WPARAM code);

    CToolPageWorker m_worker;
    const std::string m_pageName;
    const bool m_otpOptions;
    std::function<void(WPARAM)> m_viewListener;
};
