/*
 * Drives one emulator box through a command set, m_ice: it opens and identifies the box, runs,
 * steps and halts the chip, and moves registers, RAM and flash. A run first gives the box its
 * command and then starts the runner, which polls the status until a break, reads the registers
 * and posts a break record to the main window. The calls that open, run, step or halt stop that
 * runner first, because it uses the same command set. The last status, the power-down mark and the
 * known program counter are shared between the two sides. Command-set exceptions end here as a
 * logged text and E_FAIL.
 */
#include "Session/C_PcToIce.h"

#include "Common/ChipInfo/C_ItemProperty.h"
#include "Common/FileIO/PathHelpers.h"
#include "Common/Log/GetAppLogger.h"
#include "Common/Log/ZoLogSupport.h"
#include "Common/Strings/StringFormat.h"
#include "IceCmd/IcePrompt.h"
#include "Platform/PrivateProfile.h"
#include "Session/IceIdList.h"
#include "Transport/CUsbMscExcp.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

// A macro rather than a function, so that the file and line in the log are those of the catch
// block that reported the error.
#define ICE_REPORT(error) Fail(error, __FILE__, __LINE__)

namespace {

// The step of the "no box" error. The opening calls compare the full code 0x2B020057, while
// ErrorText looks at this step alone.
constexpr WORD kNoBoxStep = 0x2B02;
// The length ChipErase reads back for its blank check when the caller gives 0, which is 384 KB.
// The erase command itself takes no length.
constexpr DWORD kDefaultChipEraseLength = 0x60000;
constexpr DWORD kConfigAddress = 0x200000;
// The limit Step, Halt and Reset give to WaitHalt; register transfers use the shorter one below
// through PollWhileRunning.
constexpr DWORD kStatusWaitMs = 5000;
constexpr DWORD kRegisterPollMs = 2000;
constexpr DWORD kRunnerPollMs = 10;
// Failed status reads for this long end the runner: an unplugged box is not polled for ever.
constexpr uint64_t kRunnerGiveUpMs = 1000;
constexpr DWORD kRestartWaitMs = 8000;
constexpr DWORD kRestartStepMs = 500;
// SFR addresses of the register window.
constexpr DWORD kRegisterSelect = 0xF6;
constexpr DWORD kRegisterValue = 0xF7;
// Takes the upper byte of a value; SetCpuRegister writes it for index 4 alone, the program
// counter, which is 16 bits wide.
constexpr DWORD kRegisterHigh = 0xF8;
constexpr DWORD kRegisterDump = 0xF9;
// Indexed by the register number of SetCpuRegister, so the order here is part of that method's
// contract.
constexpr BYTE kRegisterCodes[6] = {0xA2, 0xA3, 0xA4, 0xA6, 0xA0, 0xA5};
// Where each byte of the register block comes from in the box's 7-byte dump.
constexpr int kRegisterOrder[7] = {2, 3, 4, 6, 0, 1, 5};

// The first probe of the process releases the reset line and leaves emulation first.
std::atomic<bool> g_firstProbe{true};

struct FixedText {
    WORD code;
    const char* text;
};
// Our texts for the fixed low words of the command set's codes.
constexpr FixedText kFixedTexts[] = {
    {0x0057, "The parameter is incorrect."},     {0x006E, "The file cannot be opened."},
    {0x007B, "The file name is empty."},         {0x03EE, "The file is empty."},
    {0x05B4, "The box did not answer in time."}, {0x371D, "The box gave an unexpected reply."},
};

// For these steps the low word of the code is an errno value and strerror supplies its text; the
// low words of other steps are looked up in kFixedTexts.
bool LowWordIsErrno(WORD step) {
    return step == 0x2B01 || step == 0x2B03 || step == 0x2B04 || step == 0x2B06;
}

// An unknown low word gives an empty text. ErrorText prints the number beside it, so the code
// still reaches the log.
std::string SystemText(WORD step, WORD low) {
    if (LowWordIsErrno(step)) {
        return std::strerror(low);
    }
    for (const FixedText& row : kFixedTexts) {
        if (row.code == low) {
            return row.text;
        }
    }
    return {};
}

// Digits pair up into bytes, and separators may stand only between whole bytes: "1F00" and "1F 00"
// both give 0x1F, 0x00, while "1 F00" fails at the blank. An empty text succeeds with no bytes.
// After a failure the vector may hold the bytes read so far, so the caller must not use it.
bool ParseHexBytes(const std::string& text, std::vector<BYTE>& bytes) {
    bytes.clear();
    int nibbles = 0;
    int value = 0;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == ',') {
            if (nibbles % 2 != 0) {
                return false;
            }
            continue;
        }
        int digit = 0;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return false;
        }
        value = value << 4 | digit;
        if (++nibbles % 2 == 0) {
            bytes.push_back(static_cast<BYTE>(value));
            value = 0;
        }
    }
    return nibbles % 2 == 0;
}

} // namespace

// Until ConfigChip tells the real RAM size, everything below the SFR base counts as RAM, so an
// early memory upload is not cut short.
C_PcToIce::C_PcToIce(const C_ChipProp& chip) : m_chip(chip), m_ramSize(chip.dwSfrBase) {
    m_breakList.items[0] = nullptr;
}

// The runner goes first, because it works with the command set and the break record that are
// released after it.
C_PcToIce::~C_PcToIce() {
    m_runner.CleanUp();
    CloseCommandSet();
    FreeBreakRecord();
}

// ---------------------------------------------------------------- helpers

bool C_PcToIce::ChipBool(const char* key) const {
    return m_chipProperty != nullptr && m_chipProperty->GetBool(key) != 0;
}

// A missing property object reads as 0, as ChipBool reads it as false. Callers that need a usable
// number raise it themselves, as ChipErase does with std::max.
int C_PcToIce::ChipInt(const char* key) const {
    return m_chipProperty != nullptr ? m_chipProperty->GetInt(key) : 0;
}

DWORD C_PcToIce::IceId() const {
    // Hexadecimal, as the start-up list reads it.
    const char* text = m_chipProperty != nullptr ? m_chipProperty->GetString("ICE_ID") : nullptr;
    if (text == nullptr) {
        return 0;
    }
    // "210" becomes 0x210. Reading stops at the first character that is no hexadecimal digit, so a
    // text that starts with one gives 0.
    return static_cast<DWORD>(std::strtoul(text, nullptr, 16));
}

// Builds a command set that is not opened yet. The session's own gets the chip property, the
// probes pass null. The prompt is handed on to the flash writer, so it has to be set in the
// session before this call to have an effect.
std::unique_ptr<CUsbMscIceK210> C_PcToIce::MakeCommandSet(C_ItemProperty* chip) const {
    auto ice = std::make_unique<CUsbMscIceK210>(chip, kSettingsFile, m_moduleFolder);
    ice->SetScsiBus(m_bus);
    ice->FlashWriter().SetPrompt(m_prompt);
    return ice;
}

// A failure to close is dropped on purpose: the object is destroyed either way, and the caller
// goes on to build a new one or to end.
void C_PcToIce::CloseCommandSet() {
    if (m_ice) {
        try {
            m_ice->CloseDevice();
        } catch (const CUsbMscExcp&) {
        }
        m_ice.reset();
    }
}

