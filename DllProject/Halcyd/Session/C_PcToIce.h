// The emulator session: one connection to an emulator box (one command set at a time), its
// identity and firmware checks, run control with a runner thread that watches a running chip and
// reports break causes to the host's main window, register and memory uploads into the driver's
// RAM image, code-flash erase and programming, and readable texts for box errors.
//
// Operations return S_OK or E_FAIL unless stated; box errors are caught, reported (logged with
// their texts) and give E_FAIL. The caller's thread and the runner share the command set, whose
// commands (and command units) run under the transport's lock.
#pragma once

#include "Chip/C_ChipProp.h"
#include "IceCmd/CUsbMscIceK210.h"
#include "Platform/MessageTarget.h"
#include "Platform/Prompt.h"
#include "Session/C_IceClock.h"
#include "Session/C_IceEvent.h"
#include "Session/C_RunnerThread.h"
#include "Session/I_IceNote.h"
#include "Session/I_Runnable.h"
#include "Session/sIceBreakRecord.h"

#include <atomic>
#include <memory>
#include <string>

class C_ItemProperty;
class CUsbMscExcp;

class C_PcToIce : public I_Runnable {
public:
    static constexpr const char* kBoxProduct = "DIR-AZO V1.1 /B5";
    static constexpr const char* kSettingsFile = "./Diag/mUsbIce.ini";
    static constexpr DWORD kIceOnlineValue = 52;

    // Statuses as the session reads them.
    static constexpr BYTE kRunning = 1;
    static constexpr BYTE kHalted = 3;
    static constexpr BYTE kIdle = 5;
    static constexpr BYTE kStopMode = 0xFE;

    // Run modes.
    static constexpr int kFreeRun = 0;
    static constexpr int kStepRun = 3;

    explicit C_PcToIce(const C_ChipProp& chip = ChipProp());
    ~C_PcToIce() override;
    C_PcToIce(const C_PcToIce&) = delete;
    C_PcToIce& operator=(const C_PcToIce&) = delete;

    // ---- runner ----
    void Prepare() override;
    int Run() override;
    void RequestStop() override;
    virtual int EnterBypassMode();
    virtual int ReturnToIceMode();

    // ---- connection ----
    HRESULT Open(int* driveBit);
    HRESULT OpenForIcp();
    HRESULT Close();
    bool ProbeIce();
    HRESULT ProbeIcp(bool* found, bool* knownChip, DWORD* chipId, bool* first);
    HRESULT CheckBox();
    HRESULT CheckFirmware();
    // Why the last firmware check failed (the file and the reason); empty after one that passed.
    const std::string& FirmwareFault() const { return m_firmwareFault; }

    // ---- run control ----
    HRESULT Go();
    // `stop` is the caller's event (or none); `status` takes 4 bytes.
    HRESULT GoAndWait(const C_IceEvent* stop, BYTE* status);
    HRESULT StepRun();
    HRESULT Step();
    HRESULT Halt(int* flag);
    HRESULT Reset(bool update);
    HRESULT SetCpuRegister(int index, DWORD value);
    HRESULT ReadStatus(BYTE* status);
    HRESULT WaitHalt(DWORD milliseconds, BYTE* status);

    // ---- registers and memory ----
    // Throws CUsbMscExcp on a box error (the break notice shows it).
    HRESULT UpdateRegister();
    HRESULT UploadUCSpecialRegister(BYTE* destination);
    HRESULT UploadUCRamAndFunctionRegister(WORD address, WORD length, BYTE* destination);
    HRESULT WriteRegister(WORD address, BYTE value, bool check);
    HRESULT WriteCode(DWORD first, DWORD last, const BYTE* data, DWORD chunk, int kind);
    HRESULT ReadCode(DWORD first, DWORD last, BYTE* destination, int kind);
    HRESULT ModifyCode(DWORD address, BYTE value);
    HRESULT EraseRange(DWORD address, DWORD length);
    HRESULT PageErase(DWORD address);
    HRESULT ChipErase(DWORD length);
    HRESULT ConfigChip(DWORD ramSize, DWORD romSize);

    // ---- pass-through to the command set ----
    HRESULT ReadVersion(DWORD* version, BYTE* boardId);
    HRESULT ReadChipId(WORD* id);
    HRESULT GetSpiId(DWORD* id);
    HRESULT SpiFlashWrite(const BYTE* data, DWORD length, DWORD address);
    HRESULT SpiFlashRead(BYTE* destination, DWORD length, DWORD address);
    HRESULT SetAddressHWBreakPoint(BYTE index, DWORD address);
    HRESULT SetMultiTimeHWBreakPoint(BYTE index, DWORD address, BYTE count);
    HRESULT SetSingleTimeHWBreakPoint(BYTE index, DWORD address, BYTE b1, BYTE b2, BYTE b3);
    HRESULT EnableHWBreakPoint(WORD mask);
    HRESULT EnterProgramming();
    HRESULT LeaveProgramming();
    HRESULT SfrUpload(DWORD address, BYTE* destination, DWORD length);
    HRESULT ProgramFirmware();
    std::string ProductText() const;
    void SetVariant(int variant) { m_variant = variant; }

