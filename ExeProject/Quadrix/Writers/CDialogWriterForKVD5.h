// The writer page of the bulk-transfer box (vendor 0x0416, product 0x8223) that programs the flash
// of a KVD5 speech chip: it downloads the first file row into the chip's flash, uploads the flash
// into a ".mem" file, and gives the console runner four direct operations (a raw chip command, a
// named action, a whole-resource update and a partial-resource update).
//
// The worker rests on the device check (command 1, every 2000 ms); Start hands a download
// (command 2) with its prepared data over to it, Upload an upload (command 3) with its path and
// size; each goes back to checking. Every box access holds the page's named lock.
#pragma once

#include "Dialogs/CMyDialog.h"
#include "Dialogs/CMyEdit.h"
#include "Links/CK210OnlineICECmd.h"
#include "Links/CKVD5MessageCB.h"
#include "Links/CKVD5WriterCmd.h"
#include "Platform/Usb/UsbDevice.h"
#include "Platform/WinTypes.h"
#include "Writers/CWriterPageFrame.h"
#include "Writers/sPrepareData.h"

#include <atomic>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

class CDialogWriterForKVD5 : public CMyDialog, public CKVD5MessageCB {
public:
    static constexpr int kCommandCheck = 1;
    static constexpr int kCommandDownload = 2;
    static constexpr int kCommandUpload = 3;
    static constexpr DWORD kCheckPauseMs = 2000;
    static constexpr DWORD kRunPauseMs = 1000;
    // The one-byte actions of RunKVD5Action.
    static constexpr BYTE kActionPowerUp = 0x10;
    static constexpr BYTE kActionPowerDown = 0x12;
    static constexpr BYTE kActionStopMacro = 0x2A;

    // What a run works on, handed over with its command.
    struct sRun {
        sPrepareData Data;
        std::string UploadPath;
        DWORD UploadSize = 0;
    };

    CDialogWriterForKVD5();
    ~CDialogWriterForKVD5() override;

    // ---- Page operations ----
    // The Download box ticked, the upload size "10000"; the worker starts in writer mode 1.
    void InitializeDialog() override;
    void StopAll() override;

    // ---- Box reports ----
    void OnMessage(const char* text, int type) override;
    void OnProgress(int percent) override;
    void OnState(int state) override;

    // ---- Worker ----
    void RunCommand(int command);
    // Looks for the box on the USB bus under the page's lock; 1 when found and usable. A box whose
    // node refuses to open is reported once, as an error.
    int CheckDeviceThread();
    int RunDownloadProcessThread(const sPrepareData& data);
    int RunUploadProcessThread(const std::string& path, DWORD size);

    // ---- Console operations (1 or 0) ----
    int RunKVD5Cmd(const sKVD5ChipCommand& command, const BYTE* bytes, int length, BYTE* reply,
                   int replyLength);
    // "PowerUp", "PowerDown" or "StopMacro", in any case.
    int RunKVD5Action(std::string_view name);
    int RunKVD5UpdateResource(const std::string& path);
    // The partial-update file checked, then the box's partial update of the resource with that
    // entry of the flash's information header.
    int CheckAndRunKVDUpdatePartialResource(const std::string& path, DWORD resourceIndex);

    // ---- Window ----
    // Start: the first file row must exist and the box be there; then its data is prepared and
    // handed to the worker. False when no run was handed over.
    bool OnStart();
    // Upload into `path` (".mem" added unless it ends so, in any case) of the upload edit's size.
    bool OnUpload(std::string path);
    // The file of the first file row into `data` when the Download box is ticked (a file the
    // loader refuses leaves it empty); the checksum of the bytes beside them.
    void PrepareProgramData(sPrepareData& data);
    bool m_bDownload = true;
    CMyEdit m_UploadSizeEdit;
    // What the window shows of the connection.
    const std::string& ConnectionLabel() const { return m_strConnection; }
    DWORD ConnectionColor() const { return m_dwConnectionColor; }
    void SetViewListener(std::function<void(WPARAM code)> listener) { m_viewListener = std::move(listener); }

    // Writer mode 1's offline tab: the box has no offline mode, so Start and Upload stay off there
    // whatever a run's end turns back on.
    void SetOfflineTab(bool offline);
    bool IsOfflineTab() const { return m_bOfflineTab; }

    bool IsConnected() const { return m_bConnected.load(); }
    CWriterPageFrame& Frame() { return m_frame; }
    CKVD5WriterCmd& Box() { return m_cmd; }
    // The bulk bus the check enumerates; null (the default) is the process's.
    void SetUsbBus(platform::IUsbBus* bus) { m_pUsbBus = bus; }

private:
    LRESULT OnDeviceCode();
    void Report(std::string_view text, BOOL information);
    void SetStatusColor(DWORD color);
    void ClearBusy();
    // Steps 1-2 and 8-9 of a run around `body`, which runs under the page's lock.
    int RunFramed(const std::function<int()>& body, bool takeLock);
    // The HID link of the box, for a run; false (logged with why) when it cannot be opened.
    bool OpenBox();
    // A flash transfer on the opened box, timed: "All Process Success..." with its seconds, or
    // the box's own message; the HID link closed afterwards.
    int RunTimed(const std::function<int(std::string&)>& transfer);
    // The box's download of `bytes` through RunTimed, with what it did on the run's record.
    int RunTimedDownload(std::span<const BYTE> bytes);
    // The console operations: under the page's lock with the HID link open.
    int UnderLockWithBox(const char* openFailText, const std::function<int()>& body);

    CWriterPageFrame m_frame;
    CKVD5WriterCmd m_cmd;
    CK210OnlineICECmd m_ice;
    platform::IUsbBus* m_pUsbBus = nullptr;
    std::atomic<bool> m_bConnected{false};
    std::string m_strReportedOpenError;
    int m_nLastState = 0;

    // Window thread.
    std::string m_strConnection = "USBDongle-Checking";
    DWORD m_dwConnectionColor = 0x0000FF;
    std::function<void(WPARAM)> m_viewListener;
    bool m_bOfflineTab = false;
};