// Code 0 means the exception carries only its own message. A missing box gives the bare step,
// "2B02". Any other code gives two lines, the step with its text from the ini file and the system
// code with its text; CheckFirmware relies on the line break between them. A missing ini file or
// key leaves that text empty.
std::string C_PcToIce::ErrorText(const CUsbMscExcp& error) const {
    if (error.Code() == 0) {
        return error.Message();
    }
    const WORD step = error.Step();
    if (step == kNoBoxStep) {
        return FormatString("%4X", step);
    }
    const std::string errorFile =
        CombinePath(
            (m_moduleFolder.empty() ? std::string(GetModuleDirectory(1).c_str()) : m_moduleFolder).c_str(),
            "Diag\\ErrCodeStr.ini")
            .c_str();
    char appText[261] = {};
    GetPrivateProfileStringA("ERROR_CODE_STRING", FormatString("%4X", step).c_str(), "", appText,
                             sizeof(appText), errorFile.c_str());
    return FormatString("App Error Code: 0x%04X %s\n", step, appText) +
           FormatString("Sys Error Code: 0x%04x %s\n", error.SystemCode(),
                        SystemText(step, error.SystemCode()).c_str());
}

// Completes the error text, logs it and stores it back into the exception, so that code running
// after this call finds the full text in error.Text(). For a non-zero code ErrorText leaves the
// exception's own message out, and it is appended here.
void C_PcToIce::Report(CUsbMscExcp& error, const char* file, int line) const {
    std::string text = ErrorText(error);
    if (error.Code() != 0 && !error.Message().empty()) {
        text += error.Message();
    }
    if (!error.Name().empty()) {
        text = error.Name() + ": " + text;
    }
    error.SetText(text);
    GetAppLogger()->LogAt("%s", 1, file, line, text.c_str());
}

HRESULT C_PcToIce::Fail(CUsbMscExcp& error, const char* file, int line) const {
    Report(error, file, line);
    return E_FAIL;
}

// ---------------------------------------------------------------- connection

HRESULT C_PcToIce::Open(int* driveBit) {
    // The runner may be polling through the command set that is about to be replaced, so it has to
    // end before anything else.
    StopRunner();
    // The open resets the chip: the program counter a register upload told is gone.
    m_pcWord = 0;
    try {
        CloseCommandSet();
        m_ice = MakeCommandSet(m_chipProperty);
        m_powerDown = 0;
        const DWORD mask = m_ice->FindIce();
        const DWORD bit = m_ice->OpenDevice(mask, 0);
        // The product text is compared before any chip command is sent, so another device on the
        // bus is left alone after the opening.
        if (m_ice->ProductText() != kBoxProduct) {
            GetAppLogger()->LogAt("C_PcToIce::Open, \"%s\" is not the emulator box", 1, __FILE__, __LINE__,
                                  m_ice->ProductText().c_str());
            return E_FAIL;
        }
        m_driveBit = static_cast<int>(bit);
        // The bit is held as an int, so both 0 and 0x80000000 fail this test.
        if (m_driveBit <= 0) {
            return E_FAIL;
        }
        if (driveBit != nullptr) {
            *driveBit = m_driveBit;
        }
        // The id is read after ExitIceMode, and the box goes online only once the id matches. A
        // board for another chip is therefore refused before IceOnline and the chip reset are
        // sent.
        m_ice->Init();
        m_ice->SetReset(0);
        m_ice->ExitIceMode();
        const WORD id = m_ice->ReadId();
        if (m_chipProperty == nullptr) {
            GetAppLogger()->LogAt("Cannot get correct chip name.", 1, __FILE__, __LINE__);
            return E_FAIL;
        }
        if (id != IceId()) {
            GetAppLogger()->LogAt("Wrong ID. It should be 0x%X, but 0x%X was got. Please check if you plug "
                                  "the correct ICE board.",
                                  1, __FILE__, __LINE__, IceId(), id);
            return E_FAIL;
        }
        m_ice->IceOnline(kIceOnlineValue);
        m_ice->ResetAndStatus();
        m_ice->SetReset(1);
        return S_OK;
    } catch (CUsbMscExcp& error) {
        // No box at all is an answer, not a fault.
        if (error.Code() == 0x2B020057) {
            return E_FAIL;
        }
        return ICE_REPORT(error);
    }
}

// Finds and opens the box as Open does but stops after the product text. No chip id is read and
// IceOnline is not sent, so a chip that does not match the chosen settings still passes here.
HRESULT C_PcToIce::OpenForIcp() {
    StopRunner();
    m_pcWord = 0;
    try {
        CloseCommandSet();
        m_ice = MakeCommandSet(m_chipProperty);
        m_powerDown = 0;
        m_ice->Init();
        const DWORD bit = m_ice->OpenDevice(m_ice->FindIce(), 0);
        if (m_ice->ProductText() != kBoxProduct) {
            return E_FAIL;
        }
        m_driveBit = static_cast<int>(bit);
        return m_driveBit > 0 ? S_OK : E_FAIL;
    } catch (CUsbMscExcp& error) {
        if (error.Code() == 0x2B020057) {
            return E_FAIL;
        }
        return ICE_REPORT(error);
    }
}

// Gives S_OK even when closing fails; the failure is only logged and the drive bit is forgotten.
// The command set object stays, so a non-null m_ice does not mean an open device, and Halt and
// ReadPcWord ask IsOpen as well.
HRESULT C_PcToIce::Close() {
    StopRunner();
    try {
        if (m_ice) {
            m_ice->CloseDevice();
        }
    } catch (CUsbMscExcp& error) {
        ICE_REPORT(error);
    }
    m_driveBit = -1;
    return S_OK;
}

// Works with a command set of its own and leaves m_ice as it is. The answer is true only if the
// box is there and its chip id equals the configured ICE_ID; every failure reads as false.
bool C_PcToIce::ProbeIce() {
    if (m_chipProperty == nullptr) {
        return false;
    }
    std::unique_ptr<CUsbMscIceK210> ice = MakeCommandSet(nullptr);
    try {
        const DWORD mask = ice->FindIce();
        if (mask == 0) {
            return false;
        }
        ice->OpenDevice(mask, 0);
        if (ice->ProductText() != kBoxProduct) {
            return false;
        }
        const bool first = g_firstProbe.load();
        if (first) {
            ice->SetReset(0);
            ice->ExitIceMode();
        }
        const bool matches = ice->ReadId() == IceId();
        // Undoes the SetReset(0) and ExitIceMode above. Errors are dropped here because the id has
        // already been compared. If the id read itself throws, g_firstProbe stays true and the
        // next probe repeats the whole sequence.
        if (first) {
            try {
                ice->IceOnline(kIceOnlineValue);
                ice->ResetAndStatus();
                ice->SetReset(1);
            } catch (const CUsbMscExcp&) {
            }
            g_firstProbe = false;
        }
        ice->CloseDevice();
        return matches;
    } catch (const CUsbMscExcp&) {
        return false;
    }
}

// Tells "no box" from "box failed": with no box, or with another device, the result is S_OK and
// *found is false, while an exception gives E_FAIL. Unlike ProbeIce it compares the id with the
// whole list of known ids, and the caller's *first, not the process-wide flag, asks for the extra
// reset sequence.
HRESULT C_PcToIce::ProbeIcp(bool* found, bool* knownChip, DWORD* chipId, bool* first) {
    if (found != nullptr) {
        *found = false;
    }
    if (knownChip != nullptr) {
        *knownChip = false;
    }
    std::unique_ptr<CUsbMscIceK210> ice = MakeCommandSet(nullptr);
    try {
        const DWORD mask = ice->FindIce();
        if (mask == 0) {
            return S_OK;
        }
        ice->OpenDevice(mask, 0);
        if (ice->ProductText() != kBoxProduct) {
            return S_OK;
        }
        if (found != nullptr) {
            *found = true;
        }
        // Leaves the version and board id in the session, where they stay after this temporary
        // command set is gone.
        m_boxVersion = ice->ReadVersion(m_boardId);
        const bool firstProbe = first != nullptr && *first;
        if (firstProbe) {
            ice->SetReset(0);
            ice->ExitIceMode();
        }
        const WORD id = ice->ReadId();
        if (chipId != nullptr) {
            *chipId = id;
        }
        if (knownChip != nullptr) {
            const std::vector<DWORD> ids = IceIdList();
            *knownChip = std::find(ids.begin(), ids.end(), DWORD{id}) != ids.end();
        }
        if (firstProbe) {
            try {
                ice->IceOnline(kIceOnlineValue);
                ice->ResetAndStatus();
                ice->SetReset(1);
            } catch (const CUsbMscExcp&) {
            }
            *first = false;
        }
        ice->CloseDevice();
    } catch (CUsbMscExcp& error) {
        // A box that stopped answering is no finding: the caller learns of the failure, not of
        // a box with half its answers.
        if (found != nullptr) {
            *found = false;
        }
        if (knownChip != nullptr) {
            *knownChip = false;
        }
        return Fail(error, __FILE__, __LINE__);
    }
    return S_OK;
}

