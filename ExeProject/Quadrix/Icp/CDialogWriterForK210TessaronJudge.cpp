// The judgement every process run passes before the chip hears a command that changes it (erase,
// program, reset level): every image is loaded and judged against the chip, the path and the
// companion images, and a stop asked for by then ends the run with nothing changed. A run that
// could not finish is refused here rather than half way, after an erase has wiped the chip.
#include "Icp/CDialogWriterForK210Tessaron.h"

#include "Common/Strings/StringFormat.h"
#include "Links/WholeFileHelpers.h"
#include "Platform/ChangeGate.h"
#include "Platform/InputFile.h"
#include "Platform/StopSource.h"
#include "Settings/ProgramHelpers.h"
#include "Settings/sGlobalSetting.h"
#include "Special/HWConfigMgr/VssControlSetup.h"
#include "Writers/ChipRecords.h"

namespace {

constexpr const char* kSpiFlashLoadFailText = "Failed to load SPIFlash content from the file";

bool IsKvdSeries(DWORD series) {
    return series == 0x90000E || series == 0x90000F;
}

// The LDO enable image below the module folder, read into `bytes`: why it cannot serve, or empty.
std::string LoadLdoImage(const char* name, const char* missing, const char* empty, std::vector<BYTE>& bytes) {
    const std::string path = g_GlobalSetting.ExeFolder + "/Diag/" + name;
    bytes.clear();
    uint64_t length = 0;
    if (!QueryFileLength(path, length)) {
        return FormatString(missing, path.c_str());
    }
    std::string error;
    if (length == 0 || ReadFileToBuffer(path, bytes, error) != 1 || bytes.empty()) {
        return FormatString(empty, name);
    }
    return {};
}

} // namespace

