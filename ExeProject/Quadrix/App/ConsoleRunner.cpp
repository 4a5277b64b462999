#include "App/ConsoleRunner.h"

#include "App/ChipConfigText.h"
#include "App/Console/IcpConsole.h"
#include "App/Console/PrintHelpExamples.h"
#include "Common/Cipher/C_EncryptNewPC1.h"
#include "Common/FileIO/C_CUIniFile.h"
#include "Common/FileIO/FileHelpers.h"
#include "Common/FileIO/PathText.h"
#include "Common/Log/GetAppLogger.h"
#include "Common/Strings/C_CUString.h"
#include "Common/Strings/StringFormat.h"
#include "Links/COutsideStopWatch.h"
#include "Platform/SharedMemory.h"
#include "Platform/WriteFolder.h"
#include "Settings/ProgramHelpers.h"
#include "Settings/sGlobalSetting.h"
#include "Writers/CDialogWriterForQuadrixSonavel1.h"
#include "Writers/CDialogWriterForQuadrixSonavel2.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kGangWriterMode = 0;
constexpr int kIcpWriterMode = 1;

// The options the gang help shows, in its order.
constexpr std::array<int32_t, 12> kGangHelpIds = {0, 1, 2, 3, 7, 8, 9, 10, 11, 32, 31, 53};

// The series each gang page programs on the command line.
constexpr std::array<int32_t, 6> kSonavel1Series = {0x200001, 0x200002, 0x400001,
                                                    0x500001, 0x600001, 0x800001};
constexpr std::array<int32_t, 6> kSonavel2Series = {0x100001, 0x100006, 0x400002,
                                                    0x500002, 0x500003, 0x800002};

void PrintError(std::string_view message) {
    ConsolePrintLine(kConsoleError, message);
}