// Opens the box and lets the chip run freely, without starting the runner: nobody watches for a
// break afterwards. S_OK means that the box is there and took the run command.
HRESULT C_PcToIce::CheckBox() {
    StopRunner();
    try {
        CloseCommandSet();
        m_ice = MakeCommandSet(m_chipProperty);
        const DWORD bit = m_ice->OpenDevice(m_ice->FindIce(), 0);
        if (m_ice->ProductText() != kBoxProduct) {
            return E_FAIL;
        }
        m_driveBit = static_cast<int>(bit);
        m_ice->FreeRun();
        return S_OK;
    } catch (CUsbMscExcp& error) {
        if (error.Code() == 0x2B020057) {
            return E_FAIL;
        }
        return ICE_REPORT(error);
    }
}

// Returns 1 when no update is needed, possible or wanted, and also when one was sent. E_FAIL is
// left for a missing command set and for errors before the programming starts, whose cause is kept
// in m_firmwareFault.
HRESULT C_PcToIce::CheckFirmware() {
    if (!m_ice) {
        return E_FAIL;
    }
    I_IceNote& note = m_note != nullptr ? *m_note : C_ConsoleIceNote::Instance();
    bool programSent = false;
    bool noteOpen = false;
    m_firmwareFault.clear();
    try {
        m_boxVersion = m_ice->ReadVersion(m_boardId);
        // No firmware file ships with the program: without one there is nothing to offer, and
        // nothing to hold a download back for.
        if (m_ice->FirmwarePath().empty()) {
            GetAppLogger()->LogAt(
                "Board ID: 0x%X (%s) USB FW: %X. No F/W file is configured, no update is offered.", 3,
                __FILE__, __LINE__, m_boardId, m_ice->ChipModelName(), m_boxVersion);
            return 1;
        }
        m_fileVersion = m_ice->GetFwFileVersion();
        const std::string& settings = m_ice->SettingsPath();
        const int flag =
            static_cast<int>(GetPrivateProfileIntA("K210", "UpgradeFWFlag", 1, settings.c_str()));
        GetAppLogger()->LogAt("Board ID: 0x%X (%s) USB FW: %X. IDE FW: %X", 3, __FILE__, __LINE__, m_boardId,
                              m_ice->ChipModelName(), m_boxVersion, m_fileVersion);
        // Flag 1, the default, offers an update on any difference, so box 0x105 against file 0x104
        // is asked about too. Flag 0 offers it only to an older box. Other values, such as the 2
        // stored after a No, offer nothing.
        const bool offer =
            (flag == 1 && m_boxVersion != m_fileVersion) || (flag == 0 && m_boxVersion < m_fileVersion);
        if (!offer) {
            return 1;
        }
        platform::IPrompt& prompt = IcePrompt(m_prompt);
        int answer = IDNO;
        if (m_variant != 0) {
            answer = prompt.Ask(
                nullptr,
                FormatString("F/W Version is different.\nUpdate F/W with the bundled F/W file?\n\nF/W "
                             "of USB: %X.\nF/W of Tessaron: %X.",
                             m_boxVersion, m_fileVersion),
                "Tessaron", MB_YESNO);
        } else {
            answer = prompt.Ask(nullptr,
                                FormatString("F/W Versions are different.\nUpdate F/W with the bundled F/W "
                                             "file?\n\nF/W of USB: %X.\nF/W of IDE: %X.",
                                             m_boxVersion, m_fileVersion),
                                zolog::ModuleName(), MB_YESNO);
        }
        if (answer != IDYES) {
            // The console's cautious No is a No like any other: not asked again.
            WritePrivateProfileStringA("K210", "UpgradeFWFlag", "2", settings.c_str());
            return 1;
        }
        note.Open("FW version inconsistent, Update FW first ... ");
        noteOpen = true;
        GetAppLogger()->LogAt("FW version inconsistent, Update FW first ... ", 3, __FILE__, __LINE__);
        m_ice->DownloadFirmware(true);
        // Marks the point from which an exception is taken as the box restarting, not as a failed
        // update. It must stay between the transfer and the programming command.
        programSent = true;
        m_ice->ProgramFirmware();
        GetAppLogger()->LogAt("Done! Please re-start test.", 3, __FILE__, __LINE__);
        note.Close();
        return 1;
    } catch (CUsbMscExcp& error) {
        if (!programSent) {
            if (noteOpen) {
                note.Close();
            }
            const HRESULT result = ICE_REPORT(error);
            // ICE_REPORT has just stored the full text in the exception; that text is used when
            // the code is 0 or the exception has no message of its own.
            m_firmwareFault = error.Code() != 0 && !error.Message().empty() ? error.Message() : error.Text();
            return result;
        }
        // The box restarts with its new firmware and drops off the bus meanwhile.
        const uint64_t start = m_clock.Now();
        for (;;) {
            const uint64_t elapsed = m_clock.Now() - start;
            // Counts whole seconds at 12.5 percent each: 3500 ms gives 3 * 125 / 10 = 37, and 8000
            // ms gives 100. The note is updated before the time is tested, so the final value is
            // shown as well.
            note.Percent(static_cast<int>(elapsed / 1000 * 125 / 10));
            if (elapsed >= kRestartWaitMs) {
                break;
            }
            m_clock.Pause(kRestartStepMs);
        }
        const std::string text = ErrorText(error);
        // Separates the step line from the system line of ErrorText. The one-part text of a
        // missing box has no line break, and the second part is then empty.
        const size_t split = text.find('\n');
        GetAppLogger()->LogAt("Execution exception: AppErrCode(%s), SysErrCode(%s)", 1, __FILE__, __LINE__,
                              text.substr(0, split).c_str(),
                              split == std::string::npos ? "" : text.substr(split + 1).c_str());
        note.Close();
        return 1;
    }
}

// ---------------------------------------------------------------- runner

void C_PcToIce::Prepare() {
    // Clears the end marks of the previous run. With m_done still set GoAndWait would return at
    // once, and with m_stopRequested still set the runner would leave in its first round.
    m_done.Reset();
    m_stopRequested = false;
    m_runEnded = false;
    // The cause of the last run is no answer while the next one goes on.
    m_lastStatus = kRunning;
}

// Only leaves a mark. The runner looks at it after its next 10 ms pause, so a status read already
// under way is finished first.
void C_PcToIce::RequestStop() {
    m_stopRequested = true;
}

// Called after the box has taken its run or step command, so that the runner's first status read
// belongs to the new run.
void C_PcToIce::StartRunner() {
    m_runner.Start(this);
    m_runner.Begin();
}

// Ends the polling, not the chip: no stop command is sent to the box. It is called whether or not
// a runner is active.
void C_PcToIce::StopRunner() {
    m_runner.Stop(true);
    m_runner.CleanUp();
    // A runner stopped on request ends without a notice: its run is over all the same.
    m_runEnded = true;
}

