// The in-circuit programming page (writer mode 1, writer 1): programs chips of the K210 family and
// the KVD speech chips on the user's board by one of three paths, 0 the emulator through the
// driver binding, 1 the online ICP box, 2 the offline ICP box.
//
// The page's worker (m_CheckThread, the frame's) rests on command 1: firmware check, device check,
// then the check interval. The checks decide the path (a change goes to the main dialog as
// WM_USER+7) and publish what they found as WM_USER+4 code 3 with the connection record as the
// message's copy. The runs (3 process, 4 upload, 6 object check) go through the frame's RunDevice.
// Two pollers copy the shared stop byte and the interrupt key into g_InterruptRecord; only a
// console run with the interrupt option starts them.
#pragma once

#include "Dialogs/CMyDialog.h"
#include "Icp/CMsgHandler.h"
#include "IProgramLogger.h"
#include "Icp/sIcpConnection.h"
#include "Icp/sIcpPageShown.h"
#include "Icp/sIcpUploadRequest.h"
#include "Links/CK210OfflineICPCmd.h"
#include "Links/CK210OnlineICECmd.h"
#include "Links/CK210OnlineICPCmd.h"
#include "Links/CManageThread.h"
#include "Links/CShareMemory.h"
#include "Platform/DynamicLibrary.h"
#include "Platform/WinTypes.h"
#include "Settings/RunOutcome.h"
#include "Settings/sChipInfo.h"
#include "Writers/CWriterPageFrame.h"
#include "Writers/sObjChipInfo.h"
#include "Writers/sPrepareData.h"

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

class CKvdChipBus;
class CKvdOperationFrame;
struct sIcpRegionStep;
struct sIcpUploadCopy;

class CDialogWriterForK210Tessaron : public CMyDialog {
public:
    // The command field.
    static constexpr int kCommandIdle = 0;
    static constexpr int kCommandCheck = 1;
    static constexpr int kCommandFirmware = 2;
    static constexpr int kCommandProcess = 3;
    static constexpr int kCommandUpload = 4;
    static constexpr int kCommandTest = 5;
    static constexpr int kCommandCheckObj = 6;

    // The paths.
    static constexpr int kModeOnlineICE = 0;
    static constexpr int kModeOnlineICP = 1;
    static constexpr int kModeOffline = 2;

    // To the main dialog: the path changed (wParam the new path).
    static constexpr UINT kModeChangeMessage = WM_USER + 7;
    // The status line's colour for information texts (0x00BBGGRR).
    static constexpr DWORD kInformationColor = 0x000000;
    static constexpr DWORD kGreen = 0x40FF00;
    static constexpr DWORD kRed = 0xFF;
    static constexpr DWORD kLimitMax = 4294967294u;

    // The main dialog passes 1 (the firmware question comes back after a page it owns stops), the
    // console runner 0. The workers are bound, not started.
    CDialogWriterForK210Tessaron(HWND parent, int updateFlagOnStop);
    ~CDialogWriterForK210Tessaron() override;

    // ---- Page operations ----
    void InitializeDialog() override;
    // Stops the check worker and both pollers, in this order; then the INI writes.
    void StopAll() override;
    // What OnDestroy adds to StopAll's stops: the log object released, its library freed.
    void OnDestroy();

    // ---- Worker ----
    // One command of the check worker (commands other than 0; the frame leaves 1 behind).
    void RunCommand(int command);
    // Command 3: the process flow of the current path; 1 or 0.
    int RunProcess();
    int RunUpload();
    int CheckOBJFileWithConfigChecksum();
    void CheckFirmwareOnlyThread();
    // Out flag 1: the online box is there over HID and was handled here.
    void CompareAndUpdateFirmware(int& flag);
    // 1 when dongle and board were both found; publishes code 3 either way.
    int CheckDevice();
    // 0 the emulator path, 1 the box path.
    int CheckUseOnlineMode();
    // The same for the window's thread, which never waits for the page's lock: while another
    // thread or process holds it, the current online path stands (the box path after the
    // offline one) and the worker's next device check decides.
    int CheckUseOnlineModeAtOnce();
    int IsSuitableBodyNameOnlineMode(int path, std::string& text);
    // Opens the emulator for the chip the probe answered for, reads the board's PDID and lock and
    // closes it again; false (with an error status) when the PDID cannot be read.
    bool GetBoardInformationFromICEMode(const std::string& chipName, DWORD cid);
    // The open box's board: false, after its error status, when its CID cannot be read.
    bool GetBoardInformationFromICPMode();
    static int GetBoardNameByIceId(DWORD id, std::string& chipName, std::string& boardName, DWORD& size);
    // The first accepted item with that ICE_ID, or end.
    static std::vector<sChipInfo>::const_iterator FindChipByIceId(const std::vector<sChipInfo>& list,
                                                                  DWORD id, int uiStyle, int filter);

