/*
 * Turns the parsed command line into calls on an ICP page and the page's answers into result
 * lines. Raw commands pass through CommandBytes and CheckedRow first, so a list with an unknown
 * code or a wrong length is refused before a page exists. The other voice operations are picked by
 * flags in the RunKvd functions that take the parameters, and they end in Outcome, which prints
 * the closing line and gives the 1 or 0. Those functions give -1 when none of their flags is set,
 * which keeps "not asked for" apart from the 0 of a failed run. No page is kept from one operation
 * to the next; the shared state is g_GlobalSetting.
 */
#include "App/Console/IcpVoiceConsole.h"

#include "App/CommandLineParser.h"
#include "App/Console/IcpConsolePage.h"
#include "App/Console/KvdCommandTable.h"
#include "Common/Strings/StringFormat.h"
#include "Icp/CDialogWriterForK210Tessaron.h"
#include "Settings/ProgramHelpers.h"
#include "Settings/sGlobalSetting.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

namespace {

std::unique_ptr<CDialogWriterForK210Tessaron> MakePage() {
    return MakeIcpConsolePage();
}

// A view of the typed bytes, not a copy: it stays good only while the parameters keep their
// storage. The count is held between 0 and the buffer's size, so a negative count gives an empty
// list, which the table lookup then refuses.
std::span<const BYTE> CommandBytes(const sCommandParam& param) {
    const size_t count =
        std::min(static_cast<size_t>(std::max(param.CommandByteCount, 0)), param.CommandBytes.size());
    return {param.CommandBytes.data(), count};
}

// The table's row for the list, or null after the line that refuses it.
const sKvdConsoleCommand* CheckedRow(sKvdConsoleCommand::Bus bus, std::span<const BYTE> bytes, const char* kind) {
    const sKvdConsoleCommand* row = FindKvdConsoleCommand(bus, bytes);
    if (row == nullptr) {
        ConsolePrintLine(kConsoleError, FormatString("Not support this %s...", kind));
        return nullptr;
    }
    // The wanted length can depend on the list itself. A two-wire list that starts 7D 02 wants 2 +
    // 3 = 5 bytes; with only four typed, the line below ends in "(4, 5)".
    const int expected = ExpectedKvdCommandLength(*row, bytes);
    if (static_cast<int>(bytes.size()) != expected) {
        ConsolePrintLine(kConsoleError, FormatString("%s send size no match on %s(%d, %d) ...", kind,
                                                     row->Name, static_cast<int>(bytes.size()), expected));
        return nullptr;
    }
    return row;
}

// Both the two-wire and the I2C form look up the TwoWire rows, so a command added there is offered
// on both; only the page call and the texts differ.
int RunRawCommand(bool i2c) {
    const sCommandParam& param = g_GlobalSetting.CommandParam;
    const std::span<const BYTE> bytes = CommandBytes(param);
    const sKvdConsoleCommand* row =
        CheckedRow(sKvdConsoleCommand::Bus::TwoWire, bytes, i2c ? "KVD I2C command" : "KVD command");
    if (row == nullptr) {
        return 0;
    }
    // The reply buffer gets its full size from the row before the call, since the page is handed a
    // place to fill: three bytes for ISP_CHECKSUM, one for PWR_UP.
    std::vector<BYTE> reply(static_cast<size_t>(row->ReplyLength), 0);
    const auto page = MakePage();
    const int done =
        i2c ? page->RunKVDCmdI2C(bytes, reply, param.I2CAddress) : page->RunKVDCmdTwoWire(bytes, reply);
    if (done != 1) {
        ConsolePrintLine(kConsoleError,
                         i2c ? "Run KVD I2C command using I2C protocol fail..." : "Run KVD command fail...");
        return 0;
    }
    ConsolePrint(FormatString(i2c ? "%s KVD I2C command using I2C protocol result:%s%s" : "%s KVD command result:%s%s",
                              kConsoleInformation, ConsoleHexPairs(reply).c_str(), kConsoleLineEnd));
    return 1;
}

// The lines of an operation that names itself: its outcome where it has one, then the closing
// line.
int Outcome(const std::string& operation, bool done, bool withOutcome = true) {
    // Callers that print their own result, or want no outcome line, pass false. The closing line
    // and the return value are the same either way.
    if (withOutcome) {
        ConsolePrintLine(done ? kConsoleInformation : kConsoleError,
                         FormatString("%s %s.", operation.c_str(), done ? "success" : "fail"));
    }
    ConsolePrintLine(kConsoleTerminated, operation + ".");
    return done ? 1 : 0;
}

std::string Via(bool i2c) {
    return i2c ? " using I2C protocol" : "";
}

int LoadUserData(bool i2c) {
    const sCommandParam& param = g_GlobalSetting.CommandParam;
    const std::string operation = "KVD ISP load user data" + Via(i2c);
    // A count of zero or less asks for one byte and a count above kUserDataSize is cut to it, so
    // the buffer is never empty and never larger than the user data area.
    const DWORD wanted = static_cast<DWORD>(
        std::clamp<int32_t>(param.UserDataCount, 1, static_cast<int32_t>(sCommandParam::kUserDataSize)));
    std::vector<BYTE> buffer(wanted, 0);
    // Goes in as the number of bytes wanted and is read after the call as the number to show.
    DWORD count = wanted;
    std::string message;
    const auto page = MakePage();
    const bool done = (i2c ? page->RunKVDLoadUserDataI2C(buffer, count, message, param.I2CAddress)
                           : page->RunKVDLoadUserDataTwoWire(buffer, count, message)) == 1;
    if (done) {
        // The count after the call is held to the buffer's size, so the view cannot run past the
        // end whatever the page left in it.
        const std::span<const BYTE> read(buffer.data(), std::min<size_t>(count, buffer.size()));
        ConsolePrint(FormatString("%s %s result:%s%s", kConsoleInformation, operation.c_str(),
                                  ConsoleHexPairs(read).c_str(), kConsoleLineEnd));
    } else {
        ConsolePrintLine(kConsoleError, operation + " fail.");
    }
    // The result or the failure is already printed above, so only the closing line is left to add.
    return Outcome(operation, done, false);
}

int SaveUserData(bool i2c) {
    const sCommandParam& param = g_GlobalSetting.CommandParam;
    // The negative case must be removed before the cast: -1 as size_t would be a huge number, and
    // the minimum would then pick the whole buffer instead of nothing.
    const size_t count = std::min(static_cast<size_t>(std::max(param.UserDataCount, 0)), param.UserData.size());
    const std::span<const BYTE> data(param.UserData.data(), count);
    const std::string operation = "KVD ISP save user data" + Via(i2c);
    // Nothing to save is refused before the box: an empty write would pass its checksum of 0.
    if (data.empty()) {
        ConsolePrintLine(kConsoleError, "No user data to save: the /KVDSaveUserData list holds no byte.");
        return Outcome(operation, false);
    }
    std::string message;
    const auto page = MakePage();
    const bool done = (i2c ? page->RunKVDSaveUserDataI2C(data, message, param.I2CAddress)
                           : page->RunKVDSaveUserDataTwoWire(data, message)) == 1;
    return Outcome(operation, done);
}

int UserDataInformation(bool i2c) {
    std::string message;
    const auto page = MakePage();
    const bool done = (i2c ? page->RunKVDGetUserDataInfoI2C(message, g_GlobalSetting.CommandParam.I2CAddress)
                           : page->RunKVDGetUserDataInfoTwoWire(message)) == 1;
    return Outcome("KVD ISP get user data information" + Via(i2c), done, false);
}

int ResourceInformation(bool i2c) {
    const sCommandParam& param = g_GlobalSetting.CommandParam;
    DWORD address = 0;
    DWORD space = 0;
    std::string message;
    const auto page = MakePage();
    const bool done = (i2c ? page->RunKVDGetResDataInfoI2C(address, space, param.ResIndex, message, param.I2CAddress)
                           : page->RunKVDGetResDataInfoTwoWire(address, space, param.ResIndex, message)) == 1;
    // No outcome line is printed here; success or failure is carried by the return value alone.
    return Outcome("KVD ISP get resource data information" + Via(i2c), done, false);
}

int TouchUpload(bool i2c) {
    const sCommandParam& param = g_GlobalSetting.CommandParam;
    const std::string operation = "KVD upload touch configuration file" + Via(i2c);
    // Refused before a page is made, yet still closed through Outcome, so the output ends with the
    // same lines as a failed transfer.
    if (param.OutputPath.empty()) {
        ConsolePrintLine(kConsoleError, "Please set the output path.");
        return Outcome(operation, false);
    }
    // A negative size becomes 0 here; cast directly, -1 would turn into 4294967295 bytes.
    const DWORD size = static_cast<DWORD>(std::max(param.TouchConfigSize, 0));
    const auto page = MakePage();
    const bool done = (i2c ? page->RunKVDTouchConfigUploadI2C(size, param.OutputPath, param.I2CAddress)
                           : page->RunKVDTouchConfigUploadTwoWire(size, param.OutputPath)) == 1;
    return Outcome(operation, done);
}

int TouchDownload(bool i2c) {
    const sCommandParam& param = g_GlobalSetting.CommandParam;
    const auto page = MakePage();
    const bool done = (i2c ? page->RunKVDTouchConfigDownloadI2C(param.InputFile, param.I2CAddress)
                           : page->RunKVDTouchConfigDownloadTwoWire(param.InputFile)) == 1;
    return Outcome("KVD download touch configuration file" + Via(i2c), done);
}

} // namespace