// The runner's loop ends in three ways: on a stop request, without a notice and without setting
// m_done; on a missing or silent box, with notice kind 4; or on a halt, with the break notice.
// Idle and stop mode do not end it, since the chip can wake up from them.
int C_PcToIce::Run() {
    bool failing = false;
    uint64_t failingSince = 0;
    BYTE last = m_lastStatus;
    for (;;) {
        m_clock.Pause(kRunnerPollMs);
        if (m_stopRequested) {
            return 0;
        }
        int kind = 5;
        BYTE status = m_lastStatus;
        if (!m_ice) {
            kind = 4;
        } else {
            try {
                status = ReadStatusCode();
                failing = false;
            } catch (CUsbMscExcp& error) {
                Report(error, __FILE__, __LINE__);
                // The first failed read only notes the time, and any good read starts the count
                // anew. Meanwhile the status stays at the last one stored, which is running, idle
                // or stop mode while a run goes on, so the loop polls again instead of reporting a
                // break.
                if (!failing) {
                    failing = true;
                    failingSince = m_clock.Now();
                } else if (m_clock.Now() - failingSince >= kRunnerGiveUpMs) {
                    kind = 4;
                }
            }
        }
        last = status;
        if (kind == 4) {
            Notify(4, status, true);
            break;
        }
        if (status == kRunning) {
            m_powerDown = 0;
            continue;
        }
        if (status == kIdle || status == kStopMode) {
            // Idle or stop mode is announced once, when it is entered. The mark holds back repeats
            // on later polls until the chip is seen running again, and it makes Go, the step calls
            // and the memory calls refuse meanwhile.
            if (m_powerDown == 0) {
                m_powerDown = 1;
                if (Notify(5, status, false)) {
                    m_powerDown = 0;
                    break;
                }
            }
            continue;
        }
        m_powerDown = 0;
        Notify(5, status, true);
        break;
    }
    // Also when no notice was posted (a run mode that reports nothing).
    m_runEnded = true;
    // Stored before m_done is set, so that a thread woken by the event already finds the final
    // status.
    m_lastStatus = last;
    m_done.Set();
    return 0;
}

// The list handed out with each notice holds a plain pointer to the record, so its slot is cleared
// together with the record.
void C_PcToIce::FreeBreakRecord() {
    m_breakRecord.reset();
    m_breakList.items[0] = nullptr;
}

// Returns the notice kind. 6 is idle or stop mode, without a record. 4 is a free run that ended
// for a cause with no record, and its registers are not read. 1 means a register upload was tried,
// with a record if the cause is a known one.
int C_PcToIce::BuildBreakRecord(BYTE status) {
    FreeBreakRecord();
    if (status == kIdle || status == kStopMode) {
        return 6;
    }
    auto record = std::make_unique<sIceBreakRecord>();
    record->cause = status;
    const auto setText = [&record](const std::string& text) {
        // snprintf cuts a long text to the field and terminates it; the length is then taken from
        // the field, so it counts what was kept.
        std::snprintf(record->text, sizeof(record->text), "%s", text.c_str());
        record->length = static_cast<int32_t>(std::strlen(record->text));
        record->flags = sIceBreakRecord::kText | sIceBreakRecord::kOwnsText;
    };
    if (status >= 0xE0 && status <= 0xE3) {
        // The low digit is the number shown: raw status 0x12 was translated to 0xE2 and reads
        // "hardware breakpoint 2".
        setText(FormatString("Break by hardware breakpoint %d", status & 0x0F));
    } else if ((status >= 0xE4 && status <= 0xEE) || status == 0xF0) {
        // These causes carry no text; what they tell is the program counter, filled in after the
        // register upload below.
        record->length = 4;
        record->flags = sIceBreakRecord::kProgramCounter;
    } else if (status == 0xEF) {
        setText("Trace buffer full break");
    } else if (status == 0xF1) {
        setText("Break by accessing to RAM reserved region!!!");
    } else if (status == 0xF3) {
        setText("Break by accessing to reserved region!!!");
    } else if (status == 0xF4) {
        setText("Break by writing to read-only region!!!");
    } else if (m_runMode == kFreeRun) {
        return 4;
    } else {
        // An unknown cause of a step still leaves the registers read, with no record to show.
        record.reset();
    }
    // The registers must be read before the record is completed, because this is what sets
    // m_pcWord. A failed upload is shown to the user but does not hold the record back.
    try {
        UpdateRegister();
    } catch (CUsbMscExcp& error) {
        Report(error, __FILE__, __LINE__);
        IcePrompt(m_prompt).Ask(
            nullptr, FormatString("ICE status was broken! Please restart ICE.%s", error.Text().c_str()), "",
            MB_OK | MB_ICONERROR);
    }
    if (record) {
        record->pcWord = m_pcWord;
        m_breakRecord = std::move(record);
        m_breakList.items[0] = m_breakRecord.get();
    }
    return 1;
}

// Builds the record for the run's end or power-down and posts it. The result is true only for kind
// 4, which tells Run that the run is over. Run modes other than free run and step run post
// nothing; Run then marks the end itself.
bool C_PcToIce::Notify(int kind, BYTE status, bool last) {
    FreeBreakRecord();
    const auto post = [this, last, status](int wParam) {
        if (last || wParam == 4) {
            m_runEnded = true;
            // Only now may a host see the break: one that sees it and runs again at once finds
            // no run going on.
            m_lastStatus = status;
        }
        // Read once, so that the null test and the post use the same window.
        const HWND window = m_mainWnd;
        if (window == nullptr || m_suppress != 0) {
            return;
        }
        std::string copy;
        if (m_breakRecord) {
            // The message is handled later, when the next notice or step may already have freed
            // the record. The payload therefore carries a copy of its bytes.
            copy.assign(reinterpret_cast<const char*>(m_breakRecord.get()), sizeof(sIceBreakRecord));
        }
        platform::PostMessageWithPayload(window, WM_ICE_BREAK, static_cast<WPARAM>(wParam),
                                         reinterpret_cast<LPARAM>(&m_breakList), std::move(copy));
    };
    if (kind == 4) {
        post(4);
        return true;
    }
    if (m_runMode != kFreeRun && m_runMode != kStepRun) {
        return false;
    }
    const int noticeKind = BuildBreakRecord(status);
    post(noticeKind);
    return noticeKind == 4;
}

// ---------------------------------------------------------------- status

BYTE C_PcToIce::TranslateStatus(BYTE s) {
    // The two power-down codes lie inside the range that means running, so they must be tested
    // before it: 0x8F is stop mode, 0x8E idle, and 0x80 or 0x90 just running.
    if (s == 0x8F) {
        return kStopMode;
    }
    if (s == 0x8E) {
        return kIdle;
    }
    if (s >= 0x80) {
        return kRunning;
    }
    if (s == 0x00 || s == 0x0B) {
        return kHalted;
    }
    if (s == 0x0A) {
        return 0xF0;
    }
    // Bit 4 marks a breakpoint and the low four bits tell which one: 0x13 becomes 0xE3, and 0x1F
    // becomes 0xEF, the trace-buffer break.
    if ((s & 0x10) != 0) {
        return static_cast<BYTE>(0xE0 | (s & 0x0F));
    }
    switch (s) {
    case 0x08:
        return 0xF3;
    case 0x09:
        return 0xF4;
    case 0x0C:
        return 0xF1;
    // An unknown code passes unchanged. It is below 0x80 here, so it cannot be mistaken for one of
    // the 0xE0 to 0xF4 causes.
    default:
        return s;
    }
}