    // ---- errors ----
    // The readable text of a box error: "App Error Code: ...\nSys Error Code: ..." lines.
    std::string ErrorText(const CUsbMscExcp& error) const;
    // Logs the error at level 1 with its texts (and keeps the text in it).
    void Report(CUsbMscExcp& error, const char* file, int line) const;

    // ---- host and seams ----
    void SetMainWnd(HWND window) { m_mainWnd = window; }
    void SetNotifyWnd(HWND window) { m_notifyWnd = window; }
    void SuppressNotifications(bool suppress) { m_suppress = suppress ? 1 : 0; }
    void SetChipProperty(C_ItemProperty* chip) { m_chipProperty = chip; }
    // The driver's RAM image and its size; register uploads stay inside it.
    void SetRamImage(BYTE* image, size_t size) {
        m_ramImage = image;
        m_ramImageSize = size;
    }
    // Null: the driver's console answers (one line, the cautious answer; nothing is updated).
    void SetPrompt(platform::IPrompt* prompt) { m_prompt = prompt; }
    void SetNote(I_IceNote* note) { m_note = note; }
    // The folder the driver's files are resolved against (its own module folder by default).
    void SetModuleFolder(std::string folder) { m_moduleFolder = std::move(folder); }
    void SetScsiBus(platform::IScsiBus* bus) { m_bus = bus; }

    CUsbMscIceK210* Ice() const { return m_ice.get(); }
    int DriveBit() const { return m_driveBit; }
    bool PowerDown() const { return m_powerDown.load() != 0; }
    int RunMode() const { return m_runMode.load(); }
    BYTE LastStatus() const { return m_lastStatus.load(); }
    // The program-counter word the last register upload told; 0 while none has since the chip
    // was reset, run or stepped without one.
    DWORD PcWord() const { return m_pcWord.load(); }
    // That word, read from the stopped chip when no upload has told it; 0 when the chip runs or
    // cannot be read.
    DWORD ReadPcWord();
    DWORD RamSize() const { return m_ramSize; }
    void SetCodeWindow(DWORD start, DWORD end) {
        m_windowStart = start;
        m_windowEnd = end;
    }
    BYTE BoardId() const { return m_boardId; }
    DWORD BoxVersion() const { return m_boxVersion; }
    DWORD FileVersion() const { return m_fileVersion; }
    const sIceBreakList& BreakList() const { return m_breakList; }
    C_IceClock& Clock() { return m_clock; }
    // A run has ended for every caller once its last notice is posted, though the runner thread
    // may still be on its way out.
    bool RunnerActive() const { return m_runner.IsRunning() && !m_runEnded; }
    const C_IceEvent& DoneEvent() const { return m_done; }

    // Break cause of a status byte (the table of the box's status byte).
    static BYTE TranslateStatus(BYTE status);

private:
    std::unique_ptr<CUsbMscIceK210> MakeCommandSet(C_ItemProperty* chip) const;
    void CloseCommandSet();
    // Reads and translates the status; throws on a box error.
    BYTE ReadStatusCode();
    // The break notice; true when the runner is to stop. `last`: the runner ends after it.
    bool Notify(int kind, BYTE status, bool last);
    // Fills the record for a status; the notice kind.
    int BuildBreakRecord(BYTE status);
    void FreeBreakRecord();
    void StartRunner();
    void StopRunner();
    // Polls the status every 50 ms while the chip runs; E_FAIL after 2000 ms.
    HRESULT PollWhileRunning();
    void UploadSpecialRegister(BYTE* destination);
    // The seven registers and the page register from the box; the program-counter word.
    DWORD ReadRegisters(BYTE* registers);
    bool ChipBool(const char* key) const;
    int ChipInt(const char* key) const;
    DWORD IceId() const;
    HRESULT Fail(CUsbMscExcp& error, const char* file, int line) const;

    const C_ChipProp& m_chip;
    int m_driveBit = -1;
    // Set by the host's thread, read by the runner.
    std::atomic<HWND> m_mainWnd{nullptr};
    std::atomic<HWND> m_notifyWnd{nullptr};
    std::atomic<int> m_suppress{0};
    std::atomic<DWORD> m_pcWord{0};
    std::unique_ptr<sIceBreakRecord> m_breakRecord;
    sIceBreakList m_breakList;
    C_IceEvent m_done;
    C_RunnerThread m_runner;
    std::atomic<bool> m_stopRequested{false};
    // No run has begun yet: every status read is shown at once.
    std::atomic<bool> m_runEnded{true};
    std::atomic<int> m_runMode{kFreeRun};
    std::atomic<int> m_powerDown{0};
    std::atomic<BYTE> m_lastStatus{0};
    DWORD m_ramSize = 0xF00;
    DWORD m_windowStart = 0;
    DWORD m_windowEnd = 0;
    std::unique_ptr<CUsbMscIceK210> m_ice;
    BYTE m_boardId = 255;
    DWORD m_boxVersion = 0;
    DWORD m_fileVersion = 0;
    std::string m_firmwareFault;
    int m_variant = 0;
    BYTE* m_ramImage = nullptr;
    size_t m_ramImageSize = 0;
    C_ItemProperty* m_chipProperty = nullptr;
    platform::IPrompt* m_prompt = nullptr;
    I_IceNote* m_note = nullptr;
    std::string m_moduleFolder;
    platform::IScsiBus* m_bus = nullptr;
    C_IceClock m_clock;
};
