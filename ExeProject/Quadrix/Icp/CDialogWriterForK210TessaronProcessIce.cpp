// The process flow on the emulator (path 0) and its steps: LDO33 on, and the region steps of the
// flash, the SPI flash (one or several) and the configuration through the driver. Every driver
// call is made holding the binding's lock, which the flow takes after the page's.
#include "Icp/CDialogWriterForK210Tessaron.h"
#include "Icp/sIcpRegionStep.h"

#include "Common/Strings/StringFormat.h"
#include "Settings/ProgramHelpers.h"
#include "Settings/sGlobalSetting.h"

#include "Common/Log/GetAppLogger.h"

#include <chrono>

namespace {

// EnableLDO33 sends this pair as the id and address of its one Modify request. Both values fit a
// signed 32-bit field, so the casts there keep them unchanged.
constexpr DWORD kEnableLdoTable = 0x10000000;
constexpr DWORD kEnableLdoAddress = 0xFAF;

} // namespace

// Runs `call` on the driver's in-circuit interface holding the binding's lock; E_FAIL without one.
template <class Call> static HRESULT CallIce(CK210OnlineICECmd& ice, I_MsgHandler* sink, Call&& call) {
    // The lock object lives until the function returns, so fetching the interface, setting the
    // sink and making the driver call all happen under one hold. Fetching the pointer before the
    // lock would leave a gap in which another holder could act on the binding.
    platform::NamedMutex::ScopedLock lock(ice.Mutex(), platform::NamedMutex::kForever);
    I_WIce_ICP* icp = ice.WIceICP();
    if (!lock || icp == nullptr) {
        // E_FAIL is negative, so callers that test the result against 0 treat a missing lock or
        // interface just like a failed driver call.
        return E_FAIL;
    }
    icp->SetProgressSink(sink);
    return call(*icp);
}

// Tries the selected chip's own name first, then its compatible chips in list order, and stops at
// the first that opens. chipName receives the name that worked, which may differ from
// CurrentChip.ChipName, and the later setup calls must use it. On false chipName is left as it
// was.
bool CDialogWriterForK210Tessaron::OpenIceForRun(std::string& chipName) {
    const sChipInfo& chip = g_GlobalSetting.CurrentChip;
    if (m_IceCmd.OpenICE(chip.ChipName) == 1) {
        chipName = chip.ChipName;
        return true;
    }
    for (const sChipInfo& compatible : chip.CompatibleChips) {
        if (m_IceCmd.OpenICE(compatible.ChipName) == 1) {
            chipName = compatible.ChipName;
            return true;
        }
    }
    return false;
}

// This request goes through WIce(), not the in-circuit interface that CallIce hands out, so the
// method takes the binding's lock itself. The text is set on both outcomes, and the flow shows it
// as status or as the reason for the failure.
int CDialogWriterForK210Tessaron::EnableLDO33(std::string& text) {
    platform::NamedMutex::ScopedLock lock(m_IceCmd.Mutex(), platform::NamedMutex::kForever);
    // The braces zero the whole request, so fields not set below go to the driver as 0.
    sIceWriteRequest request{};
    request.id = static_cast<int32_t>(kEnableLdoTable);
    request.address = static_cast<int32_t>(kEnableLdoAddress);
    request.value = 1;
    request.width = 2;
    // && binds tighter than ?:, so Modify is reached only with the lock held and an interface
    // present; otherwise the result is E_FAIL.
    const HRESULT result = lock && m_IceCmd.WIce() != nullptr ? m_IceCmd.WIce()->Modify(&request) : E_FAIL;
    if (result < 0) {
        text = "Enable LDO33 Fail!!!";
        return 0;
    }
    text = "Enable LDO33 Success!!!";
    return 1;
}

