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

#include "Links/CPellockCmd.h"
#include "Links/CTraskelCmd.h"
#include "Platform/UserProfile.h"
#include "Platform/WinTypes.h"
#include "Writers/CToolWriterPage.h"
#include "Writers/sToolRunOptions.h"

#include <optional>
#include <string>

class CDialogWriterForPellock : public CToolWriterPage {
public:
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

    // ---- Worker (and the console runner) ----
    // Which tool finds its box: 1 when the OTP dongle and its board, or the USB writer with a
    // chip, answered.
    int CheckDevice() override;
    // The runs of command 2, each under the page's lock; 1 or 0.
    int RunOnlineOTP(const sToolRunOptions& options);
    int RunOfflineSPI(const sToolRunOptions& options);
    int RunUSBWriter(const sToolRunOptions& options);

    // ---- Window ----
    // 0 online, 1 offline: the mode label and the option boxes as the answering tool allows.
    void SetWriterMode(int mode);
    // Download clicked: the lock rule of the offline mode again.
    void OnDownloadClicked();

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

    CPellockCmd& Pellock() { return m_pellock; }
    CTraskelCmd& Traskel() { return m_traskel; }

private:
    bool CanStart() const override;
    void RunProgram(const sToolRunOptions& options) override;
    LRESULT OnDeviceCode() override;
    void OnControlsChanged() override;
    void OnDownloadChanged() override { OnDownloadClicked(); }
    void ApplyWriterMode(int mode);
    void ApplyLockRule();
    // The USB writer answers with this id and reports its chip.
    bool TryUsbDevice(const std::string& deviceId);
    // The end of a run: busy off, its status, the pause, the colour and the controls on.
    int FinishRun(int result, const std::string& text);
    // The end of an OTP tool run: the tool's failure text when it wrote one, else the page's.
    int FinishOtpRun(bool passed, const char* successText, const char* failureText);

    CPellockCmd m_pellock;
    CTraskelCmd m_traskel;

    sDeviceState m_device;
    int m_nWriterMode = 0;
};