// The comma goes in front of each byte but the first, so none trails: the bytes 5 and 160 give
// "05,A0". An empty span gives an empty string.
std::string ConsoleHexPairs(std::span<const BYTE> bytes) {
    std::string text;
    for (size_t i = 0; i < bytes.size(); ++i) {
        text += FormatString(i == 0 ? "%.2X" : ",%.2X", bytes[i]);
    }
    return text;
}

int CheckIcpDevice() {
    // The temporary page lives until the whole expression is evaluated, so the check runs on a
    // live page that is destroyed before the function returns.
    return MakePage()->DirectCheckDevice() ? 1 : 0;
}

int RunIcpPureRun() {
    return MakePage()->DirectICEPureFreeRun() ? 1 : 0;
}

int CheckFirmwareVersion() {
    // A refusal here returns before a page is made and prints no closing line, unlike a check that
    // finds no box.
    if (!IsIcpChip(g_GlobalSetting.CurrentChip)) {
        ConsolePrintLine(kConsoleError, "Can't support check firmware for this chip");
        return 0;
    }
    const auto page = MakePage();
    page->CheckFirmwareOnlyThread();
    // The device check takes the path as it stands; a path that changes ends the check without
    // looking, so the path is settled first.
    page->SetICPMode(page->CheckUseOnlineMode());
    page->CheckDevice();
    // Must be read after CheckDevice, so that the line below reports what that check found.
    const sIcpConnection found = page->Connection();
    ConsolePrintLine(kConsoleInformation,
                     FormatString("Dongle %s. ChipBoard %s. Firmware version:%s.",
                                  found.FindDongle ? "Connect" : "Disconnect",
                                  found.FindBoard ? "Connect" : "Disconnect",
                                  found.FirmwareVersion.empty() ? "unknown" : found.FirmwareVersion.c_str()));
    if (!found.FindDongle) {
        ConsolePrintLine(kConsoleError, "No box answered the firmware check.");
    }
    ConsolePrintLine(kConsoleTerminated, "Check firmware version.");
    // Only the box decides the result: with the dongle connected and no chip board, the line says
    // "Disconnect" for the board and the run still counts as a success.
    return found.FindDongle ? 1 : 0;
}