std::vector<std::string> CDialogWriterForK210Tessaron::JudgeRun(int path) {
    const sGlobalSetting& setting = g_GlobalSetting;
    const sChipInfo& chip = setting.CurrentChip;
    const bool erase = setting.OperationErase == 1;
    const bool program = setting.OperationProgram == 1;
    const bool verify = setting.OperationVerify == 1;
    const bool offline = path == kModeOffline;
    const std::string& file = setting.FlashFile;
    const sPrepareData& data = m_PrepareData;
    // The object or image the run was given, named on the line before the system's own (the
    // status line keeps the system's).
    const auto inFile = [&file](const std::string& why) {
        return FormatString("The flash file \"%s\" %s.", file.c_str(), why.c_str());
    };

    if (!erase && !program && !verify) {
        return {"Nothing to do: neither erase, program nor verify is asked"};
    }
    if (!m_SpiFlashFileProblem.empty()) {
        return {kSpiFlashLoadFailText, m_SpiFlashFileProblem};
    }
    if ((program || verify) && !m_PlanProblem.empty()) {
        return {m_PlanProblem, "Failed to load flash content from object file"};
    }
    if (erase && verify && !program) {
        return {"Erase with verify but without program is not run: the verify would compare an erased chip"};
    }
    if ((program || verify) && file.empty() && !m_bHasSpiFlashData) {
        return {FormatString("No image to %s: give the flash file", program ? "program" : "verify")};
    }
    if (offline) {
        if (!program && !verify) {
            return {"The offline box is only given images: erase alone can't be done on it"};
        }
        // The window's Erase box has no part in the offline flow and is passed over there; a console
        // run that names the erase would end without it, after the box's flashes were written.
        if (erase && sGangPage::IsConsole()) {
            return {"The offline box is only given images: the erase can't be done on it (give /Operation:pv)"};
        }
    } else if (erase && chip.ApRomSize == 0) {
        // Without the chip's flash size the erase would go unchecked.
        return {"Erase needs the chip for its blank check: no chip is chosen (give the flash file or /Device)"};
    }
    if (!program && !verify) {
        return {};
    }

    // The chip's own memories. A file given must bring code: an object whose code area holds only
    // the configuration word would otherwise erase the chip and report success.
    if (!file.empty()) {
        const bool object = sPrepareData::KindOf(file) == sPrepareData::FileKind::Object;
        const char* const loadFail = object ? "Failed to load flash content from object file"
                                            : "Failed to load flash content from binary file";
        if (platform::InputFile input; !input.Open(file)) {
            return {input.Error(), loadFail};
        }
        // The boot loader only, on every path (the plan leaves the APROM out): a verify compares
        // what a program would have written, so an object without one is refused for either
        // (else the configuration alone is compared and the run passes).
        if (setting.ProgramOption == 1 && data.LdromData.empty()) {
            return {inFile("holds no boot loader (LDROM), and the program option asks for the boot loader only"),
                    "Failed to load boot loader content from object file"};
        }
        if (setting.ProgramOption == 1 && !m_BootLoaderOptionProblem.empty()) {
            return {m_BootLoaderOptionProblem};
        }
        if (!m_bHasFlashData && (data.SpiFlashData.empty() || !m_bSpiFlashFromObject)) {
            return {inFile("holds no code to program (its code area is empty)"), loadFail};
        }
        if (data.ApromData.size() > chip.ApRomSize) {
            return {inFile("is too large for " + chip.ChipName),
                    FormatString("Flash data size(0x%.8X) is over chip flash size(0x%.8X)",
                                 static_cast<DWORD>(data.ApromData.size()), chip.ApRomSize)};
        }
        if (data.LdromData.size() > chip.LdRomSize) {
            return {inFile("is too large for " + chip.ChipName),
                    FormatString("LDROM data size(0x%.8X) is over chip LDROM size(0x%.8X)",
                                 static_cast<DWORD>(data.LdromData.size()), chip.LdRomSize)};
        }
        // The emulator reaches the APROM, the SPI flash and the configuration only: a plan with
        // a boot loader in it would be written in part and pass.
        if (path == kModeOnlineICE && setting.ProgramOption == 1) {
            return {"The emulator path programs no boot loader (LDROM), and the program option asks for the boot "
                    "loader only: use the ICP box (ICP Interface (BP00,BP01)).",
                    "Failed to load flash content from file"};
        }
        if (path == kModeOnlineICE && !data.LdromData.empty()) {
            return {inFile("holds a boot loader (LDROM), which the emulator path cannot program: use the ICP box "
                           "(ICP Interface (BP00,BP01))"),
                    "Failed to load flash content from file"};
        }
        if (!offline && object && data.ConfigData.empty()) {
            return {inFile("gives no configuration"), "Reading configuration from file fail"};
        }
    }

    // The SPI flash: the chip's own behind the online paths, the box's flash 1 offline.
    if (m_bHasSpiFlashData && !offline) {
        if (chip.HasExtSPIFlash != 1) {
            return {FormatString("%s has no SPI flash, but %s brings SPI flash data.", chip.ChipName.c_str(),
                                 m_bSpiFlashFromObject ? ("the object \"" + file + "\"").c_str()
                                                       : ("the file \"" + setting.SPIFlashFile + "\"").c_str()),
                    FormatString("Can't support to program SPIFlash on %s...", chip.ChipName.c_str())};
        }
        if (path == kModeOnlineICP && chip.IsSkipEnLDO33BeforeProgramSPIFlash != 1) {
            // The LDO step erases the chip: a run that only verifies must leave it as it is.
            if (!program) {
                return {"SPIFlash can't be verified alone: enabling its LDO erases the chip, check Download"};
            }
            // The images the LDO step writes belong to the plan: read now, not after the erase.
            for (const std::string& problem :
                 {LoadLdoImage("FLASH_LDOEN.bin", "LDOEN flash file not exist. (%s)",
                               "LDOEN flash file size is 0. (%s)", m_LdoImages[0]),
                  LoadLdoImage("USRCFG_LDOEN.bin", "LDOEN config file not exist. (%s)",
                               "LDOEN config file size is 0. (%s)", m_LdoImages[1])}) {
                if (!problem.empty()) {
                    return {problem};
                }
            }
        }
    }
    if (file.empty() && (path == kPathUndecided || path == kModeOnlineICE)) {
        // An SPI flash file alone: the box path cannot take it, and the emulator programs the
        // configuration from the object, which there is none of.
        return {"No object file is given: the chip's configuration comes from the object (give /FlashFile).",
                "Failed to load configuration content from file"};
    }
    if (path == kModeOnlineICE) {
        if (data.ConfigData.empty()) {
            return {inFile("gives no configuration"), "Failed to load configuration content from file"};
        }
        if (program && IsKvdSeries(chip.SeriesEnum)) {
            return {"Can't program KVD8/KVM config using ICE mode."};
        }
    }
    if (offline) {
        // The offline box programs chips of the current UI's family only: an object of another
        // is refused before the box is opened.
        if (program && m_bHasFlashData && !file.empty()) {
            ReportStatus("Check object file is compatible with current UI.", 1);
            sObjChipInfo object;
            if (GetChipInfoFromObjFile(file, object) != 1) {
                return {"Can't get obj file information."};
            }
            if (!FitsUIStyle(object.SeriesEnum, setting.UIStyle)) {
                return {FormatString("Forbidden: You are downloading a %s obj file, but current UI is not compatible "
                                     "with this obj file.",
                                     object.ChipName.c_str())};
            }
        }
        std::string text;
        if (PrepareOfflineICPSPIFlash2(text) != 1) {
            return {file.empty() ? std::string("No object file is given: the offline box programs chips from the "
                                               "object's image (give /OfflineInternalFlash).")
                                 : inFile("cannot make the offline box's image"),
                    text};
        }
    }
    return {};
}

std::string CDialogWriterForK210Tessaron::IceSetupProblem(const std::string& chipName) const {
    // The driver's setup looks the same registers up before it writes them; a chip entry without
    // them is refused here, before the erase, not after it.
    if (!SpiFlashInRun() || m_bSpiFlashVss.load() == 0) {
        return {};
    }
    sVssControlPort port;
    std::string reason;
    return FindVssControlPort(chipName.c_str(), port, reason) == 0 ? std::string() : reason;
}

bool CDialogWriterForK210Tessaron::PassChangeGate(std::string& text) {
    // The last point where a stop leaves the chip as it was.
    if (!IsExternalInterrupt()) {
        // The run's plan is whole: its links may send their chip-changing commands, each still
        // asking the gate, which refuses them once a stop comes.
        platform::ChangeGate::Process().SealCurrentRun();
        return true;
    }
    const platform::StopSource& stop = platform::StopSource::Process();
    text = stop.Requested() ? "The run was stopped by " + stop.Describe() + " before the chip was changed."
                            : std::string("Exist external interrupt");
    return false;
}
