// Run control of the driver object: step, stop, reset and restart the target, its program
// counter, and the information and no-op slots that debugger hosts call around them.
#include "WIce/C_WIce.h"

#include "WIce/IceSpaces.h"
#include "WIce/WIceSlot.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr int kPcIndex = 4;
constexpr const char* kNoDemoBoard = "K210 doesn't support download to demo board flash";
constexpr const char* kRestartFailed = "Fail to restart ICE!";

} // namespace

HRESULT C_WIce::GetExtFlags(uint16_t* flags) {
    WICE_TRACE_ONLY("GetExtFlags");
    // Null is accepted here and still succeeds, unlike in GetOption.
    if (flags != nullptr) {
        *flags = 0;
    }
    return S_OK;
}

HRESULT C_WIce::GetExtInfo(int32_t, void*) {
    WICE_TRACE_ONLY("GetExtInfo");
    return E_FAIL;
}

HRESULT C_WIce::GetOption(int32_t* option) {
    WICE_TRACE_ONLY("GetOption");
    if (option == nullptr) {
        return E_FAIL;
    }
    *option = 0;
    return S_OK;
}

HRESULT C_WIce::GetPC(int32_t* bank, int32_t* offset) {
    WICE_TRACE_ONLY("GetPC");
    if (bank == nullptr || offset == nullptr || !BoxOpen()) {
        return E_FAIL;
    }
    // The program-counter word (page byte and 16-bit PC) the last register upload told, or the
    // stopped chip's own when none has since a reset, run or step: never one from before them.
    const DWORD pc = m_session.ReadPcWord();
    // Zero stands for no known counter, and the outputs stay untouched. Otherwise the word is
    // split: 0x021234 gives bank 2 and offset 0x1234.
    if (pc == 0) {
        return E_FAIL;
    }
    *bank = static_cast<int32_t>(pc >> 16);
    *offset = static_cast<int32_t>(pc & 0xFFFF);
    return S_OK;
}

HRESULT C_WIce::SetPC(uint16_t address, int32_t mode) {
    return WICE_SLOT("SetPC", [&]() -> HRESULT {
        // The mode goes to the CPU register first, then the address as low and high byte: 0x1234
        // writes 0x34, then 0x12. The first failure ends the sequence and leaves the earlier
        // writes in place.
        if (m_session.SetCpuRegister(kPcIndex, static_cast<DWORD>(mode)) != S_OK) {
            return E_FAIL;
        }
        const BYTE low = static_cast<BYTE>(address);
        const BYTE high = static_cast<BYTE>(address >> 8);
        if (m_session.WriteRegister(icespace::kPcRegister, low, true) != S_OK ||
            m_session.WriteRegister(icespace::kPcRegister + 1, high, true) != S_OK) {
            return E_FAIL;
        }
        return S_OK;
    });
}

HRESULT C_WIce::StepInto() {
    return WICE_SLOT("StepInto", [&]() -> HRESULT { return m_session.Step(); });
}

HRESULT C_WIce::StepIntoT() {
    return WICE_SLOT("StepIntoT", [&]() -> HRESULT { return m_session.StepRun(); });
}

HRESULT C_WIce::Stop() {
    return WICE_SLOT("Stop", [&]() -> HRESULT {
        int status = 0;
        const HRESULT result = m_session.Halt(&status);
        if (result != S_OK) {
            return result;
        }
        // Registers are fetched only when the halt reports status 0; with another status the stop
        // still succeeds, but without a register upload.
        return status == 0 ? m_session.UpdateRegister() : S_OK;
    });
}

HRESULT C_WIce::Reset() {
    return WICE_SLOT("Reset", [&]() -> HRESULT {
        // The box must be open before its object is used for the reset.
        if (!BoxOpen()) {
            return E_FAIL;
        }
        m_session.Ice()->ProgramReset();
        // The open hands out the box's drive bit: it is no stop address.
        int driveBit = -1;
        const HRESULT result = m_session.Open(&driveBit);
        // Cleared even when the open returns a failure, so an address from before the reset does
        // not linger.
        m_stopAddress = 0;
        return result;
    });
}