bool Contains(const auto& list, int32_t value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// The options of the ICP writer's console operations that this command line gives. The gang
// writer runs none of them.
std::vector<const char*> IcpOnlyOptions() {
    const sGlobalSetting& setting = g_GlobalSetting;
    const sCommandParam& param = setting.CommandParam;
    const struct {
        bool given;
        const char* name;
    } options[] = {
        {param.PureRun != 0, "PureRun"},
        {param.OfflineFlash != 0, "OfflineExternalFlash/OfflineInternalFlash"},
        {param.KVD5Cmd != 0, "KVD5Cmd"},
        {param.KVD5Action != 0, "KVD5Action"},
        {param.KVDCmdTwoWire != 0, "KVDCmdTwoWire"},
        {param.KVDCmdI2C != 0, "KVDCmdI2C"},
        {param.KVDCmdOneWire != 0, "KVDCmdOneWire"},
        {param.CheckFWVer != 0, "CheckFWVer"},
        {param.KVD5UpdateResource != 0, "KVD5UpdateResource"},
        {param.KVDUpdateResource != 0, "KVDUpdateResource"},
        {param.KVDUpdateResourceI2C != 0, "KVDUpdateResourceI2C"},
        {param.KVD5UpdatePartialResource != 0, "KVD5UpdatePartialResource"},
        {param.KVDUpdatePartialResource != 0, "KVDUpdatePartialResource"},
        {param.KVDUpdatePartialResourceI2C != 0, "KVDUpdatePartialResourceI2C"},
        {param.TraskelCmd != 0, "TraskelCmd"},
        {param.PellockCmd != 0, "PellockCmd"},
        {param.TestScript != 0, "TestScript"},
        {param.KVDGetUserDataInfo != 0, "KVDGetUserDataInfo"},
        {param.KVDGetUserDataInfoI2C != 0, "KVDGetUserDataInfoI2C"},
        {param.KVDGetResDataInfo != 0, "KVDGetResDataInfo"},
        {param.KVDGetResDataInfoI2C != 0, "KVDGetResDataInfoI2C"},
        {param.KVDLoadUserData != 0, "KVDLoadUserData"},
        {param.KVDLoadUserDataI2C != 0, "KVDLoadUserDataI2C"},
        {param.KVDSaveUserData != 0, "KVDSaveUserData"},
        {param.KVDSaveUserDataI2C != 0, "KVDSaveUserDataI2C"},
        {param.CreateFileNTP != 0, "CreateFileNTP"},
        {param.SetResetGiven != 0, "SetReset"},
        {param.SetIOModeGiven != 0, "SetIOMode"},
        {param.KVDTouchConfigUpload != 0, "KVDTouchConfigUpload"},
        {param.KVDTouchConfigDownload != 0, "KVDTouchConfigDownload"},
        {param.KVDTouchConfigUploadI2C != 0, "KVDTouchConfigUploadI2C"},
        {param.KVDTouchConfigDownloadI2C != 0, "KVDTouchConfigDownloadI2C"},
        {param.ExtractObjEncodedRes != 0, "ExtractObjEncodedRes"},
        {setting.EnableInterrupt != 0, "EnableInterrupt"},
    };
    std::vector<const char*> given;
    for (const auto& option : options) {
        if (option.given) {
            given.push_back(option.name);
        }
    }
    return given;
}

int RunGangConsole() {
    const sGlobalSetting& setting = g_GlobalSetting;
    const sCommandParam& param = setting.CommandParam;
    if (param.Help != 0) {
        return PrintGangHelp();
    }
    const std::vector<const char*> others = IcpOnlyOptions();
    if (setting.OperationErase != 0 || setting.OperationProgram != 0 || setting.OperationVerify != 0) {
        // The gang operation is what was asked for; an option of the ICP writer beside it is
        // left out, and said so, rather than failing a run that can do its work.
        for (const char* option : others) {
            ConsolePrintLine(kConsoleWarning,
                             FormatString("The option /%s is not run by writer mode %d and is ignored.",
                                          option, kGangWriterMode));
        }
        return RunGangOperation();
    }
    if (!others.empty()) {
        PrintError(FormatString("The option /%s is not run by writer mode %d (the gang writer).",
                                others.front(), kGangWriterMode));
        return 0;
    }
    if (param.DecryptSetting != 0) {
        return DecryptSettingFile();
    }
    // A run that did nothing must not pass for a done one.
    PrintError(
        FormatString("Writer mode %d runs /Help, /Operation with the letters e, p and v (with /Device and "
                     "the files) and /DecryptSetting; the command line asks for none of them.",
                     kGangWriterMode));
    return 0;
}

// The gang operation on a page made for it, without a window; the page goes when it ends.
template <class Page> int RunOnPage() {
    const sGlobalSetting& setting = g_GlobalSetting;
    Page page;
    page.SetConfigWords(setting.CommandParam.Config0, setting.CommandParam.Config1);
    if (!page.SetCurrentChip(setting.CurrentChip.ChipName)) {
        PrintError(FormatString("The chip item \"%s\" is not in the chip list of the gang writer.",
                                setting.CurrentChip.ChipName.c_str()));
        return 0;
    }
    return page.RunOperation(setting.OperationErase != 0, setting.OperationProgram != 0,
                             setting.OperationVerify != 0);
}

// An image of 0 bytes (or a file whose size reads 0, as those under /proc do) for a row the run
// programs or verifies would pass with nothing sent for it: refused before any box is touched.
// The ICP operations load the SPI-flash file themselves and refuse empty data with their own
// text before the box is reached, so in that mode the SPI-flash file is left to them.
bool EmptyImageGiven(bool withSPIFlashFile) {
    const sGlobalSetting& setting = g_GlobalSetting;
    if (setting.OperationProgram == 0 && setting.OperationVerify == 0 && setting.CommandParam.OfflineFlash == 0) {
        return false;
    }
    for (const std::string* image :
         {&setting.FlashFile, &setting.LDROMFile, &setting.DataFlashFile, &setting.SPIFlashFile}) {
        uint64_t length = 0;
        // A file that cannot be measured is left to the operation, which says why.
        if (image == &setting.SPIFlashFile && !withSPIFlashFile) {
            continue;
        }
        if (!image->empty() && QueryFileLength(*image, length) && length == 0) {
            PrintError(FormatString("The image file \"%s\" is empty (its size reads 0 bytes); nothing would be "
                                    "programmed from it.",
                                    image->c_str()));
            return true;
        }
    }
    return false;
}

} // namespace

int RunConsole() {
    const int mode = g_GlobalSetting.Mode;
    GetAppLogger()->LogAt("%s:Mode:%d", 5, __FILE__, __LINE__, "RunConsole", mode);
    if ((mode == kGangWriterMode || mode == kIcpWriterMode) && EmptyImageGiven(mode == kGangWriterMode)) {
        return 0;
    }
    if (mode == kGangWriterMode) {
        return RunGangConsole();
    }
    if (mode == kIcpWriterMode) {
        // One watcher of the outside stop flag for the whole run, whatever road it takes: made
        // before any box is touched, or the run does not start, since a run that could not be
        // stopped must not pass for one that can.
        const COutsideStopWatch outsideStop(COutsideStopWatch::Wanted());
        if (COutsideStopWatch::Wanted() && !outsideStop.Watching()) {
            PrintError(FormatString("The stop channel of /EnableInterrupt (/dev/shm%s) cannot be set up: %s",
                                    platform::SharedMemory::ObjectName(kFlashpressSharedMemoryName).c_str(),
                                    outsideStop.BlockError().c_str()));
            return 0;
        }
        return RunIcpConsole();
    }
    PrintError(FormatString("Writer mode %d has no console operation.", mode));
    return 0;
}