    // ---- Console ----
    // The device check of the console: prints what it found; whether the device is valid.
    bool DirectCheckDevice();
    bool DirectICEPureFreeRun();
    // Runs the process flow of the path on the calling thread; its result.
    int ConsoleProcess(int path);
    static constexpr int kPathUndecided = -1;
    // The run's judgement, made whole before the chip hears a command that changes it: every image
    // loaded (PrepareProgramData) and checked against the chip, the path and the companion images.
    // The lines of the refusal (the system's line first, then the file or option and why), none
    // when the run can finish. kPathUndecided judges what every path needs, before the box is
    // opened to choose one.
    std::vector<std::string> JudgeRun(int path);
    // The gate each flow passes right before its first chip-changing command: false, with the
    // run's text, when a stop was asked for by then; nothing was changed.
    bool PassChangeGate(std::string& text);
    // What the emulator's chip setup before its SPI flash needs, looked up for the chip the
    // emulator opened (`chipName`) before the gate: with the VSS control option, the pin's port
    // registers, by the driver's own look-up. Why the setup could not be made, or empty.
    std::string IceSetupProblem(const std::string& chipName) const;
    // Whether an object of chip series `series` belongs to the family of UI style `uiStyle`:
    // styles 0 and 3 the K210 family, style 1 the speech chips.
    static bool FitsUIStyle(DWORD series, int uiStyle);
    // The console runner starts both pollers when the interrupt option is on.
    void StartPollers();

    // ---- Interruption ----
    // The test the flows make after each piece: with the interrupt option on and the stop byte or
    // the interrupt key set, "Exist external interrupt" as an error and true.
    bool CheckExternalInterrupt();
    static bool IsExternalInterrupt();
    // The poller bodies, each running while its own thread runs (or while `keepRunning` says so).
    void ShareMemoryPoller(const std::function<bool()>& keepRunning);
    void InterruptFilePoller(const std::function<bool()>& keepRunning);

    // ---- Program log ----
    int LoadProgramLog();
    // "Clear Log": the object's log restarted on "<object base name>.xlsx" in the log folder.
    bool OnClearLog();
    bool IsProgramLoggerReady() const { return m_bProgramLoggerReady != 0; }

    // ---- Reports ----
    // Console: every text printed; window: only a text that differs from the last is posted.
    int ReportStatus(const std::string& text, int type);
    int ReportProgress(int percent);
    // Busy off, posting code 2 when it was on.
    void ClearBusy();

    // ---- Window ----
    void SetICPMode(int mode);
    // The option controls by their settings keys (the main dialog hands them over once its pages
    // exist); then the path's controls again, "Increase Number" hidden and off, the options read.
    void ShowOptionControls();
    // Start: the device, the limit and the boot-loader rule, then command 3. False when refused.
    bool OnStart();
    // Upload to `file` (chosen by the window; ".bin" put on another extension). False when refused.
    bool OnUpload(std::string file);
    bool OnCheckObj();
    void OnTest() { m_frame.SetCommand(kCommandTest); }
    // The region rule for the combo's current entry.
    void OnRegionSelected(int index);
    void SetControlChecked(sIcpPageShown::Id id, bool checked);
    void SetEditText(sIcpPageShown::Id id, const std::string& text);
    void SetProgramOptionIndex(int index) { m_shown.ProgramOptionIndex = index; }
    void ReadOptionControls();
    const sIcpPageShown& Shown() const { return m_shown; }
    // Called on the window thread after each page message.
    void SetViewListener(std::function<void(WPARAM code)> listener) { m_viewListener = std::move(listener); }

