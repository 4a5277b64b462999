// What a gang box command object reads and writes on the writer page that owns it.
//
// The page keeps one record, fills the first group of fields before it starts a device operation
// on its worker thread and hands the record to its command objects (CQuadrixGangCmd::SetPage).
// The operations write the second group on the worker thread. The page's window never reads
// those fields: each text reaches it as a copy carried with its WM_USER+4 message (the message's
// payload), so the window never reads a text that the worker is rewriting; the flags are atomic.
// In console mode nothing is posted: status and progress are printed instead.
#pragma once

#include "Platform/MessageTarget.h"
#include "Platform/NamedMutex.h"
#include "Platform/WinTypes.h"

#include <atomic>
#include <functional>
#include <string>
#include <string_view>

class CQuadrixGangCmd;

struct sGangPage {
    // The page message and its wParam codes.
    static constexpr UINT kPageMessage = WM_USER + 4;
    // lParam the percentage, payload its "%d %%" text.
    static constexpr WPARAM kCodeProgress = 1;
    // lParam the status colour, payload the status text.
    static constexpr WPARAM kCodeStatus = 2;
    // payload the device-information lines: firmware line, SPI flash 1 line, SPI flash 2 line,
    // with "\n" between them.
    static constexpr WPARAM kCodeDeviceInfo = 3;
    // Sent, not posted: lParam 0 turns the page's controls off, 1 on.
    static constexpr WPARAM kCodeControls = 4;
    // Sent to hOpenNotifyWnd with 0, 0 after the M4 box was looked for.
    static constexpr UINT kOpenNotifyMessage = WM_USER + 2;

    static constexpr DWORD kGreen = 0x40FF00;
    static constexpr DWORD kRed = 0x0000FF;

    // --- Set by the page before an operation ---
    HWND hWnd = nullptr;
    // Sonavel2 page: the window told when the M4 box was looked for.
    HWND hOpenNotifyWnd = nullptr;
    // The page's named mutex, taken by the operations that lock for themselves.
    platform::NamedMutex* pMutex = nullptr;
    // The page's other box object, only to recognise that box when the page's own is missing.
    CQuadrixGangCmd* pSecondBox = nullptr;
    // SPI-flash capacity of the current chip, in bytes.
    DWORD dwSPIFlashCapacity = 0;
    std::string strSPIFlashFile;
    bool bSPIFlash1Selected = false;
    // The box firmware file shipped with the program.
    std::string strFirmwareFile;
    std::string strUploadFile;
    DWORD dwUploadLength = 0;
    DWORD dwUploadStart = 0;
    bool bUploadSPIFlash1 = false;
    bool bUploadSPIFlash2 = false;
    // Whether the run was asked to stop; the passes over the box end after the piece in hand.
    // None: never.
    std::function<bool()> stopRequested;

    // --- Written by the operations ---
    std::string strStatus;
    DWORD dwStatusColor = kGreen;
    int nPercent = 0;
    std::string strPercent;
    std::atomic<bool> bBusy{false};
    std::atomic<bool> bConnected{false};
    // Set by the page's firmware check when it offers a box firmware update.
    std::atomic<bool> bUpdatePending{false};
    // "Firmware Version: ..." and the SPI-flash id lines ("SPIFlash1 ID: ...", "SPIFlash2 ID: ...";
    // the OTP box shows "SPIFlash ID: ..." as its first line).
    std::string strFirmwareLine;
    std::string strSPIFlash1Line;
    std::string strSPIFlash2Line;
    DWORD dwFirmwareVersion = 0;
    std::string strFirmwareVersion;

    // Stores the status and posts code 2; in console mode stores and prints it (when it changed,
    // an empty text too) as an "Information: " line when `information` is 1, else as an
    // "Error: " line.
    void ReportStatus(std::string_view text, BOOL information);
    // Empties the status and posts code 2; a console prints nothing for it.
    void ClearStatus();
    // Stores the colour and posts code 2.
    void SetStatusColor(DWORD color);
    // Stores the colour and the text and posts code 2 once; console as ReportStatus (red is an error).
    void ShowStatus(std::string_view text, DWORD color);
    // Does nothing when the percentage is the stored one; else stores it with its text and posts
    // code 1 and code 2 (console: a "Progress: " line).
    void ReportProgress(int percent);
    // Progress back to 0, reported only when it was not 0.
    void ResetProgress();
    // Sets or clears the busy flag and posts code 2.
    void SetBusy(bool busy);
    // Posts code 3 with the device-information lines.
    void PostDeviceInfo();
    // Sends code 4: the page's controls off (false) or on (true).
    void EnableControls(bool enable);
    // Empties the device-information lines.
    void ClearDeviceInfo();

    static bool IsConsole();

private:
    void PostStatus();
};