int RunKVDCommandTwoWire() {
    return RunRawCommand(false);
}

int RunKVDCommandI2C() {
    return RunRawCommand(true);
}

// The one-wire rows have a reply length of 0, so there is no buffer and no hex output; the result
// line shows just 1 or 0.
int RunKVDCommandOneWire() {
    const sCommandParam& param = g_GlobalSetting.CommandParam;
    const std::span<const BYTE> bytes = CommandBytes(param);
    const sKvdConsoleCommand* row = CheckedRow(sKvdConsoleCommand::Bus::OneWire, bytes, "KVD command");
    if (row == nullptr) {
        return 0;
    }
    const auto page = MakePage();
    const BYTE pull = param.OneWirePullHighLow;
    // The playback list has a box command of its own; every other command goes as it is.
    const bool playback = row->Rule == sKvdConsoleCommand::Length::AtLeast;
    // The choice rests on the length rule, not on the code. It holds while MULTI_PLAY_ONE_WIRE is
    // the one OneWire row with AtLeast; another such row would be sent as a playback list too.
    const int done =
        playback ? page->RunKVDCmdOneWireMultiplay(bytes, pull) : page->RunKVDCmdOneWire(bytes, pull);
    if (done != 1) {
        ConsolePrint(FormatString("%sRun KVD command result:0%s", kConsoleError, kConsoleLineEnd));
        return 0;
    }
    ConsolePrint(FormatString("%s KVD command result:1%s", kConsoleInformation, kConsoleLineEnd));
    return 1;
}