    // ---- Voice chip behind the online box (CDialogWriterForK210TessaronVoice*.cpp) ----
    // Each returns 1 or 0 and leaves its last line in the status (and in `message` where one is
    // passed). The I2C forms serve the box's disk face only.
    int RunKVDCmdTwoWire(std::span<const BYTE> command, std::span<BYTE> reply);
    int RunKVDCmdI2C(std::span<const BYTE> command, std::span<BYTE> reply, BYTE address);
    int RunKVDCmdOneWire(std::span<const BYTE> command, BYTE pullLevel);
    int RunKVDCmdOneWireMultiplay(std::span<const BYTE> command, BYTE pullLevel);
    int RunKVDUpdateResourceTwoWire(const std::string& path);
    int RunKVDUpdateResourceI2C(const std::string& path, BYTE address);
    int CheckAndRunKVDUpdatePartialResourceTwoWire(const std::string& path, int64_t index);
    int CheckAndRunKVDUpdatePartialResourceI2C(const std::string& path, int64_t index, BYTE address);
    // The run of a checked partial update; its caller holds the page's lock.
    int RunKVDUpdatePartialResourceTwoWire(std::span<const BYTE> data, int64_t index, WORD checksum);
    int RunKVDUpdatePartialResourceI2C(std::span<const BYTE> data, int64_t index, WORD checksum, BYTE address);
    int RunKVDTouchConfigUploadTwoWire(DWORD size, const std::string& path);
    int RunKVDTouchConfigUploadI2C(DWORD size, const std::string& path, BYTE address);
    int RunKVDTouchConfigDownloadTwoWire(const std::string& path);
    int RunKVDTouchConfigDownloadI2C(const std::string& path, BYTE address);
    int RunKVDSaveUserDataTwoWire(std::span<const BYTE> data, std::string& message);
    int RunKVDSaveUserDataI2C(std::span<const BYTE> data, std::string& message, BYTE address);
    // `count` in: the bytes wanted; out: the bytes read (never more than `buffer` holds).
    int RunKVDLoadUserDataTwoWire(std::span<BYTE> buffer, DWORD& count, std::string& message);
    int RunKVDLoadUserDataI2C(std::span<BYTE> buffer, DWORD& count, std::string& message, BYTE address);
    int RunKVDGetUserDataInfoTwoWire(std::string& message);
    int RunKVDGetUserDataInfoI2C(std::string& message, BYTE address);
    int RunKVDGetResDataInfoTwoWire(DWORD& address, DWORD& space, int64_t index, std::string& message);
    int RunKVDGetResDataInfoI2C(DWORD& address, DWORD& space, int64_t index, std::string& message,
                                BYTE device);

    // ---- State ----
    int GetICPMode() const { return m_ICPMode.load(); }
    void SetMainWnd(HWND window) { m_hMainWnd = window; m_frame.SetParent(window); }
    CWriterPageFrame& Frame() { return m_frame; }
    CK210OnlineICPCmd& OnlineCmd() { return m_OnlineCmd; }
    CK210OfflineICPCmd& OfflineCmd() { return m_OfflineCmd; }
    CK210OnlineICECmd& IceCmd() { return m_IceCmd; }
    // The last published connection state (under m_InfoMutex).
    sIcpConnection Connection() const;
    bool IsFirmwareDeclined() const { return m_bFirmwareDeclined.load(); }
    bool IsPollerRunning() { return m_ShareMemoryThread.IsRunning() == 1 || m_InterruptThread.IsRunning() == 1; }

