#include "App/Console/IcpProgramConsole.h"

#include "App/ChipConfigText.h"
#include "App/Console/IcpBoxHold.h"
#include "App/Console/IcpConsolePage.h"
#include "Common/FileIO/FileHelpers.h"
#include "Common/Strings/StringFormat.h"
#include "Icp/CDialogWriterForK210Tessaron.h"
#include "Platform/InputFile.h"
#include "Platform/StopSource.h"
#include "Settings/ProgramHelpers.h"
#include "Settings/sGlobalSetting.h"
#include "Writers/CDialogWriterForKVD5.h"
#include "Writers/ChipDatabase.h"
#include "Writers/ChipRecords.h"
#include "Writers/sObjChipInfo.h"
#include "Writers/sPrepareData.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <strings.h>
#include <string_view>
#include <vector>

namespace {

constexpr int32_t kKVD5Series = 0x900012;
// The package types of the small packages (SOP8 to TSSOP28): no pins for an outside SPI flash.
constexpr int32_t kFirstSmallPackage = 4;
constexpr int32_t kLastSmallPackage = 11;

bool Exists(const std::string& path) {
    return !path.empty() && FileExists(path.c_str()) == 1;
}

// The chip of the object file becomes the current chip. False, after its "Error: " line, when the
// object names no chip of the list, or when SPI flash is asked for on a chip or package that has
// none: a run without the image it was given must not pass for a done one.
bool TakeChipFromObject(const std::string& path) {
    sGlobalSetting& setting = g_GlobalSetting;
    sObjChipInfo object;
    if (GetChipInfoFromObjFile(path, object) != 1) {
        // An object the run may not read is said so first: the line after it would take it for
        // an object of no listed chip.
        if (platform::InputFile file; !file.Open(path)) {
            ConsolePrintLine(kConsoleError, file.Error());
        }
        ConsolePrintLine(kConsoleError, "Can't find chip item name from object...");
        return false;
    }
    // The chip comes from the content, but the page's loaders and checks know an object by its
    // name: under another name nothing would be written or compared.
    if (strcasecmp(std::filesystem::path(path).extension().string().c_str(), ".obj") != 0) {
        ConsolePrintLine(
            kConsoleError,
            FormatString("The file \"%s\" holds an object, but its name does not end in \".obj\".",
                         path.c_str()));
        return false;
    }
    ConsolePrintLine(kConsoleInformation,
                     FormatString("Find chip item name %s from object...", object.ChipName.c_str()));
    sChipInfo chip;
    if (!FindBestChipItem(object.ChipName, g_ChipInfoList, chip)) {
        // The object's item came from the same list, so it always fits itself.
        chip = object;
    }
    setting.CurrentChip = chip;
    ConsolePrintLine(kConsoleInformation, FormatString("Set current chip name %s...", chip.ChipName.c_str()));
    if (setting.UseSPIFlashFile == 1) {
        const std::string& name = chip.ChipName;
        const bool noSpiFlash = name.find("K210G") != std::string::npos ||
                                name.find("K210P") != std::string::npos || chip.HasExtSPIFlash != 1 ||
                                (object.PackageType >= kFirstSmallPackage && object.PackageType <= kLastSmallPackage);
        if (noSpiFlash) {
            ConsolePrintLine(kConsoleError, FormatString("Can't support to program SPIFlash on %s...",
                                                         object.ChipName.c_str()));
            setting.UseSPIFlashFile = 0;
            return false;
        }
    }
    return true;
}

// False, after its "Error: " line, for a chip whose item holds a size or address that cannot be
// right.
bool ChipCanRun(const sChipInfo& chip) {
    const std::string refused = InvalidChipText(chip);
    if (refused.empty()) {
        return true;
    }
    ConsolePrintLine(kConsoleError, refused);
    return false;
}

int RunKVD5Program() {
    // The box's download erases, programs and verifies in one; it has no verify or erase alone.
    if (g_GlobalSetting.OperationProgram != 1) {
        ConsolePrintLine(kConsoleError,
                         "The KVD5 series is programmed whole (erase, program and verify in one run): an "
                         "operation without program is not run on it.");
        return 0;
    }
    CDialogWriterForKVD5 page;
    sPrepareData data;
    page.PrepareProgramData(data);
    if (data.ApromData.empty()) {
        ConsolePrintLine(kConsoleError, FormatString("The flash file \"%s\" holds nothing to program.",
                                                     g_GlobalSetting.FlashFile.c_str()));
        return 0;
    }
    return page.RunDownloadProcessThread(data);
}

} // namespace

