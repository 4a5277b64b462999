// The writer page of the OTP gang box. The outside OTP tool first turns the object file into SPI
// programming images with their start addresses; the page then programs and verifies each image
// in the box's SPI flash. It checks the box and offers newer box firmware shipped beside the
// program, updates it, switches the box's six programming supplies by hand, and asks whether to
// lock the memory. The tool reports to the page through I_ConsolePellockMsgHandler.
//
// The worker knows commands 1 (download), 2 (firmware check) and 3 (firmware update); there is no
// upload.
#pragma once

#include "Dialogs/CMyDialog.h"
#include "Links/CPellockCmd.h"
#include "Links/CQuadrixOTPCmd.h"
#include "Links/I_ConsolePellockMsgHandler.h"
#include "Platform/WinTypes.h"
#include "Writers/CWriterPageFrame.h"

#include <array>
#include <atomic>
#include <functional>
#include <string>
#include <string_view>

class CZoIniFile;

class CDialogWriterForQuadrixOTP : public CMyDialog, public I_ConsolePellockMsgHandler {
public:
    // The rows of the supply-command list, each switching one supply on or off.
    static constexpr std::array<const char*, 12> kSupplyCommands = {
        "VA_ENABLE",   "VA_DISABLE",   "VB_ENABLE",   "VB_DISABLE",   "VPPA_ENABLE", "VPPA_DISABLE",
        "VPPB_ENABLE", "VPPB_DISABLE", "VDDA_ENABLE", "VDDA_DISABLE", "VDDB_ENABLE", "VDDB_DISABLE"};
    // Only shipped box firmware files whose name holds this are offered.
    static constexpr const char* kFirmwareNameFilter = "ZoOTP_Gang_Writer_USB";
    static constexpr const char* kConfigSection = "WRITER_CONFIG";

    CDialogWriterForQuadrixOTP();
    ~CDialogWriterForQuadrixOTP() override;
    CDialogWriterForQuadrixOTP(const CDialogWriterForQuadrixOTP&) = delete;
    CDialogWriterForQuadrixOTP& operator=(const CDialogWriterForQuadrixOTP&) = delete;

    // ---- Page operations ----
    // Set-up once the window exists: the worker starts in the writer mode that shows this page.
    void InitializeDialog() override;
    void StopAll() override;
    // Download, Verify and Enable Lock into the project file ("WRITER_CONFIG") and back.
    void SaveConfig(CZoIniFile& ini) override;
    void LoadConfig(CZoIniFile& ini) override;

    // ---- Window ----
    // Start: checks the box first when the last check found none; else the options are read and
    // command 1 set.
    void OnStart();
    void OnUpdateFW() { m_frame.OnUpdateFW(); }
    // Run: the supply command of the list text, on the box, under the page's lock; an unknown text
    // does nothing. False when nothing was sent.
    bool OnRun(std::string_view supplyCommand);
    // The Enable Lock check box (window thread); the run takes the value Start read.
    BYTE EnableLock = 0;
    // Told when the options changed without the view (loaded, or answered to the lock question).
    std::function<void()> m_optionsChanged;

    // ---- Worker ----
    void RunCommand(int command);
    // Command 1: under the page's lock, the images from the tool programmed and verified. 1 or 0.
    int DoDownloadProcess();
    // Command 2: the box check and the firmware offer.
    void CheckFirmwareProcess();

    // ---- I_ConsolePellockMsgHandler (the tool's thread, the worker) ----
    int OnMessage(const char* text) override;
    int OnStatus(int value) override;
    int OnProgress(int percent) override;
    int OnResult(int value) override;
    int GetStatusValue() const { return m_nStatus.load(); }
    int GetResultValue() const { return m_nResult.load(); }

    CWriterPageFrame& Frame() { return m_frame; }
    CQuadrixOTPCmd& OTPCmd() { return m_OTPCmd; }
    CPellockCmd& Pellock() { return m_Pellock; }

private:
    // The judge step: the tool's images made, all there and not empty; false with the refusal.
    bool JudgeRun(std::vector<CPellockCmd::SpiImage>& images, std::string& text);
    bool DownloadSteps(const std::vector<CPellockCmd::SpiImage>& images);
    LRESULT OnPageCode(const platform::Message& message);

    CWriterPageFrame m_frame;
    CQuadrixOTPCmd m_OTPCmd;
    // The tool beside the program.
    CPellockCmd m_Pellock;
    // The lock option of the run, read at Start.
    std::atomic<bool> m_bLockOption{false};
    std::atomic<int> m_nStatus{0};
    std::atomic<int> m_nResult{0};
};