BYTE C_PcToIce::ReadStatusCode() {
    BYTE status = 0;
    // Such chips report 16 bits. The full word is compared first, because 0x0000 and 0xB200 share
    // the low byte 0: translated by that byte alone, a chip in stop mode would pass for a halted
    // one.
    if (ChipBool("MCPSpecialDebugPin")) {
        const WORD raw = m_ice->ReadRawStatus();
        GetAppLogger()->LogAt("ICE Status:0x%04X", 5, __FILE__, __LINE__, raw);
        status = raw == 0x0000   ? kStopMode
                 : raw == 0xB200 ? kHalted
                                 : TranslateStatus(static_cast<BYTE>(raw));
    } else {
        status = TranslateStatus(m_ice->ReadStatus());
    }
    // A break the runner reads is kept back until its run has ended (Notify shows it then).
    if (m_runEnded || status == kRunning || status == kIdle || status == kStopMode) {
        m_lastStatus = status;
    }
    // These are literals, so the pointer posted as lParam stays valid however late the window
    // handles the message.
    const char* text = status == kStopMode  ? "Stop Mode..."
                       : status == kIdle    ? "Idle Mode..."
                       : status == kRunning ? "Running..."
                                            : nullptr;
    const HWND window = m_notifyWnd;
    if (text != nullptr && window != nullptr) {
        platform::PostMessageWithPayload(window, WM_ICE_STATUS, 4, reinterpret_cast<LPARAM>(text), text);
    }
    return status;
}

HRESULT C_PcToIce::ReadStatus(BYTE* status) {
    if (!m_ice) {
        return E_FAIL;
    }
    try {
        const BYTE value = ReadStatusCode();
        if (status != nullptr) {
            *status = value;
        }
        return S_OK;
    } catch (CUsbMscExcp& error) {
        return ICE_REPORT(error);
    }
}

// Polls every 10 ms until the chip stops. A time-out is S_OK too, with *status still at running,
// idle or stop mode, so callers must look at the status and not only at the result. At least one
// status is read, even with a limit of 0.
HRESULT C_PcToIce::WaitHalt(DWORD milliseconds, BYTE* status) {
    if (!m_ice) {
        return E_FAIL;
    }
    const uint64_t start = m_clock.Now();
    BYTE value = m_lastStatus;
    try {
        for (;;) {
            value = ReadStatusCode();
            if (value == kRunning) {
                m_powerDown = 0;
            } else if (value == kIdle || value == kStopMode) {
                // A chip in idle or stop mode has not halted: the wait goes on, and the mark is
                // left for the calls that refuse to work in that state.
                m_powerDown = 1;
            } else {
                m_powerDown = 0;
                break;
            }
            if (m_clock.Now() - start >= milliseconds) {
                break;
            }
            m_clock.Pause(kRunnerPollMs);
        }
    } catch (CUsbMscExcp& error) {
        return ICE_REPORT(error);
    }
    if (status != nullptr) {
        *status = value;
    }
    return S_OK;
}

// ---------------------------------------------------------------- run control

HRESULT C_PcToIce::Go() {
    // A chip in idle or stop mode takes no run command; Halt brings it out of there by a reset.
    // The test comes before StopRunner, so a refused call leaves a watching runner at work.
    if (m_powerDown != 0 || !m_ice) {
        return E_FAIL;
    }
    StopRunner();
    // A running chip has no program counter to tell until it stops again.
    m_pcWord = 0;
    try {
        m_ice->FreeRun();
    } catch (CUsbMscExcp& error) {
        return ICE_REPORT(error);
    }
    // Set before the runner starts, because Notify and BuildBreakRecord decide by it what to post.
    m_runMode = kFreeRun;
    StartRunner();
    return S_OK;
}

// Blocks until the run ends or the caller's event is set. *status must have room for four bytes:
// the page register and the first three bytes of the register block. When the event ends the wait,
// they are zero, the result is S_OK and the chip has not been told to stop.
HRESULT C_PcToIce::GoAndWait(const C_IceEvent* stop, BYTE* status) {
    if (Go() != S_OK) {
        return E_FAIL;
    }
    for (;;) {
        // Waits in slices of 10 ms, so that the caller's stop event is looked at between them.
        if (m_done.Wait(std::chrono::milliseconds(kRunnerPollMs))) {
            break;
        }
        if (stop != nullptr && stop->IsSet()) {
            StopRunner();
            if (status != nullptr) {
                std::memset(status, 0, 4);
            }
            return S_OK;
        }
    }
    StopRunner();
    HRESULT result = S_OK;
    try {
        UpdateRegister();
    } catch (CUsbMscExcp& error) {
        result = ICE_REPORT(error);
    }
    if (status != nullptr) {
        // Cleared first, so that positions outside the RAM image read as 0. The bytes come from
        // the image that UpdateRegister has just refreshed, not from the box directly.
        std::memset(status, 0, 4);
        const size_t page = m_chip.dwPageRegisterPos;
        const size_t block = m_chip.dwRegisterBlockPos;
        if (m_ramImage != nullptr && page < m_ramImageSize) {
            status[0] = m_ramImage[page];
        }
        if (m_ramImage != nullptr && block + 3 <= m_ramImageSize) {
            std::memcpy(status + 1, m_ramImage + block, 3);
        }
    }
    return result;
}

// The step that does not wait: the runner sees the halt and reports it with a notice, as after Go.
// Step is the blocking counterpart and posts no break notice.
HRESULT C_PcToIce::StepRun() {
    if (m_powerDown != 0 || !m_ice) {
        return E_FAIL;
    }
    StopRunner();
    m_pcWord = 0;
    try {
        m_ice->StepAndStatus();
    } catch (CUsbMscExcp& error) {
        return ICE_REPORT(error);
    }
    m_runMode = kStepRun;
    StartRunner();
    return S_OK;
}

HRESULT C_PcToIce::Step() {
    if (m_powerDown != 0 || !m_ice) {
        return E_FAIL;
    }
    StopRunner();
    FreeBreakRecord();
    try {
        m_ice->StepAndStatus();
    } catch (CUsbMscExcp& error) {
        return ICE_REPORT(error);
    }
    BYTE status = 0;
    if (WaitHalt(kStatusWaitMs, &status) != S_OK) {
        return E_FAIL;
    }
    // Only kind 1 counts as a finished step. A step that put the chip into idle or stop mode gives
    // 6, and so E_FAIL; the record stays in m_breakRecord for the caller's side to read.
    return BuildBreakRecord(status) == 1 ? S_OK : E_FAIL;
}

// Without an open box there is nothing to halt, and that is S_OK. Otherwise S_OK means that the
// chip stopped because of this call.
HRESULT C_PcToIce::Halt(int* flag) {
    if (flag != nullptr) {
        *flag = 0;
    }
    if (!m_ice || !m_ice->IsOpen()) {
        return S_OK;
    }
    StopRunner();
    try {
        // An idle or stopped chip is recovered by a reset. E_FAIL tells the caller that the chip
        // was restarted, not halted where it stood. WaitHalt within Reset clears the power-down
        // mark once it reads a halt.
        if (m_powerDown != 0) {
            m_ice->SetReset(0);
            Reset(false);
            m_ice->SetReset(1);
            UpdateRegister();
            return E_FAIL;
        }
        m_ice->StopAndStatus();
        BYTE status = 0;
        if (WaitHalt(kStatusWaitMs, &status) != S_OK) {
            return E_FAIL;
        }
        if (status == kIdle || status == kStopMode) {
            return E_FAIL;
        }
        UpdateRegister();
        // The registers are refreshed for every kind of stop, but a chip that had just hit a
        // breakpoint, say 0xE1, still gives E_FAIL.
        return status == kHalted ? S_OK : E_FAIL;
    } catch (CUsbMscExcp& error) {
        return ICE_REPORT(error);
    }
}