    // ---- Program, verify and upload (the Program*, Process* and Upload* files) ----
    // The run's data from the object file (Download or Verify checked; else only emptied).
    void PrepareProgramData();
    // The options the object itself sets for the run (its chip item): the SPI flash's VSS
    // control, and whether its configuration lets the boot loader be programmed alone.
    void ReadObjectOptions();
    const sPrepareData& PreparedData() const { return m_PrepareData; }
    bool HasFlashData() const { return m_bHasFlashData; }
    bool HasSpiFlashData() const { return m_bHasSpiFlashData; }
    int ProcessOnlineICEThread();
    int ProcessOnlineICPThread();
    int ProcessOfflineICPThread();
    int ProcessOnlineICEUploadThread(const sIcpUploadRequest& request);
    int ProcessOnlineICPUploadThread(const sIcpUploadRequest& request);
    int ProcessOfflineICPUploadThread(const sIcpUploadRequest& request);
    // The online box's memory on whole pages of its access block; 1 or 0.
    int ReadPages(BYTE* destination, DWORD length, DWORD address);
    int WritePages(const BYTE* source, DWORD length, DWORD address);

private:
    // The piece loop every region step shares; 1 or 0 with the step's text.
    int RunRegionStep(const sIcpRegionStep& step, std::string& text);
    // The file steps every upload shares; 1 or 0 with the upload's text.
    int CopyRegionToFile(const std::string& path, const sIcpUploadCopy& copy, std::string& text);
    static std::string ActionText();
    void SetBusy();
    int ProcessOnlineICEFlash(std::string& text, WORD& checksum);
    int ProcessOnlineICESPIFlash(std::string& text);
    int ProcessOnlineICEConfig(std::string& text);
    int ProcessOnlineICPFlashLDROM(std::string& text, WORD& checksum);
    int ProcessOnlineICPConfig(std::string& text);
    int ProcessOnlineICPSPIFlash(std::string& text);
    int WriteOrVerifyOfflineICPSPIFlash1(std::string& text);
    int PrepareOfflineICPSPIFlash2(std::string& text);
    int WriteOrVerifyOfflineICPSPIFlash2Buffer(std::string& text);
    int EnableLDO33(std::string& text);
    int ProgramLDOEnableImages(std::string& text);
    int BackupChipConfig(std::string& text);
    int EraseAndBlankCheck(std::string& text);
    // Opens the object's log file when the run is one the log keeps; whether it did.
    bool OpenProgramLogForRun();
    void CloseProgramLogForRun(bool opened, bool ok, WORD checksum, const std::string& text);
    // The emulator's chip: the current one, else the first compatible one that opens; its name.
    bool OpenIceForRun(std::string& chipName);
    // Steps of the process runs: the step's text goes to the page when it has one; false when
    // the step failed.
    bool RunReportedStep(std::string& text, const std::function<int()>& step);
    // The object's body name against the box's; its remark goes to the page.
    bool PassesSuitability(int path, std::string& text);
    // Whether the run programs or verifies the object's SPI flash data at all.
    bool SpiFlashInRun() const;
    // Reports the load; false with the page's text when the object gave no SPI flash data.
    bool SpiFlashDataLoaded(std::string& text);
    // The run's record: the console run's in console mode, else the frame's for this run.
    RunOutcome& Outcome();
    // The operations the run was asked for, each of which must report what it did.
    void AskOperations();
    // A region step on the online box's memory through whole pages.
    void UsePages(sIcpRegionStep& step);
    static std::string ProcessSuccessText(std::chrono::steady_clock::time_point started);
    // The offline box's SPI flash 1 or 2, over HID or the disk road; whether the box took it.
    bool OfflineWriteSPIFlash(int flash, const BYTE* data, DWORD length, DWORD address);
    bool OfflineReadSPIFlash(int flash, BYTE* buffer, DWORD length, DWORD address);

    bool m_bHasFlashData = false;
    bool m_bHasSpiFlashData = false;
    // The SPI flash data came with the object (not from the SPI flash file of the command line).
    bool m_bSpiFlashFromObject = false;
    // The run names an SPI flash file that gave no data: the file and why (else empty).
    std::string m_SpiFlashFileProblem;
    // Why the object or package cannot make one plan (two entries for one region), else empty.
    std::string m_PlanProblem;
    // Why the object's configuration refuses the boot-loader-only option, else empty.
    std::string m_BootLoaderOptionProblem;
    std::vector<BYTE> m_ConfigBackup;
    // The chip item of the board's CID, read with the configuration backup (none when the list
    // has no item for it).
    std::optional<sChipInfo> m_BoardChip;
    DWORD m_ConfigBackupAddress = 0;
    std::vector<BYTE> m_SpiFlash2Image;
    // The LDO enable images of the box path (flash, configuration), read with the plan.
    std::array<std::vector<BYTE>, 2> m_LdoImages;
    // The page access's scratch, kept between calls so the piece loops do not allocate.
    std::vector<BYTE> m_PageBuffer;
    std::vector<BYTE> m_PageCheck;

private:
    struct sProbe {
        int Status = 0;
        int32_t Dongle = 0;
        int32_t Board = 0;
        DWORD Version = 0;
        DWORD ChipId = 0;
        std::string ChipName;
    };
    // The current chip, then (only when its probe answered with status 1) its compatible chips;
    // true on the first with status 1 and both flags.
    bool ProbeEmulator(int32_t requestFlag, const char* method, sProbe& hit);
    // The path check under the page's lock, taken within `lockWait`; -1 when it was not.
    int ProbeOnlinePath(std::chrono::milliseconds lockWait);
    // CID of the open online box as the path check reads it; the last read's result.
    int ReadBoxCID(DWORD& cid);
    void PublishConnection(bool dongle, bool board);
    void ResetBoardTexts();
    void ApplyRegionRule();
    void ApplyEnableRules(bool enable);
    LRESULT OnPageCode(const platform::Message& message);
    // After each page message: the status line and the device line by the state of the run.
    void FollowRun(WPARAM code);
    // What a held result belongs to: the file, SPI flash file, chip and path.
    std::string HeldResultKey() const;
    // A held result whose file, chip or path is no longer the page's gives way (status line and
    // lamp); true when it did.
    bool ReleaseStaleResult();
    // A run the operator asked for (accepted by the frame); the held result gives way to it.
    bool AskRun(bool accepted);
    bool DeviceReady(bool needBoard);
    void AddProgramLogEntry(const std::string& text);