int PrintGangHelp() {
    PrintHelpExamples(kGangHelpIds, false);
    return 1;
}

int RunGangOperation() {
    sGlobalSetting& setting = g_GlobalSetting;
    if (setting.CommandParam.DeviceText.empty()) {
        ConsolePrint(FormatString("%s %s Please use the /Device to set the chip item. %s",
                                  kConsoleInformation, kConsoleTerminated, kConsoleLineEnd));
        return 0;
    }
    setting.UseFlashFile = setting.FlashFile.empty() ? 0 : 1;
    setting.UseLDROMFile = setting.LDROMFile.empty() ? 0 : 1;
    setting.UseSPIFlashFile = setting.SPIFlashFile.empty() ? 0 : 1;
    setting.UseDataFlashFile = setting.DataFlashFile.empty() ? 0 : 1;

    const int32_t series = setting.CurrentChip.SeriesEnum;
    int result = 0;
    if (setting.OperationErase != 0 && setting.OperationProgram == 0 && setting.OperationVerify == 0) {
        // The gang pages have no erase step: their erase is a flag that travels with a download.
        // Alone it would touch nothing, and a script must not take that for an erased box.
        PrintError("The gang writer erases only while it programs: use /Operation:ep or /Operation:epv.");
    } else if (const std::string refused = InvalidChipText(setting.CurrentChip); !refused.empty()) {
        PrintError(refused);
    } else if (Contains(kSonavel1Series, series)) {
        result = RunOnPage<CDialogWriterForQuadrixSonavel1>();
    } else if (Contains(kSonavel2Series, series)) {
        result = RunOnPage<CDialogWriterForQuadrixSonavel2>();
    } else {
        PrintError(FormatString("The gang writer has no page for the chip item \"%s\" (series 0x%X).",
                                setting.CurrentChip.ChipName.c_str(), static_cast<unsigned>(series)));
    }
    ConsolePrint(FormatString("%s %s to do operation... %s", kConsoleInformation, kConsoleTerminated,
                              kConsoleLineEnd));
    return result;
}

int DecryptSettingFile() {
    const std::string source = g_GlobalSetting.SettingIniPath;
    int result = 0;
    if (FileExists(source.c_str()) == 0) {
        ConsolePrint(FormatString("%s Decrypt the UI setting file fail, file is not exist on %s. %s",
                                  kConsoleError, source.c_str(), kConsoleLineEnd));
    } else {
        const std::string name = std::string(pathtext::FileName(source));
        const std::string folder = source.substr(0, source.size() - name.size());
        const size_t dot = name.rfind('.');
        const std::string title = dot == std::string::npos ? name : name.substr(0, dot);
        const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
        C_EncryptNewPC1 cipher;
        WORD phraseCount = 0;
        int listBytes = 0;
        if (!cipher.GetNameListSize(source.c_str(), phraseCount, listBytes)) {
            ConsolePrint(FormatString("%s Decrypt the UI setting file fail, the file (%s) is not encrypt. %s",
                                      kConsoleError, name.c_str(), kConsoleLineEnd));
        } else {
            // Beside the settings file, or in the user's config folder when that one is read-only.
            const std::string targetFolder = platform::WriteFolder(folder, platform::WrittenFileKind::Config);
            const std::string prefix = targetFolder.empty() ? std::string() : targetFolder + "/";
            C_CUString target((prefix + title + " Decode" + extension).c_str());
            const int deciphered =
                cipher.DecryptFile(source.c_str(), target, C_CUIniFile::kPassPhrase, nullptr);
            if (deciphered != I_Encrypt::kDone) {
                GetAppLogger()->LogAt("Cannot decipher %s (cipher result %d)", 1, __FILE__, __LINE__,
                                      source.c_str(), deciphered);
                // The system's words, then what failed and with what file.
                std::string cause = cipher.OutputError();
                if (cause.empty()) {
                    cause = deciphered == I_Encrypt::kPhraseRefused || deciphered == I_Encrypt::kPhraseNotFound
                                ? "the settings pass phrase does not open " + source
                                : "cannot read " + source + " to its end (cipher result " +
                                      std::to_string(deciphered) + ")";
                }
                ConsolePrint(FormatString("%s Decrypt the UI setting file fail, decrypt fail. Writing %s: %s %s",
                                          kConsoleError, target.c_str(), cause.c_str(), kConsoleLineEnd));
            } else {
                result = 1;
            }
        }
    }
    ConsolePrint(FormatString("%s Decrypt the UI setting file. %s", kConsoleTerminated, kConsoleLineEnd));
    return result;
}