int RunOnlineOperation() {
    sGlobalSetting& setting = g_GlobalSetting;
    ConsolePrintLine(kConsoleInformation, "Start to do operation...");
    setting.UseFlashFile = setting.FlashFile.empty() ? 0 : 1;
    setting.UseSPIFlashFile = setting.SPIFlashFile.empty() ? 0 : 1;
    int result = 0;
    if ((!Exists(setting.FlashFile) || TakeChipFromObject(setting.FlashFile)) && ChipCanRun(setting.CurrentChip)) {
        if (setting.CurrentChip.SeriesEnum == kKVD5Series) {
            result = RunKVD5Program();
        } else {
            // The box stays this process's from the path check to the end of the run: no run of
            // another session may slip in between.
            auto page = MakeIcpConsolePage();
            // What every path needs is judged before the box is opened for the path check: a run
            // that cannot finish leaves the board as it found it.
            page->PrepareProgramData();
            const std::vector<std::string> refused =
                page->JudgeRun(CDialogWriterForK210Tessaron::kPathUndecided);
            std::optional<IcpBoxHold> hold;
            if (refused.empty()) {
                hold.emplace();
            }
            const bool held = hold && !hold->Refused();
            const bool stopped = platform::StopSource::Process().Requested();
            const int path = held && !stopped ? page->CheckUseOnlineMode() : -1;
            const bool box = path == CDialogWriterForK210Tessaron::kModeOnlineICP;
            if (!refused.empty()) {
                for (const std::string& line : refused) {
                    ConsolePrintLine(kConsoleError, line);
                }
            } else if (!held || stopped) {
                // The box's own line said why; a stop is said by the run's end.
            } else if (box && setting.UseSPIFlashFile == 1) {
                ConsolePrintLine(kConsoleError,
                                 "Can't support program SPIFlash on ICP Interface (ICECLK,ICEDATA)...");
                setting.UseSPIFlashFile = 0;
            } else {
                ConsolePrintLine(kConsoleInformation,
                                 FormatString("Use %s", box ? "ICP Interface (BP00,BP01)"
                                                            : "ICP Interface (ICECLK,ICEDATA)"));
                result = page->ConsoleProcess(path);
            }
        }
    }
    ConsolePrint(FormatString("%s %s to do operation... %s", kConsoleInformation, kConsoleTerminated,
                              kConsoleLineEnd));
    return result == 1 ? 1 : 0;
}

int RunOfflineOperation() {
    sGlobalSetting& setting = g_GlobalSetting;
    ConsolePrintLine(kConsoleInformation, "Start to do offline operation...");
    const bool spiFile = setting.UseSPIFlashFile == 1 && Exists(setting.SPIFlashFile);
    const bool flashFile = setting.UseFlashFile == 1 && Exists(setting.FlashFile);
    int result = 0;
    if (!spiFile && !flashFile) {
        // Nothing would reach the box; a script must not take that for a prepared box.
        ConsolePrintLine(kConsoleError, "No offline flash file to write: give /OfflineInternalFlash or "
                                        "/OfflineExternalFlash with an existing file.");
    } else if ((!Exists(setting.FlashFile) || TakeChipFromObject(setting.FlashFile)) &&
               ChipCanRun(setting.CurrentChip)) {
        auto page = MakeIcpConsolePage();
        result = page->ConsoleProcess(CDialogWriterForK210Tessaron::kModeOffline);
    }
    ConsolePrint(FormatString("%s %s to do offline operation... %s", kConsoleInformation, kConsoleTerminated,
                              kConsoleLineEnd));
    return result == 1 ? 1 : 0;
}
