/*
 * Runs the one operation of writer mode 1 that the command-line record asks for, so the record
 * must be filled before. Help is answered first, then comes the device check if one is asked for,
 * then a chain of tests that stops at the first operation found. Links of the chain hand back a
 * negative number for "nothing asked of me", which moves the search on, while 0 and 1 are final
 * results. The operations defined here read their input from g_GlobalSetting, and box pages are
 * made for one operation and dropped after it.
 */
#include "App/Console/IcpConsole.h"

#include "App/CommandLineParser.h"
#include "App/Console/ExtractEncodedResources.h"
#include "App/Console/IcpBoxHold.h"
#include "App/Console/IcpProgramConsole.h"
#include "App/Console/IcpVoiceConsole.h"
#include "App/Console/KVD5CommandTable.h"
#include "App/Console/PrintHelpExamples.h"
#include "App/Console/RunConsoleTools.h"
#include "App/ConsoleRunner.h"
#include "Common/Log/GetAppLogger.h"
#include "Common/ObjFile/C_CodeFile.h"
#include "Common/Strings/StringFormat.h"
#include "Links/CK210OnlineICPCmd.h"
#include "Links/CShareMemory.h"
#include "Platform/NamedMutex.h"
#include "Platform/StopSource.h"
#include "Platform/Scsi/DeviceAccess.h"
#include "Platform/SharedMemory.h"
#include "Settings/ProgramHelpers.h"
#include "Settings/QuadrixConstants.h"
#include "Settings/sGlobalSetting.h"
#include "Writers/CDialogWriterForKVD5.h"
#include "Writers/CDialogWriterForPellock.h"
#include "Writers/ChipRecords.h"
#include "Writers/sObjChipInfo.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int32_t kOtpSeries = 0x900006;
constexpr int32_t kKVD5Series = 0x900012;
constexpr BYTE kReadStatusCode = 0x40;

// The sizes are spelled out, so they must change with the lists: too small does not compile, and
// too large fills the rest with 0, which is itself an id in use here.
constexpr std::array<int32_t, 15> kHelpIdsStyle0 = {0, 1, 2, 3, 5, 6, 12, 27, 29, 30, 32, 41, 42, 43, 53};
constexpr std::array<int32_t, 45> kHelpIdsStyle1 = {0,  1,  2,  3,  5,  6,  12, 13, 14, 15, 16, 17, 20, 21, 22,
                                                    23, 24, 25, 27, 29, 30, 32, 37, 38, 39, 40, 33, 34, 35, 36,
                                                    31, 41, 42, 43, 44, 46, 47, 48, 49, 4,  50, 51, 52, 53, 55};

// True when another process holds the page's lock; the page's own check would only say it
// waited.
bool LockHeldElsewhere(CWriterPageFrame& frame) {
    // Waiting zero milliseconds makes this a probe: the lock is had at once or counts as held
    // elsewhere. A lock gained is let go on return, so the caller holds nothing afterwards.
    platform::NamedMutex::ScopedLock lock(frame.Mutex(), std::chrono::milliseconds(0));
    if (lock) {
        return false;
    }
    ConsolePrintLine(kConsoleError, kWriterMutexBusyText);
    return true;
}

int CheckKVD5Device() {
    CDialogWriterForKVD5 page;
    if (LockHeldElsewhere(page.Frame())) {
        return 0;
    }
    return page.CheckDeviceThread() == 1 ? 1 : 0;
}

int CheckOtpDevice() {
    CDialogWriterForPellock page;
    if (LockHeldElsewhere(page.Frame())) {
        return 0;
    }
    return page.CheckDevice() == 1 ? 1 : 0;
}

// Runs the first option set, in this order: with KVD5Cmd and CheckFWVer both given, the KVD5
// command runs and the version check does not. A negative result of the last call is passed up as
// it is and sends the caller on to RunLaterOperations.
int RunVoiceChipOperations(const sCommandParam& param) {
    if (param.KVD5Cmd != 0) {
        return RunKVD5Command();
    }
    if (param.KVD5Action != 0) {
        return RunKVD5Action();
    }
    if (param.KVDCmdTwoWire != 0) {
        return RunKVDCommandTwoWire();
    }
    if (param.KVDCmdI2C != 0) {
        return RunKVDCommandI2C();
    }
    if (param.KVDCmdOneWire != 0) {
        return RunKVDCommandOneWire();
    }
    if (param.CheckFWVer != 0) {
        return CheckFirmwareVersion();
    }
    if (param.KVD5UpdateResource != 0) {
        return RunKVD5UpdateResource();
    }
    // This helper looks at the options itself. The test is `>= 0` and not `== 1`, because a failed
    // update (0) must end the chain too; otherwise a later operation would run after the failure.
    if (const int result = RunKvdWholeResourceUpdate(param); result >= 0) {
        return result;
    }
    if (param.KVD5UpdatePartialResource != 0) {
        return RunKVD5UpdatePartialResource();
    }
    return RunKvdPartialResourceUpdate(param);
}

