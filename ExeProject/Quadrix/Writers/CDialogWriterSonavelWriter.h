// The writer page of the programming adapter of writer mode 1, driven through its outside console
// tool (ZoLink.exe): the page checks for the adapter and the chip behind it, erases, writes and
// verifies the chip's APROM from the first file row, and shows what the tool reports.
//
#pragma once

#include "Links/CSonavelWriterCmd.h"
#include "Platform/WinTypes.h"
#include "Writers/CToolWriterPage.h"
#include "Writers/sToolRunOptions.h"

#include <string>

class CDialogWriterSonavelWriter : public CToolWriterPage {
public:
    static constexpr DWORD kStepPauseMs = 1000;

    // The tool beside the program.
    CDialogWriterSonavelWriter();
    // The tool beside another module folder.
    explicit CDialogWriterSonavelWriter(const std::string& moduleFolder);
    ~CDialogWriterSonavelWriter() override;

    // ---- Page operations ----
    // The worker starts in writer mode 1.
    void InitializeDialog() override;

    // ---- Worker (and the console runner) ----
    // 1 when the tool lists an adapter and finds a chip behind it.
    int CheckDevice() override;
    // Erase, write and verify as the options say, each only after the one before went well;
    // under the page's lock. 1 or 0.
    int RunAdapter(const sToolRunOptions& options);

    struct sDeviceState {
        bool AdapterFound = false;
        bool BoardFound = false;
        std::string ChipName;
    };
    sDeviceState DeviceState() const;

    CSonavelWriterCmd& Tool() { return m_tool; }

private:
    bool CanStart() const override;
    void RunProgram(const sToolRunOptions& options) override { RunAdapter(options); }
    LRESULT OnDeviceCode() override;
    void OnControlsChanged() override;
    // One step of the run: the tool with the command kind and line, then busy off and the pause.
    // The run's steps, under the page's lock.
    int RunSteps(const sToolRunOptions& options);
    bool RunStep(int kind, const std::string& line, bool (CSonavelWriterCmd::*done)() const);

    CSonavelWriterCmd m_tool;
    sDeviceState m_device;
};