// A reset chip must come to a plain halt: translated breakpoint codes such as 0xE1 are 0x80 or
// more and fail. Halt passes false and reads the registers itself after SetReset(1).
HRESULT C_PcToIce::Reset(bool update) {
    if (!m_ice) {
        return E_FAIL;
    }
    m_pcWord = 0;
    try {
        m_ice->ResetAndStatus();
        BYTE status = 0;
        if (WaitHalt(kStatusWaitMs, &status) != S_OK || status >= 0x80) {
            return E_FAIL;
        }
        if (update) {
            UpdateRegister();
        }
        return S_OK;
    } catch (CUsbMscExcp& error) {
        return ICE_REPORT(error);
    }
}

// Waits at most 2 seconds and leaves on any status but running, idle and stop mode included.
// Errors of the status read pass through as exceptions, so callers need a try block around it.
HRESULT C_PcToIce::PollWhileRunning() {
    const uint64_t start = m_clock.Now();
    while (ReadStatusCode() == kRunning) {
        if (m_clock.Now() - start >= kRegisterPollMs) {
            return E_FAIL;
        }
        m_clock.Pause(50);
    }
    return S_OK;
}

// Writes the register's code, then its value, and lets BreakRun follow. For index 4 and value
// 0x1234, 0x34 goes to the value address and 0x12 to the high one; the known program counter takes
// the new low 16 bits and keeps its page.
HRESULT C_PcToIce::SetCpuRegister(int index, DWORD value) {
    if (index < 0 || index > 5 || !m_ice) {
        return E_FAIL;
    }
    try {
        m_ice->SfrDownload(kRegisterSelect, kRegisterCodes[index], true);
        m_ice->SfrDownload(kRegisterValue, static_cast<BYTE>(value), true);
        if (index == 4) {
            m_ice->SfrDownload(kRegisterHigh, static_cast<BYTE>(value >> 8), true);
            m_pcWord = (m_pcWord & 0xFFFF0000u) | (value & 0xFFFF);
        }
        m_ice->BreakRun();
        return PollWhileRunning();
    } catch (CUsbMscExcp& error) {
        return ICE_REPORT(error);
    }
}

// ---------------------------------------------------------------- registers and memory

void C_PcToIce::UploadSpecialRegister(BYTE* destination) {
    // Selects the dump, runs BreakRun and must wait for the chip to stop before the seven bytes
    // are read. Failure is an exception, not a result, so callers need a try block. The bytes are
    // reordered: destination[0] is dump[2], and destination[4] and [5], the program counter, are
    // dump[0] and dump[1].
    m_ice->SfrDownload(kRegisterSelect, 0, true);
    m_ice->BreakRun();
    if (PollWhileRunning() != S_OK) {
        throw CUsbMscExcp(0, "C_PcToIce::UploadUCSpecialRegister",
                          "The chip did not stop for the register upload.");
    }
    BYTE dump[7] = {};
    m_ice->SfrUpload(kRegisterDump, dump, sizeof(dump));
    for (int i = 0; i < 7; ++i) {
        destination[i] = dump[kRegisterOrder[i]];
    }
}

// The form for callers outside the class, with exceptions turned into E_FAIL. The destination must
// hold seven bytes.
HRESULT C_PcToIce::UploadUCSpecialRegister(BYTE* destination) {
    if (!m_ice || destination == nullptr) {
        return E_FAIL;
    }
    try {
        UploadSpecialRegister(destination);
        return S_OK;
    } catch (CUsbMscExcp& error) {
        return ICE_REPORT(error);
    }
}

// Returns the program counter with its page: page 0x01, registers[5] 0x23 and registers[4] 0x45
// give 0x012345. The page is read only if its position lies in the SFR range; otherwise it counts
// as 0.
DWORD C_PcToIce::ReadRegisters(BYTE* registers) {
    UploadSpecialRegister(registers);
    const size_t page = m_chip.dwPageRegisterPos;
    BYTE pageByte = 0;
    if (page >= m_chip.dwSfrBase && page < m_chip.dwSfrEnd) {
        m_ice->SfrUpload(static_cast<DWORD>(page - m_chip.dwSfrBase), &pageByte, 1);
    }
    return DWORD{pageByte} << 16 | DWORD{registers[4]} | DWORD{registers[5]} << 8;
}

// Refreshes the register bytes in the RAM image and the known program counter. The counter changes
// only after the whole read succeeded, and exceptions go on to the caller.
HRESULT C_PcToIce::UpdateRegister() {
    if (m_ramImage == nullptr || !m_ice) {
        // Nothing was read: whatever moved the chip left its program counter untold.
        m_pcWord = 0;
        return S_OK;
    }
    GetAppLogger()->LogAt("C_PcToIce::UpdateRegister", 5, __FILE__, __LINE__);
    const size_t block = m_chip.dwRegisterBlockPos;
    const size_t page = m_chip.dwPageRegisterPos;
    // Nothing is written outside the image.
    BYTE registers[7] = {};
    const DWORD pc = ReadRegisters(registers);
    if (block + sizeof(registers) <= m_ramImageSize) {
        std::memcpy(m_ramImage + block, registers, sizeof(registers));
    }
    if (page < m_ramImageSize) {
        m_ramImage[page] = static_cast<BYTE>(pc >> 16);
    }
    m_pcWord = pc;
    return S_OK;
}

// 0 stands for "not known", so a counter that really is 0 is read anew on each call. The chip is
// asked only when no runner is active and it is not powered down, since the read itself sends a
// BreakRun; in the other cases 0 comes back.
DWORD C_PcToIce::ReadPcWord() {
    const DWORD known = m_pcWord;
    if (known != 0 || !m_ice || !m_ice->IsOpen() || m_powerDown != 0 || RunnerActive()) {
        return known;
    }
    try {
        BYTE registers[7] = {};
        const DWORD pc = ReadRegisters(registers);
        m_pcWord = pc;
        return pc;
    } catch (CUsbMscExcp& error) {
        ICE_REPORT(error);
        return 0;
    }
}

// Splits the range at the SFR base, because RAM and SFRs are read by different commands. With a
// RAM limit of 0x800 and SFRs from 0xF80, 0x900 bytes at 0x700 read RAM 0x700-0x7FF to the start
// of the destination and the SFRs from 0xF80 on to destination + 0x880. The gap between them is
// not written.
HRESULT C_PcToIce::UploadUCRamAndFunctionRegister(WORD address, WORD length, BYTE* destination) {
    if (m_powerDown != 0 || !m_ice) {
        return E_FAIL;
    }
    if (destination == nullptr) {
        return length == 0 ? S_OK : E_FAIL;
    }
    if (length == 0) {
        return S_OK;
    }
    const DWORD start = address;
    // Computed in 32 bits, so the end of a range near 0xFFFF does not wrap round to a small
    // address.
    const DWORD end = start + length;
    const DWORD sfrBase = m_chip.dwSfrBase;
    const DWORD ramLimit = std::min(sfrBase, m_ramSize + m_chip.dwRamWindowSize);
    try {
        if (start < ramLimit) {
            const DWORD ramEnd = std::min(end, ramLimit);
            GetAppLogger()->LogAt("C_PcToIce::UploadUCRamAndFunctionRegister RAM 0x%X-0x%X", 5, __FILE__,
                                  __LINE__, start, ramEnd);
            m_ice->RamUpload(start, destination, ramEnd - start);
        }
        if (end > sfrBase) {
            const DWORD from = std::max(start, sfrBase);
            const DWORD to = std::min(end, m_chip.dwSfrEnd);
            if (from < to) {
                GetAppLogger()->LogAt("C_PcToIce::UploadUCRamAndFunctionRegister SFR 0x%X-0x%X", 5, __FILE__,
                                      __LINE__, from, to);
                m_ice->SfrUpload(from - sfrBase, destination + (from - start), to - from);
            }
        }
        return S_OK;
    } catch (CUsbMscExcp& error) {
        return ICE_REPORT(error);
    }
}