// The checksum is cleared on entry and filled only after the region step has succeeded. The flow
// passes it to the program log, so a skipped or failed flash step is logged with 0.
int CDialogWriterForK210Tessaron::ProcessOnlineICEFlash(std::string& text, WORD& checksum) {
    const sGlobalSetting& setting = g_GlobalSetting;
    checksum = 0;
    // The run's plan was judged whole (an APROM the chip holds, no boot loader) before the
    // chip was changed: the step writes it and opens no file.
    const std::vector<BYTE>& aprom = m_PrepareData.ApromData;
    // Having nothing to do counts as success: 1 is returned with text untouched, and the flow goes
    // on to the SPI flash.
    if (aprom.empty() || (setting.OperationProgram != 1 && setting.OperationVerify != 1)) {
        return 1;
    }
    ClearBusy();
    ReportStatus("Load flash content from file...", 1);
    const std::string action = ActionText();
    sIcpRegionStep step;
    step.Name("Flash", action, "flash");
    step.Data = aprom;
    // RunRegionStep passes size before address, while the driver takes address before size. Both
    // are plain integers, so a swapped pair would still compile; keep the order here and in the
    // read below.
    step.Write = [this](const BYTE* data, DWORD size, DWORD address) {
        return CallIce(m_IceCmd, &m_MsgHandler,
                       [&](I_WIce_ICP& icp) { return icp.WriteAPROM(data, address, size); }) >= 0;
    };
    step.Read = [this](BYTE* buffer, DWORD size, DWORD address) {
        return CallIce(m_IceCmd, &m_MsgHandler,
                       [&](I_WIce_ICP& icp) { return icp.ReadAPROM(buffer, address, size); }) >= 0;
    };
    // RunRegionStep formats the write and read texts with the address and then the size, and the
    // verify text with the address alone. The placeholders must keep that order and number.
    step.WriteFail = "Flash programming fail (address:0x%.8X, size:0x%.8X)";
    step.ReadFail = "Flash reading fail (address:0x%.8X, size:0x%.8X)";
    step.VerifyFail = "Flash verifying fail (address:0x%.8X)";
    if (RunRegionStep(step, text) != 1) {
        return 0;
    }
    // Summed over the same bytes the step wrote or compared, and only once it has returned 1.
    checksum = GetByteSum16(aprom.data(), static_cast<int64_t>(aprom.size()));
    return 1;
}

int CDialogWriterForK210Tessaron::ProcessOnlineICESPIFlash(std::string& text) {
    if (!SpiFlashInRun()) {
        return 1;
    }
    if (!SpiFlashDataLoaded(text)) {
        return 0;
    }
    // The driver's state gives the SPI flash's id; the data goes from address 0.
    int32_t id = 0;
    // The result is not tested because the id only appears in the start text. Without an interface
    // it stays 0 and the step goes on to its own driver calls, which report the failure.
    CallIce(m_IceCmd, &m_MsgHandler, [&](I_WIce_ICP& icp) { return icp.GetIceState(&id); });
    const std::string action = ActionText();
    sIcpRegionStep step;
    step.StartText = FormatString("SPIFlash(0x%.8X) %s....", static_cast<DWORD>(id), action.c_str());
    step.SuccessText = FormatString("SPIFlash %s successfully", action.c_str());
    step.WriteCapture = "spi_write_0";
    step.ReadCapture = "spi_read_0";
    step.Data = m_PrepareData.SpiFlashData;
    // A non-zero boundary splits the data over several flashes, each addressed again from 0. With
    // a boundary of 0x100000 and 0x180000 bytes of data, the second flash gets the last 0x80000
    // bytes at address 0.
    step.Boundary = m_PrepareData.SpiFlashSSNumber;
    // RunRegionStep calls this when the data crosses into another flash, so never for flash 0,
    // whose captures are named above. Reopening both captures under the new index keeps one pair
    // of stored files per flash.
    step.NextFlash = [this](int index, CStoreTempFile& writeCapture, CStoreTempFile& readCapture,
                            std::string& reason) {
        writeCapture.Open(FormatString("spi_write_%d", index));
        readCapture.Open(FormatString("spi_read_%d", index));
        // The next piece is written as soon as this returns, so the question has to block until
        // the pin has been switched by hand. CallIce takes the lock per driver call, so this step
        // holds none of its own while the user decides.
        const int answer =
            m_frame.Ask("SPIFlash download completed.\nPlease manually switch the chip selection "
                        "pin.\nClick \"OK\" to proceed to the next step.\nClick \"Cancel\" to skip "
                        "downloading to the next SPIFlash.",
                        "SPIFlash", MB_OKCANCEL);
        if (answer == IDOK) {
            return true;
        }
        // The chip would hold part of the object only.
        reason = "Skip downloading to the next SPIFlash";
        return false;
    };
    step.Write = [this](const BYTE* data, DWORD size, DWORD address) {
        return CallIce(m_IceCmd, &m_MsgHandler,
                       [&](I_WIce_ICP& icp) { return icp.WriteSPIFlash(data, address, size); }) >= 0;
    };
    step.Read = [this](BYTE* buffer, DWORD size, DWORD address) {
        return CallIce(m_IceCmd, &m_MsgHandler,
                       [&](I_WIce_ICP& icp) { return icp.ReadSPIFlash(buffer, address, size); }) >= 0;
    };
    step.WriteFail = "SPIFlash writing fail (address:0x%.8X, size:0x%.8X)";
    step.ReadFail = "SPIFlash reading fail (address:0x%.8X, size:0x%.8X)";
    step.VerifyFail = "SPIFlash verifying fail (address:0x%.8X)";
    return RunRegionStep(step, text);
}