int RunLaterOperations(const sCommandParam& param) {
    if (param.DecryptSetting != 0) {
        return DecryptSettingFile();
    }
    if (param.TraskelCmd != 0 || param.PellockCmd != 0) {
        return RunToolCommand();
    }
    if (param.TestScript != 0) {
        return RunTestScript();
    }
    if (const int result = RunKvdDataOperations(param); result >= 0) {
        return result;
    }
    if (param.CreateFileNTP != 0) {
        return CreateOtpFactoryFiles();
    }
    // The flag is tested and not the level, since a level of 0 alone could not tell a value asked
    // for from an option left out. The I/O mode below works the same way.
    if (param.SetResetGiven != 0) {
        return SetResetPin();
    }
    if (param.SetIOModeGiven != 0) {
        return SetIOMode();
    }
    if (const int result = RunKvdTouchConfiguration(param); result >= 0) {
        return result;
    }
    if (param.ExtractObjEncodedRes != 0) {
        return ExtractObjectResources();
    }
    return -1;
}

// One value sent to the online box through `send`; the box's refusal fails the run.
int SendToOnlineBox(const char* what, BYTE value, int (CK210OnlineICPCmd::*send)(BYTE, std::string&)) {
    CK210OnlineICPCmd box;
    // Only 1 counts as open. The general line is printed for every other result, and the second
    // line only when no box was found.
    if (const int opened = box.OpenDevice(); opened != 1) {
        ConsolePrintLine(kConsoleError, "Open device fail.");
        if (opened == CScsiDiskLink::kNoBox) {
            ConsolePrintLine(kConsoleError, platform::NoBoxFoundText());
        }
        return 0;
    }
    // A stop asked for by now leaves the pin as it was; the run's end says why.
    if (platform::StopSource::Process().Requested()) {
        box.CloseDevice();
        return 0;
    }
    std::string message;
    // Calls the member function handed in, on this box. The result is kept first so that the box
    // is closed on success and refusal alike before anything is reported.
    const int result = (box.*send)(value, message);
    box.CloseDevice();
    if (result != 1) {
        // The colon appears only with a message: code 5 alone ends in "(code 5)", and with the
        // message "busy" it ends in "(code 5): busy".
        ConsolePrintLine(kConsoleError, FormatString("The box refused the %s %d (code %d)%s%s", what, value,
                                                     result, message.empty() ? "" : ": ", message.c_str()));
        return 0;
    }
    ConsolePrintLine(kConsoleInformation, FormatString("The box took the %s %d.", what, value));
    return 1;
}

// What the command line asks beside the device check, first match wins; -1 when nothing.
int RunAfterDeviceCheck(const sGlobalSetting& setting, const sCommandParam& param, bool operation);

} // namespace

int RunIcpConsole() {
    const sGlobalSetting& setting = g_GlobalSetting;
    const sCommandParam& param = setting.CommandParam;
    if (param.Help != 0) {
        return PrintIcpHelp();
    }
    const bool operation = setting.OperationErase != 0 || setting.OperationProgram != 0 || setting.OperationVerify != 0;
    if (param.DeviceGiven != 0) {
        // The check comes first; what else the command line asks is run after it, not dropped,
        // and a chip checked for programming keeps its box until the programming is done.
        std::optional<IcpBoxHold> hold;
        // The hold has to be made before CheckDevice and belong to the outer block: it is
        // destroyed when that block is left, after RunAfterDeviceCheck has returned. Declared
        // inside this `if`, it would let the box go before the check began. Without an operation,
        // or for another kind of chip, it stays empty.
        if (operation && IsIcpChip(setting.CurrentChip)) {
            hold.emplace();
        }
        if (hold && hold->Refused()) {
            return 0;
        }
        if (CheckDevice() != 1) {
            if (operation) {
                ConsolePrintLine(kConsoleError,
                                 "The device check failed: the operation of /Operation is not run.");
            }
            return 0;
        }
        const int result = RunAfterDeviceCheck(setting, param, operation);
        // A negative result here means the device check was all that was asked, and it passed, so
        // the run succeeds. Without /Device the same negative result is an error, as the end of
        // this function shows.
        return result >= 0 ? result : 1;
    }
    const int result = RunAfterDeviceCheck(setting, param, operation);
    if (result >= 0) {
        return result;
    }
    // A run that did nothing must not pass for a done one.
    ConsolePrintLine(kConsoleError, "The command line asks writer mode 1 for no operation.");
    return 0;
}