// Addresses from the SFR base on go out as offsets from that base. The check flag counts only
// there; a RAM write ignores it.
HRESULT C_PcToIce::WriteRegister(WORD address, BYTE value, bool check) {
    if (m_powerDown != 0 || !m_ice) {
        return E_FAIL;
    }
    try {
        if (address < m_chip.dwSfrBase) {
            m_ice->RamDownload(address, value);
        } else {
            m_ice->SfrDownload(address - m_chip.dwSfrBase, value, check);
        }
        return S_OK;
    } catch (CUsbMscExcp& error) {
        return ICE_REPORT(error);
    }
}

// The kind chooses where the range lands and whether it is erased first. 0 is an offset from the
// code base without erasing, 1 an offset into the window at m_windowStart with erasing, 2 the
// address as given without erasing, and any other value the address as given with erasing.
HRESULT C_PcToIce::WriteCode(DWORD first, DWORD last, const BYTE* data, DWORD chunk, int kind) {
    if (m_powerDown != 0 || data == nullptr || !m_ice) {
        return E_FAIL;
    }
    const DWORD base = m_chip.dwCodeFlashBase;
    // The empty range (last just before first) is all that may run backwards.
    if (first < base || uint64_t{last} + 1 < first) {
        return E_FAIL;
    }
    const DWORD length = static_cast<DWORD>(uint64_t{last} + 1 - first);
    DWORD address = first;
    bool erase = true;
    switch (kind) {
    case 0:
        address = first - base;
        erase = false;
        break;
    case 1:
        // With a window at 0x2000, the byte 0x10 above the code base goes to 0x2010.
        address = first - base + m_windowStart;
        break;
    case 2:
        erase = false;
        break;
    default:
        break;
    }
    try {
        return m_ice->FlashWriter().Download(data, length, address, chunk, erase) == 1 ? S_OK : E_FAIL;
    } catch (CUsbMscExcp& error) {
        return ICE_REPORT(error);
    }
}

// Reads what WriteCode addresses by the same kinds 0 and 1; all other kinds take the address as
// given. An empty range, with last just before first, is S_OK and does not reach the box.
HRESULT C_PcToIce::ReadCode(DWORD first, DWORD last, BYTE* destination, int kind) {
    if (m_powerDown != 0 || destination == nullptr || !m_ice) {
        return E_FAIL;
    }
    const DWORD base = m_chip.dwCodeFlashBase;
    if (first < base || std::max(first, last) < base || uint64_t{last} + 1 < first) {
        return E_FAIL;
    }
    if (uint64_t{last} + 1 == first) {
        return S_OK;
    }
    const DWORD length = last - first + 1;
    C_FlashPageWriter& writer = m_ice->FlashWriter();
    try {
        if (kind == 0) {
            writer.ReadAligned(destination, length, first - base);
        } else if (kind == 1) {
            // The window comes first and the flash from 0 follows it. With a window
            // 0x58000-0x5A000 (size 0x2000), 0x200 bytes at offset 0x1F00 are read as 0x100 from
            // 0x59F00 and then 0x100 from address 0; a start at offset 0x2100 reads from 0x100.
            const DWORD size = m_windowEnd - m_windowStart;
            const DWORD offset = first - base;
            if (offset >= size) {
                writer.ReadAligned(destination, length, offset - size);
            } else if (uint64_t{offset} + length <= size) {
                writer.ReadAligned(destination, length, m_windowStart + offset);
            } else {
                const DWORD head = size - offset;
                writer.ReadAligned(destination, head, m_windowStart + offset);
                writer.ReadAligned(destination + head, length - head, 0);
            }
        } else {
            writer.ReadAligned(destination, length, first);
        }
        return S_OK;
    } catch (CUsbMscExcp& error) {
        return ICE_REPORT(error);
    }
}

// Writes one byte as the range from address to address, with the erasing kind 1. A missing or
// negative SliceModification is passed on as chunk 0.
HRESULT C_PcToIce::ModifyCode(DWORD address, BYTE value) {
    const int chunk = ChipInt("SliceModification");
    return WriteCode(address, address, &value, chunk > 0 ? static_cast<DWORD>(chunk) : 0, 1);
}

HRESULT C_PcToIce::EraseRange(DWORD address, DWORD length) {
    if (!m_ice) {
        return E_FAIL;
    }
    try {
        return m_ice->FlashWriter().EraseRange(address, length) ? S_OK : E_FAIL;
    } catch (CUsbMscExcp& error) {
        return ICE_REPORT(error);
    }
}

HRESULT C_PcToIce::PageErase(DWORD address) {
    if (!m_ice) {
        return E_FAIL;
    }
    try {
        m_ice->PageErase(address);
        return S_OK;
    } catch (CUsbMscExcp& error) {
        return ICE_REPORT(error);
    }
}

// Each round erases, resets and, if the chip settings ask for BlankCheck, reads everything back
// for 0xFF. Without that setting S_OK says only that the commands were accepted.
HRESULT C_PcToIce::ChipErase(DWORD length) {
    if (!m_ice) {
        return E_FAIL;
    }
    if (length == 0) {
        length = kDefaultChipEraseLength;
    }
    const bool blankCheck = ChipBool("BlankCheck");
    // Missing settings read as 0; raising them to 1 ensures at least one erase in a round and one
    // failed check before the question.
    const int recheck = std::max(1, ChipInt("RecheckTimesBeforeAsk"));
    const int times = std::max(1, ChipInt("ChipEraseTimes"));
    try {
        int failed = 0;
        std::vector<BYTE> flash;
        for (;;) {
            for (int i = 0; i < times; ++i) {
                m_ice->ChipErase();
            }
            m_ice->ResetAndStatus();
            if (!blankCheck) {
                return S_OK;
            }
            flash.assign(length, 0);
            m_ice->FlashWriter().ReadAligned(flash.data(), length, 0);
            const bool codeBlank = std::all_of(flash.begin(), flash.end(), [](BYTE b) { return b == 0xFF; });
            BYTE config[4] = {};
            // The configuration bytes are read only after the code area proved blank, so the
            // question below names the first area that failed.
            if (codeBlank) {
                m_ice->FlashWriter().ReadAligned(config, sizeof(config), kConfigAddress);
            }
            const bool configBlank =
                codeBlank && std::all_of(config, config + 4, [](BYTE b) { return b == 0xFF; });
            if (codeBlank && configBlank) {
                return S_OK;
            }
            // With a recheck count of 3, the question comes after the third failed round, and a
            // Yes allows three more. The console prompt answers No, which ends the loop when
            // nobody is there.
            if (++failed >= recheck) {
                const char* question = !codeBlank ? "Error: Whole chip erase blank check fail! Erase again?"
                                                  : "Error: CONFIG region blank check fail! Erase again?";
                if (IcePrompt(m_prompt).Ask(nullptr, question, "", MB_YESNO | MB_ICONERROR) != IDYES) {
                    return E_FAIL;
                }
                failed = 0;
            }
        }
    } catch (CUsbMscExcp& error) {
        return ICE_REPORT(error);
    }
}