// Runs last in the flow, after the flash and SPI flash steps have succeeded.
int CDialogWriterForK210Tessaron::ProcessOnlineICEConfig(std::string& text) {
    const sGlobalSetting& setting = g_GlobalSetting;
    if (setting.OperationProgram != 1 && setting.OperationVerify != 1) {
        return 1;
    }
    const std::string action = ActionText();
    sIcpRegionStep step;
    step.Name("Configuration", action, "config");
    step.Data = m_PrepareData.ConfigData;
    // The configuration call has no address, so that parameter stays unnamed. This works because
    // the prepared block is 12 or 20 bytes, far below one piece of 0x4000, and is therefore sent
    // in a single call.
    step.Write = [this](const BYTE* data, DWORD size, DWORD) {
        int32_t count = static_cast<int32_t>(size);
        return CallIce(m_IceCmd, &m_MsgHandler,
                       [&](I_WIce_ICP& icp) { return icp.WriteConfigBlock(data, &count); }) >= 0;
    };
    step.Read = [this](BYTE* buffer, DWORD size, DWORD) {
        int32_t count = static_cast<int32_t>(size);
        return CallIce(m_IceCmd, &m_MsgHandler,
                       [&](I_WIce_ICP& icp) { return icp.ReadConfigBlock(buffer, &count); }) >= 0;
    };
    // These texts have no placeholders; the address and size that RunRegionStep still passes are
    // simply ignored by a printf-style format.
    step.WriteFail = "Configuration writing fail";
    step.ReadFail = "Configuration reading fail";
    step.VerifyFail = "Configuration verifying fail.";
    return RunRegionStep(step, text);
}