// Puts "Run " before the process name, so "KVD ISP update resource process" ends as "Run KVD ISP
// update resource process success." followed by the closing line.
int ReportResourceUpdate(const char* process, bool done) {
    return Outcome(std::string("Run ") + process, done);
}

int RunKvdWholeResourceUpdate(const sCommandParam& param) {
    const std::string& file = param.InputFile;
    // With both flags set only the two-wire update runs, because this branch returns before the
    // I2C flag is looked at.
    if (param.KVDUpdateResource != 0) {
        return ReportResourceUpdate("KVD ISP update resource process", MakePage()->RunKVDUpdateResourceTwoWire(file) == 1);
    }
    if (param.KVDUpdateResourceI2C != 0) {
        return ReportResourceUpdate("KVD ISP update resource process using I2C protocol",
                                    MakePage()->RunKVDUpdateResourceI2C(file, param.I2CAddress) == 1);
    }
    return -1;
}

// Differs from the whole update in that ResIndex goes along with the file, and the page's entry is
// one that checks before it runs.
int RunKvdPartialResourceUpdate(const sCommandParam& param) {
    const std::string& file = param.InputFile;
    if (param.KVDUpdatePartialResource != 0) {
        return ReportResourceUpdate(
            "KVD ISP update partial resource process",
            MakePage()->CheckAndRunKVDUpdatePartialResourceTwoWire(file, param.ResIndex) == 1);
    }
    if (param.KVDUpdatePartialResourceI2C != 0) {
        return ReportResourceUpdate(
            "KVD ISP update partial resource process using I2C protocol",
            MakePage()->CheckAndRunKVDUpdatePartialResourceI2C(file, param.ResIndex, param.I2CAddress) == 1);
    }
    return -1;
}

int RunKvdDataOperations(const sCommandParam& param) {
    if (param.KVDGetUserDataInfo != 0 || param.KVDGetUserDataInfoI2C != 0) {
        // The argument is the i2c switch, true only when the two-wire flag is clear. With both
        // flags set it is false, so two-wire wins; the three branches below use the same form.
        return UserDataInformation(param.KVDGetUserDataInfo == 0);
    }
    if (param.KVDGetResDataInfo != 0 || param.KVDGetResDataInfoI2C != 0) {
        return ResourceInformation(param.KVDGetResDataInfo == 0);
    }
    if (param.KVDLoadUserData != 0 || param.KVDLoadUserDataI2C != 0) {
        return LoadUserData(param.KVDLoadUserData == 0);
    }
    if (param.KVDSaveUserData != 0 || param.KVDSaveUserDataI2C != 0) {
        return SaveUserData(param.KVDSaveUserData == 0);
    }
    return -1;
}

int RunKvdTouchConfiguration(const sCommandParam& param) {
    if (param.KVDTouchConfigUpload != 0) {
        return TouchUpload(false);
    }
    if (param.KVDTouchConfigDownload != 0) {
        return TouchDownload(false);
    }
    // Both two-wire transfers are tested before either I2C one, so a two-wire download flag wins
    // over an I2C upload flag.
    if (param.KVDTouchConfigUploadI2C != 0) {
        return TouchUpload(true);
    }
    if (param.KVDTouchConfigDownloadI2C != 0) {
        return TouchDownload(true);
    }
    return -1;
}