namespace {

int RunAfterDeviceCheck(const sGlobalSetting& setting, const sCommandParam& param, bool operation) {
    // A stop asked for during the device check ends the run before anything else is sent; the
    // run's end says why.
    if (platform::StopSource::Process().Requested()) {
        return 0;
    }
    // Tested ahead of `operation`, so when both are set only the free run takes place.
    if (param.PureRun != 0) {
        if (!IsIcpChip(setting.CurrentChip)) {
            ConsolePrintLine(kConsoleError, "Can't support free run function for this chip");
            return 0;
        }
        return RunIcpPureRun();
    }
    if (operation) {
        // OfflineFlash only chooses between the two roads of an operation; set without erase,
        // program or verify, it starts nothing here.
        return param.OfflineFlash != 0 ? RunOfflineOperation() : RunOnlineOperation();
    }
    if (const int result = RunVoiceChipOperations(param); result >= 0) {
        return result;
    }
    return RunLaterOperations(param);
}

} // namespace

int PrintIcpHelp() {
    switch (g_GlobalSetting.UIStyle) {
    case 0:
        PrintHelpExamples(kHelpIdsStyle0, false);
        break;
    case 1:
        PrintHelpExamples(kHelpIdsStyle1, true);
        break;
    default:
        PrintHelpExamples({}, false);
        break;
    }
    return 1;
}

int CheckDevice() {
    const sChipInfo& chip = g_GlobalSetting.CurrentChip;
    int result = 0;
    // The in-circuit test comes before the series codes, so a chip it accepts is checked through
    // the ICP box whatever its series. A chip that fits no branch keeps the result 0.
    if (IsIcpChip(chip)) {
        result = CheckIcpDevice();
    } else if (chip.SeriesEnum == kOtpSeries) {
        result = CheckOtpDevice();
    } else if (chip.SeriesEnum == kKVD5Series) {
        result = CheckKVD5Device();
    } else {
        ConsolePrintLine(kConsoleError, "Can't support check device for this chip");
    }
    // Printed for every chip and every outcome, after any error line. It marks the end of the
    // check and not its success, which only the returned value tells.
    ConsolePrint(FormatString("%s %s to check connection... %s", kConsoleInformation, kConsoleTerminated,
                              kConsoleLineEnd));
    return result;
}

int RunKVD5Command() {
    const sCommandParam& param = g_GlobalSetting.CommandParam;
    // The count is raised to 0 before the cast, because -1 as a size_t would be huge and the
    // minimum would then take the whole buffer. So -1 gives 0 bytes, and a count above the
    // buffer's size is cut to that size.
    const size_t count =
        std::min(static_cast<size_t>(std::max(param.CommandByteCount, 0)), param.CommandBytes.size());
    const std::span<const BYTE> bytes(param.CommandBytes.data(), count);
    const sKVD5ChipCommand* row = FindKVD5Command(bytes);
    if (row == nullptr) {
        ConsolePrintLine(kConsoleError, "Not support this KVD5 command...");
        return 0;
    }
    // A known command of the wrong length is refused before a page is made or anything sent. Four
    // bytes given for a row that wants five print "(4, 5)": given first, wanted second.
    if (static_cast<int>(count) != row->ByteCount) {
        ConsolePrintLine(kConsoleError, FormatString("KVD5 command send size no match on %s(%d, %d) ...",
                                                     row->Name, static_cast<int>(count), row->ByteCount));
        return 0;
    }
    // A copy, since the bytes in the record are const here and one more may have to be added.
    std::vector<BYTE> sent(bytes.begin(), bytes.end());
    std::vector<BYTE> reply(static_cast<size_t>(row->ReplyLength), 0);
    // The chip reads its status only with the dummy byte after the code, as the box's own
    // status poll sends it; the table counts the code alone.
    if (row->FirstByte == kReadStatusCode) {
        sent.push_back(0x00);
    }
    CDialogWriterForKVD5 page;
    // The length passed is that of `sent`, so an added dummy byte is counted. A command without a
    // reply gets a null pointer together with the length 0.
    const int done = page.RunKVD5Cmd(*row, sent.data(), static_cast<int>(sent.size()),
                                     reply.empty() ? nullptr : reply.data(), row->ReplyLength);
    if (done != 1) {
        ConsolePrintLine(kConsoleError, "Run KVD5 command fail...");
        return 0;
    }
    if (!reply.empty()) {
        ConsolePrint(FormatString("%s KVD5 command result:%s%s", kConsoleInformation, ConsoleHexPairs(reply).c_str(),
                                  kConsoleLineEnd));
    }
    ConsolePrintLine(kConsoleInformation, "Run KVD5 command successfully...");
    return 1;
}