HRESULT C_WIce::Restart() {
    return WICE_SLOT("Restart", [&]() -> HRESULT {
        if (!BoxOpen()) {
            return E_FAIL;
        }
        // A running target is stopped first, so that its runner reports no break for the reset.
        if (m_session.RunnerActive()) {
            int flag = 0;
            // The result is ignored on purpose of the reset that follows: a failed halt does not
            // end the restart.
            m_session.Halt(&flag);
        }
        // Box errors are caught here rather than left to the slot, because the user is to see a
        // message as well. A wait that merely returns a failure ends the restart without that
        // prompt.
        try {
            m_session.Ice()->ResetAndStatus();
            BYTE status = 0;
            if (m_session.WaitHalt(5000, &status) != S_OK) {
                return E_FAIL;
            }
            m_session.UpdateRegister();
        } catch (CUsbMscExcp& error) {
            m_session.Report(error, __FILE__, __LINE__);
            m_prompt.Ask(nullptr, kRestartFailed, "", MB_OK | MB_ICONHAND /* the stop sign */);
            return E_FAIL;
        }
        // The second register is a fallback, written only when the first write fails; the restart
        // gives up only if both fail.
        HRESULT result = m_session.WriteRegister(icespace::kRestartRegisters[0], 255, true);
        if (result != S_OK) {
            result = m_session.WriteRegister(icespace::kRestartRegisters[1], 255, true);
            if (result != S_OK) {
                return result;
            }
        }
        // The reset may have changed RAM and registers, so the host's image is refreshed if there
        // is one, and that refresh decides the final result.
        return m_mappingImage != nullptr ? InterMemUpdate() : S_OK;
    });
}

HRESULT C_WIce::Terminate() {
    WICE_TRACE_ONLY("Terminate");
    // Ending a host's session restarts the target; nothing is closed here.
    return Restart();
}

HRESULT C_WIce::SetIceFlag(int32_t value) {
    WICE_TRACE_ONLY("SetIceFlag");
    // Only the low byte is kept, so 256 counts as 0 and leaves MemUpdate active.
    m_iceFlag = static_cast<BYTE>(value);
    return S_OK;
}

HRESULT C_WIce::ModifyLineSrc(int32_t, int32_t, int32_t, int32_t) {
    WICE_TRACE_ONLY("ModifyLineSrc");
    return S_OK;
}

HRESULT C_WIce::LogOnHistory() {
    WICE_TRACE_ONLY("LogOnHistory");
    return E_FAIL;
}

HRESULT C_WIce::LogOffHistory() {
    WICE_TRACE_ONLY("LogOffHistory");
    return E_FAIL;
}

HRESULT C_WIce::GetBreakInfo(int32_t* info) {
    WICE_TRACE_ONLY("GetBreakInfo");
    if (info == nullptr) {
        return E_FAIL;
    }
    // The cause of the last status the session read: the break cause once a run has ended.
    *info = m_session.LastStatus();
    return S_OK;
}

HRESULT C_WIce::GetICEChipMode(int32_t* mode) {
    WICE_TRACE_ONLY("GetICEChipMode");
    if (mode == nullptr) {
        return E_FAIL;
    }
    *mode = 0;
    return S_OK;
}

HRESULT C_WIce::GetIceDebuggerInfo(int32_t* info) {
    WICE_TRACE_ONLY("GetIceDebuggerInfo");
    if (info == nullptr) {
        return E_FAIL;
    }
    constexpr int32_t kInfo[8] = {1, 1, 3, 256, 0x10000, 0x8000, 8, 0x10030000};
    // The caller must provide room for all eight values; only a null pointer can be detected.
    std::copy(std::begin(kInfo), std::end(kInfo), info);
    return S_OK;
}

HRESULT C_WIce::SetDisAsm(void* disassembler) {
    WICE_TRACE_ONLY("SetDisAsm");
    // Null is refused, so a disassembler set earlier stays in use.
    if (disassembler == nullptr) {
        return E_FAIL;
    }
    m_disassembler = disassembler;
    // The cast from void* checks nothing: the host must pass an actual I_DisAsm pointer, not one
    // to another base of the same object.
    m_history.SetDisAsm(static_cast<I_DisAsm*>(disassembler));
    return S_OK;
}

HRESULT C_WIce::RunDiagnostic(int32_t, int32_t) {
    WICE_TRACE_ONLY("RunDiagnostic");
    return S_OK;
}

HRESULT C_WIce::StopDiagnostic() {
    WICE_TRACE_ONLY("StopDiagnostic");
    return S_OK;
}

HRESULT C_WIce::StopWrite() {
    WICE_TRACE_ONLY("StopWrite");
    return S_OK;
}

HRESULT C_WIce::DownloadToDemoBoardFlash(int32_t, int32_t, int32_t, int32_t) {
    WICE_TRACE_ONLY("DownloadToDemoBoardFlash");
    // The refusal is both logged and shown, so it leaves a trace even if the prompt goes unseen.
    GetAppLogger()->LogAt("%s.", 1, __FILE__, __LINE__, kNoDemoBoard);
    m_prompt.Ask(nullptr, kNoDemoBoard, "", MB_OK);
    return E_FAIL;
}