int CDialogWriterForK210Tessaron::ProcessOnlineICEThread() {
    const sGlobalSetting& setting = g_GlobalSetting;
    const sChipInfo& chip = setting.CurrentChip;
    const auto started = std::chrono::steady_clock::now();
    const bool download = setting.OperationProgram == 1;
    const bool verify = setting.OperationVerify == 1;
    std::string text;
    WORD checksum = 0;
    bool logOpened = false;
    m_IceCmd.SetProgressSink(&m_MsgHandler);
    // The steps sit in a lambda so that each failure can return at once with its reason in text,
    // while the closing part below runs for every outcome.
    auto run = [&]() -> int {
        std::string chipName;
        const bool opened = OpenIceForRun(chipName);
        // A log is opened only when the emulator was. CloseProgramLogForRun gets this flag at the
        // end, so it knows whether there is a log to close.
        logOpened = opened && OpenProgramLogForRun();
        if (!opened) {
            text =
                FormatString("Forbidden: You are using a %s obj file, but the download target chip %s is not "
                             "compatible with this obj file.",
                             chip.ChipName.c_str(), m_BoardName.c_str());
            return 0;
        }
        if (!PassesSuitability(kModeOnlineICE, text)) {
            return 0;
        }
        // An empty answer means no problem. The assignment also replaces whatever the suitability
        // check left in text.
        text = IceSetupProblem(chipName);
        if (!text.empty()) {
            return 0;
        }
        // The last check before the chip is changed; erasing, supply setup and writing all come
        // after it.
        if (!PassChangeGate(text)) {
            return 0;
        }
        // Erase is its own operation: asked alone it is done alone (a run that erases and then
        // only verifies was refused before the chip was reached).
        if (setting.OperationErase == 1) {
            ReportStatus("Erasing Start...", 1);
            if (CallIce(m_IceCmd, &m_MsgHandler, [](I_WIce_ICP& icp) { return icp.EraseWholeChip(); }) < 0) {
                text = "Erasing All Flash Fail!!!";
                return 0;
            }
            // The interrupt is looked at after the erase call has returned, so the erase itself is
            // not cut short. An interrupted run leaves before the erase is reported to the
            // outcome.
            if (IsExternalInterrupt()) {
                text = "Exist external interrupt";
                return 0;
            }
            Outcome().Report("erase", "whole chip erased by the emulator");
            ReportStatus("Erasing End...", 1);
        }
        // Worked out once and used for both the supply setup here and the bypass mode later, so
        // the two always agree on whether the SPI flash takes part.
        const bool spi = m_bHasSpiFlashData && (download || verify);
        if (spi) {
            // With the VSS flag at 0 the supply comes from LDO33; otherwise the chip is set up
            // under the name that actually opened. ReadObjectOptions takes the flag from the
            // object when the program option is not 1.
            if (m_bSpiFlashVss.load() == 0) {
                if (EnableLDO33(text) != 1) {
                    return 0;
                }
                ReportStatus(text, 1);
            } else {
                char failure[256] = {};
                const HRESULT setup = CallIce(m_IceCmd, &m_MsgHandler, [&](I_WIce_ICP& icp) {
                    return icp.SetupICPChip(chipName.c_str(), failure, sizeof failure);
                });
                text = FormatString("SPI VSS Control%s", setup >= 0 ? " successfully." : " fail.");
                if (setup < 0) {
                    return 0;
                }
                ReportStatus(text, 1);
            }
        }
        if (!RunReportedStep(text, [&] { return ProcessOnlineICEFlash(text, checksum); })) {
            return 0;
        }
        // Bypass is entered after the flash step and left before the configuration step, so it
        // spans the SPI flash step alone.
        const bool bypass = spi && chip.SpiFlashBypassMode == 1;
        if (bypass) {
            const bool entered = m_IceCmd.EnterICP() == 1;
            text = FormatString("Enter SPI0 Bypass Mode%s", entered ? " successfully." : " fail.");
            if (!entered) {
                return 0;
            }
            ReportStatus(text, 1);
        }
        if (!RunReportedStep(text, [&] { return ProcessOnlineICESPIFlash(text); })) {
            if (bypass) {
                // The result of leaving is ignored here so that text keeps the reason the SPI
                // flash step gave.
                m_IceCmd.LeaveICP();
            }
            return 0;
        }
        // After a good SPI flash step, failing to leave bypass fails the run, because the
        // configuration step still has to reach the chip.
        if (bypass) {
            const bool left = m_IceCmd.LeaveICP() == 1;
            text = FormatString("Leave SPI0 Bypass Mode%s", left ? " successfully." : " fail.");
            if (!left) {
                return 0;
            }
            ReportStatus(text, 1);
        }
        if (!RunReportedStep(text, [&] { return ProcessOnlineICEConfig(text); })) {
            return 0;
        }
        text = ProcessSuccessText(started);
        return 1;
    };
    const int result = run();
    // From here on everything runs after success and failure alike, including a failed open.
    ClearBusy();
    {
        // The inner braces end the lock's life right after CloseIce, so status and log are written
        // without holding the binding.
        platform::NamedMutex::ScopedLock lock(m_IceCmd.Mutex(), platform::NamedMutex::kForever);
        if (lock && m_IceCmd.WIce() != nullptr) {
            m_IceCmd.WIce()->CloseIce();
        }
    }
    ReportStatus(text, result);
    CloseProgramLogForRun(logOpened, result == 1, checksum, text);
    return result;
}