// Takes the RAM and ROM settings from MemConfig.ini if it gives them, and works them out from the
// sizes otherwise. Both are settled before the first command, so a malformed entry fails without a
// half-configured box.
HRESULT C_PcToIce::ConfigChip(DWORD ramSize, DWORD romSize) {
    if (!m_ice) {
        return E_FAIL;
    }
    std::vector<BYTE> ram;
    std::vector<BYTE> rom;
    const std::string folder = m_ice->ModuleFolder();
    const std::string memConfig = folder + "MemConfig.ini";
    platform::PrivateProfile file(memConfig);
    // A missing or empty entry is no error: the bytes stay empty, which tells the code below to
    // compute them. A value of the wrong length or with other characters fails.
    const auto fromFile = [&](const char* section, size_t count, std::vector<BYTE>& bytes) {
        const std::optional<std::string> value = file.Read(section, "CFG");
        if (!value || value->empty()) {
            return true;
        }
        if (value->size() > 32 || !ParseHexBytes(*value, bytes) || bytes.size() != count) {
            GetAppLogger()->LogAt("C_PcToIce::ConfigChip, [%s] CFG=\"%s\" of %s does not give %zu bytes", 1,
                                  __FILE__, __LINE__, section, value->c_str(), memConfig.c_str(), count);
            return false;
        }
        return true;
    };
    if (!fromFile("RAM", 2, ram) || !fromFile("ROM", 9, rom)) {
        return E_FAIL;
    }
    if (ram.empty()) {
        // The box gets the last address, low byte first: 0x2000 bytes of RAM give 0x1FFF, sent as
        // FF 1F.
        const DWORD n = ramSize - 1;
        ram = {static_cast<BYTE>(n), static_cast<BYTE>(n >> 8)};
    }
    // Taken from the argument even when the file supplied the bytes. It limits what
    // UploadUCRamAndFunctionRegister reads as RAM.
    m_ramSize = ramSize;
    if (rom.empty()) {
        rom.assign(9, 0);
        rom[0] = 0x00;
        rom[1] = 0x10;
        const DWORD n = romSize - 1;
        // Up to 64 KB one range is enough: size 0x10000 gives 00 10 FF FF 00 00 00 00 01. Above
        // that the rest goes into bytes 4 to 7 in units of 256 bytes: size 0x60000 gives 00 10 FF
        // FF 00 01 FF 05 03.
        if (n <= 0xFFFF) {
            rom[2] = static_cast<BYTE>(n);
            rom[3] = static_cast<BYTE>(n >> 8);
            rom[8] = 1;
        } else {
            rom[2] = 0xFF;
            rom[3] = 0xFF;
            rom[4] = 0x00;
            rom[5] = 0x01;
            rom[6] = static_cast<BYTE>(n >> 8);
            rom[7] = static_cast<BYTE>(n >> 16);
            rom[8] = 3;
        }
    }
    try {
        m_ice->ChipRamConfiguration(ram.data());
        m_ice->ChipRomConfiguration(rom.data());
        return S_OK;
    } catch (CUsbMscExcp& error) {
        return ICE_REPORT(error);
    }
}

// ---------------------------------------------------------------- pass-through

namespace {

// The common frame of the calls below: no command set is E_FAIL, and an exception is reported and
// becomes E_FAIL. The log names this place, not the method that called. Output values are written
// inside the call after the box has answered, so they stay untouched when it throws.
template <typename Call> HRESULT Pass(const C_PcToIce& session, CUsbMscIceK210* ice, Call&& call) {
    if (ice == nullptr) {
        return E_FAIL;
    }
    try {
        call(*ice);
        return S_OK;
    } catch (CUsbMscExcp& error) {
        session.Report(error, __FILE__, __LINE__);
        return E_FAIL;
    }
}

} // namespace

// Also refreshes the version and board id kept in the session, whether or not the caller wants
// them; both pointers may be null.
HRESULT C_PcToIce::ReadVersion(DWORD* version, BYTE* boardId) {
    return Pass(*this, m_ice.get(), [&](CUsbMscIceK210& ice) {
        m_boxVersion = ice.ReadVersion(m_boardId);
        if (version != nullptr) {
            *version = m_boxVersion;
        }
        if (boardId != nullptr) {
            *boardId = m_boardId;
        }
    });
}

HRESULT C_PcToIce::ReadChipId(WORD* id) {
    return Pass(*this, m_ice.get(), [&](CUsbMscIceK210& ice) {
        const WORD value = ice.ReadId();
        if (id != nullptr) {
            *id = value;
        }
    });
}

HRESULT C_PcToIce::GetSpiId(DWORD* id) {
    return Pass(*this, m_ice.get(), [&](CUsbMscIceK210& ice) {
        const DWORD value = ice.GetSpiId();
        if (id != nullptr) {
            *id = value;
        }
    });
}

// The length comes before the address here, while the host interface's WriteSPIFlash takes the
// address first. Both are DWORD, so a swap would compile without a word.
HRESULT C_PcToIce::SpiFlashWrite(const BYTE* data, DWORD length, DWORD address) {
    return Pass(*this, m_ice.get(), [&](CUsbMscIceK210& ice) { ice.SpiFlashWrite(data, length, address); });
}

HRESULT C_PcToIce::SpiFlashRead(BYTE* destination, DWORD length, DWORD address) {
    return Pass(*this, m_ice.get(),
                [&](CUsbMscIceK210& ice) { ice.SpiFlashRead(destination, length, address); });
}

HRESULT C_PcToIce::SetAddressHWBreakPoint(BYTE index, DWORD address) {
    return Pass(*this, m_ice.get(), [&](CUsbMscIceK210& ice) { ice.SetAddressHWBreakPoint(index, address); });
}

HRESULT C_PcToIce::SetMultiTimeHWBreakPoint(BYTE index, DWORD address, BYTE count) {
    return Pass(*this, m_ice.get(),
                [&](CUsbMscIceK210& ice) { ice.SetMultiTimeHWBreakPoint(index, address, count); });
}

HRESULT C_PcToIce::SetSingleTimeHWBreakPoint(BYTE index, DWORD address, BYTE b1, BYTE b2, BYTE b3) {
    return Pass(*this, m_ice.get(),
                [&](CUsbMscIceK210& ice) { ice.SetSingleTimeHWBreakPoint(index, address, b1, b2, b3); });
}

HRESULT C_PcToIce::EnableHWBreakPoint(WORD mask) {
    return Pass(*this, m_ice.get(), [&](CUsbMscIceK210& ice) { ice.EnableHWBreakPoint(mask); });
}

// Entering and leaving differ only in the value given to SetIsck1, 5 here and 2 in
// LeaveProgramming.
HRESULT C_PcToIce::EnterProgramming() {
    return Pass(*this, m_ice.get(), [](CUsbMscIceK210& ice) { ice.SetIsck1(5); });
}

HRESULT C_PcToIce::LeaveProgramming() {
    return Pass(*this, m_ice.get(), [](CUsbMscIceK210& ice) { ice.SetIsck1(2); });
}

// The address goes to the box as given, with no SFR base taken off as WriteRegister does, so
// callers pass the offset itself.
HRESULT C_PcToIce::SfrUpload(DWORD address, BYTE* destination, DWORD length) {
    return Pass(*this, m_ice.get(),
                [&](CUsbMscIceK210& ice) { ice.SfrUpload(address, destination, length); });
}

// Here an exception is a plain failure, whereas CheckFirmware takes one from the same command as
// the box restarting.
HRESULT C_PcToIce::ProgramFirmware() {
    return Pass(*this, m_ice.get(), [](CUsbMscIceK210& ice) { ice.ProgramFirmware(); });
}

std::string C_PcToIce::ProductText() const {
    return m_ice ? m_ice->ProductText() : std::string();
}

// Returns 1 for success and 0 for failure, the reverse of the HRESULT calls, where S_OK is 0.
// ReturnToIceMode does the same.
int C_PcToIce::EnterBypassMode() {
    return Pass(*this, m_ice.get(), [](CUsbMscIceK210& ice) { ice.EnterBypassMode(); }) == S_OK ? 1 : 0;
}

int C_PcToIce::ReturnToIceMode() {
    return Pass(*this, m_ice.get(), [](CUsbMscIceK210& ice) { ice.ReturnToIceMode(); }) == S_OK ? 1 : 0;
}
