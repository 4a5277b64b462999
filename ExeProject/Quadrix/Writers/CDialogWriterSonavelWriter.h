// The writer page of the programming adapter of writer mode 1, driven through its outside console
// tool (ZoLink.exe): the page checks for the adapter and the chip behind it, erases, writes and
// verifies the chip's APROM from the first file row, and shows what the tool reports.
//
// The worker rests on the device check (command 1, every 2000 ms); Start hands a run (command 2)
// with the options and file over to it. The control lock guards what the check found between the
// worker and the window thread; the check holds it only to store its findings, never while the
// tool runs.
#pragma once

#include "Dialogs/CMyDialog.h"
#include "Links/CSonavelWriterCmd.h"
#include "Links/I_ConsolePellockMsgHandler.h"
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

class CDialogWriterSonavelWriter : public CMyDialog {
public:
    static constexpr int kCommandCheck = 1;
    static constexpr int kCommandProgram = 2;
    static constexpr DWORD kCheckPauseMs = 2000;
    static constexpr DWORD kStepPauseMs = 1000;

    // The tool beside the program.
    CDialogWriterSonavelWriter();
    // The tool beside another module folder.
    explicit CDialogWriterSonavelWriter(const std::string& moduleFolder);
    ~CDialogWriterSonavelWriter() override;

    // ---- Page operations ----
    // The worker starts in writer mode 1.
    void InitializeDialog() override;
    // Stops the worker; a tool it runs is killed.
    void StopAll() override;

    // ---- Tool reports ----
    // What the page's runners report to (on the thread that runs the tool).
    I_ConsolePellockMsgHandler& Reports() { return m_reports; }

    // ---- Worker (and the console runner) ----
    void RunCommand(int command);
    // 1 when the tool lists an adapter and finds a chip behind it. Under the page's lock
    // (2000 ms); the findings are stored under the control lock (2000 ms). Printed in a console
    // run; code 3 posted otherwise.
    int CheckDevice();
    // Erase, write and verify as the options say, each only after the one before went well;
    // under the page's lock. 1 or 0.
    int RunAdapter(const sToolRunOptions& options);

    // ---- Window ----
    // Start: with the adapter and a chip found, the options go to the settings and the run to
    // the worker; else "Please check device and board exists.". False when no run was handed over.
    bool OnStart();
    // The user ticked or cleared an option box (1033 Download, 1034 Verify, 1044 Erase).
    void SetOptionChecked(int controlId, bool checked);
    const sToolPageShown& Shown() const { return m_shown; }
    void SetViewListener(std::function<void(WPARAM code)> listener) { m_viewListener = std::move(listener); }
    sToolRunOptions CurrentOptions() const;

    struct sDeviceState {
        bool AdapterFound = false;
        bool BoardFound = false;
        std::string ChipName;
    };
    sDeviceState DeviceState() const;

    CWriterPageFrame& Frame() { return m_frame; }
    CSonavelWriterCmd& Tool() { return m_tool; }

private:
    LRESULT OnDeviceCode();
    void OnFrameCode(WPARAM code);
    // One step of the run: the tool with the command kind and line, then busy off and the pause.
    bool RunStep(int kind, const std::string& line, bool (CSonavelWriterCmd::*done)() const);

    CWriterPageFrame m_frame;
    CToolPageReports m_reports;
    CToolPageWorker m_worker;
    CSonavelWriterCmd m_tool;

    mutable std::timed_mutex m_controlLock;
    sDeviceState m_device;

    // Window thread.
    sToolPageShown m_shown;
    std::function<void(WPARAM)> m_viewListener;
};