    // The voice-chip bodies, each serving the two-wire and the I2C form through the bus.
    int KvdRawCommand(CKvdChipBus& bus, std::span<const BYTE> command, std::span<BYTE> reply);
    int KvdUpdateResource(CKvdChipBus& bus, const std::string& path);
    bool KvdProgramSegment(CKvdOperationFrame& frame, CKvdChipBus& bus, DWORD ispAddress,
                           std::span<const BYTE> pages, DWORD length, DWORD projectId, DWORD pdid, WORD checksum);
    int KvdCheckAndUpdatePartial(CKvdChipBus& bus, const std::string& path, int64_t index);
    int KvdUpdatePartial(CKvdChipBus& bus, std::span<const BYTE> data, int64_t index, WORD checksum);
    // The partial update's steps inside its frame; the frame's Close decides the result.
    int KvdUpdatePartialSteps(CKvdOperationFrame& frame, CKvdChipBus& bus, std::span<const BYTE> data,
                              int64_t index, WORD checksum);
    int KvdTouchUpload(CKvdChipBus& bus, DWORD size, const std::string& path);
    int KvdTouchDownload(CKvdChipBus& bus, const std::string& path);
    int KvdSaveUserData(CKvdChipBus& bus, std::span<const BYTE> data, std::string& message);
    int KvdLoadUserData(CKvdChipBus& bus, std::span<BYTE> buffer, DWORD& count, std::string& message);
    int KvdUserDataInfo(CKvdChipBus& bus, std::string& message);
    int KvdResourceInfo(CKvdChipBus& bus, DWORD& address, DWORD& space, int64_t index, std::string& message);
    // The board the whole-resource update checks its segments against.
    struct sKvdBoard {
        std::string ChipName;
        std::string MainBody;
        DWORD FlashSize = 0;
    };
    bool KvdSegmentFits(const sKvdBoard& board, DWORD ispAddress, DWORD length);

    sPrepareData m_PrepareData;
    std::array<std::vector<BYTE>, 4> m_WorkBuffers;
    sObjChipInfo m_ObjChipInfo;
    // The run's SPI-flash VSS option, from the object's VssCtrlOn.
    std::atomic<int32_t> m_bSpiFlashVss{0};
    IProgramLogger* m_pProgramLogger = nullptr;
    platform::DynamicLibrary m_hProgramLogLib;
    int32_t m_bProgramLoggerReady = 0;
    int m_bUpdateFlagOnStop = 0;
    mutable std::timed_mutex m_InfoMutex;
    std::atomic<int> m_ICPMode{kModeOnlineICP};
    CK210OfflineICPCmd m_OfflineCmd;
    CK210OnlineICECmd m_IceCmd;
    CK210OnlineICPCmd m_OnlineCmd;
    CMsgHandler m_MsgHandler;
    HWND m_hMainWnd = nullptr;
    CShareMemory m_ShareMemory;
    std::unordered_set<DWORD> m_IceIds;

    // Worker side.
    std::string m_FirmwareVersion;
    std::atomic<bool> m_bBusy{false};
    std::string m_StatusText;
    std::string m_ProgressText;
    int m_LastPercent = -1;
    std::string m_BoardName;
    std::string m_BoardMainBody;
    std::string m_LockStatus;
    std::string m_CIDText;
    std::string m_PDIDText;
    DWORD m_BoardFlashSize = 0;
    DWORD m_BoardLdromStart = 0;
    DWORD m_BoardLdromSize = 0;
    // The user said No to the firmware offer: not asked again while the page lives.
    std::atomic<bool> m_bFirmwareDeclined{false};
    std::atomic<bool> m_bInterruptKeyUnwritable{false};

    // Published under m_InfoMutex.
    sIcpConnection m_Connection;

    // Window side.
    // Where the status goes (FollowRun): a run asked for by the operator, running, or finished
    // with its result held in the status line.
    enum class eRun { None, Asked, Running, Held };
    eRun m_run = eRun::None;
    // The file, SPI flash file, chip and path the held result belongs to.
    std::string m_heldFor;
    sIcpPageShown m_shown;
    DWORD m_LastSizeShown = 0;
    std::function<void(WPARAM)> m_viewListener;

    // Last: they stop (and wait for their threads) before anything the threads use goes.
    CManageThread m_ShareMemoryThread;
    CManageThread m_InterruptThread;
    CWriterPageFrame m_frame;
};