int RunKVD5Action() {
    const std::string& name = g_GlobalSetting.CommandParam.KVD5ActionName;
    CDialogWriterForKVD5 page;
    const bool done = page.RunKVD5Action(name) == 1;
    ConsolePrintLine(
        done ? kConsoleInformation : kConsoleError,
        FormatString("Run KVD5 action \"%s\" %s.", name.c_str(), done ? "successfully" : "fail"));
    return done ? 1 : 0;
}

// Both KVD5 updates reduce the page's result to yes or no and return what ReportResourceUpdate
// makes of it, so the message and the run's result come from the same flag.
int RunKVD5UpdateResource() {
    CDialogWriterForKVD5 page;
    const bool done = page.RunKVD5UpdateResource(g_GlobalSetting.CommandParam.InputFile) == 1;
    return ReportResourceUpdate("KVD5 ISP update resource process", done);
}

int RunKVD5UpdatePartialResource() {
    CDialogWriterForKVD5 page;
    const sCommandParam& param = g_GlobalSetting.CommandParam;
    const bool done =
        page.CheckAndRunKVDUpdatePartialResource(param.InputFile, static_cast<DWORD>(param.ResIndex)) == 1;
    return ReportResourceUpdate("KVD5 ISP update partial resource process", done);
}

// Names only the value and the member function; opening, the stop check, closing and the messages
// are shared in SendToOnlineBox. The text goes into its messages, so a level of 1 that was taken
// prints "The box took the reset pin level 1."
int SetResetPin() {
    return SendToOnlineBox("reset pin level", g_GlobalSetting.CommandParam.ResetLevel,
                           &CK210OnlineICPCmd::RunKVDSetResetLevel);
}

int SetIOMode() {
    return SendToOnlineBox("I/O mode", g_GlobalSetting.CommandParam.IOMode, &CK210OnlineICPCmd::RunKVDSetIOMode);
}

int ExtractObjectResources() {
    const sCommandParam& param = g_GlobalSetting.CommandParam;
    if (param.OutputPath.empty()) {
        ConsolePrintLine(kConsoleError, "Please set the output path.");
        return 0;
    }
    // The object is judged before the extractor makes the folder: a refused run leaves nothing
    // behind.
    sObjChipInfo chip;
    // Both answers are needed: the chip record picks the reader and the file name pattern, and the
    // opened file supplies the code. `file` has to outlive the extraction, because the views the
    // audio reader makes point into it.
    const bool known = GetChipInfoFromObjFile(param.InputFile, chip) == 1;
    C_CodeFile file;
    const int type = file.Open(param.InputFile.c_str());
    if (!known || type == C_CodeFile::kTypeNone || type == C_CodeFile::kTypeUnknownObject) {
        ConsolePrintLine(kConsoleError,
                         FormatString("Unknown object type. file: \"%s\"", param.InputFile.c_str()));
        return 0;
    }
    std::vector<std::string> lines;
    std::string text;
    const bool done = ExtractEncodedResources(file, chip, param.OutputPath, lines, text);
    // Printed on failure as well, so what the reader found before it stopped stands ahead of the
    // reason.
    for (const std::string& line : lines) {
        ConsolePrintLine(kConsoleInformation, line);
    }
    ConsolePrintLine(done ? kConsoleInformation : kConsoleError, text);
    return done ? 1 : 0;
}
