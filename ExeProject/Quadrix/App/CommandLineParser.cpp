#include "App/CommandLineParser.h"

#include "App/CCommandParse.h"
#include "App/sCommandOption.h"
#include "Common/FileIO/FileHelpers.h"
#include "Common/FileIO/PathText.h"
#include "Common/Log/GetAppLogger.h"
#include "Common/Strings/StringFormat.h"
#include "Common/Strings/StringHelpers.h"
#include "Links/CShareMemory.h"
#include "Platform/IniDocument.h"
#include "Platform/InputFile.h"
#include "Platform/PathBasics.h"
#include "Platform/ProtectedLinks.h"
#include "Platform/SharedMemory.h"
#include "Settings/ProgramHelpers.h"
#include "Settings/sGlobalSetting.h"
#include "Writers/ChipDatabase.h"
#include "Writers/ChipRecords.h"

#include <cerrno>
#include <charconv>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <vector>

namespace {

constexpr int kLogToFileId = 53;
constexpr int64_t kInt32Max = INT32_MAX;

void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));

void Print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = FormatStringV(format, args);
    va_end(args);
    if (!text.empty()) {
        ConsolePrint(text);
    }
}

sCommandParam& Param() {
    return g_GlobalSetting.CommandParam;
}

std::string Text(std::string_view value) {
    return std::string(value);
}

// The option's name as the table spells it, for our own messages.
const char* OptionName(int id) {
    for (const sCommandOption& option : g_CommandOptionTable) {
        if (option.Id == id) {
            return option.Name.data(); // the table's texts are literals
        }
    }
    return "";
}

// A value the caller's quoting reached us with: one enclosing pair of double quotes comes off.
std::string_view Unquote(std::string_view value) {
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

std::string WithoutQuotes(std::string_view value) {
    std::string text;
    for (char c : value) {
        if (c != '"') {
            text += c;
        }
    }
    return text;
}

bool IsFile(const std::string& path) {
    return FileExists(path.c_str()) == 1;
}

// Options that ask the run to do something, as against those that say how or with what (the
// device, its reset level and I/O mode only set the box up for one).
bool IsOperationId(int id) {
    switch (id) {
    case 2: case 12: case 13: case 14: case 15: case 16: case 17: case 20: case 21:
    case 22: case 23: case 24: case 25: case 27: case 28: case 29: case 30: case 32: case 33: case 34:
    case 35: case 36: case 37: case 38: case 39: case 40: case 44: case 46: case 47: case 48: case 49:
    case 55:
        return true;
    default:
        return false;
    }
}

struct AskedOptions {
    bool version = false;
    bool help = false;
    std::string operation; // the first operation's name as typed, empty when none
};

// What the flags ask for, up to the tool options' hand-over (/TraskelCmd, /PellockCmd): what
// follows those is the tool's.
AskedOptions LookAtOptions(const std::vector<std::string>& flags) {
    AskedOptions asked;
    for (const std::string& flag : flags) {
        const std::string_view name = std::string_view(flag).substr(0, flag.find_first_of(":="));
        // "--version" and "--help" arrive as "-version" and "-help".
        const std::string_view bare = name.starts_with('-') ? name.substr(1) : name;
        if (platform::EqualsNoCase(bare, "version")) {
            asked.version = true;
            continue;
        }
        const sCommandOption* option = FindCommandOption(name == "-help" || name == "?" ? "Help" : name);
        if (option == nullptr) {
            continue;
        }
        if (option->Id == 0) {
            asked.help = true;
        } else if (IsOperationId(option->Id) && asked.operation.empty()) {
            asked.operation = std::string(name);
        }
        if (option->Id == 29 || option->Id == 30) {
            break;
        }
    }
    return asked;
}

enum class InputAt { File, Missing, Refused };

// An input file must be a regular file. A pipe, FIFO, socket or device at its path is refused
// here, with an error line naming it, before anything is locked or opened: its length would read
// as 0 and its data never reach the box, and a FIFO without a writer would hang the run.
// A folder, or a path that cannot be looked at for another reason than a missing name (a link
// loop, a folder on the way that may not be entered), is still "not found" in the system's words;
// `why` then gets the file and the reason for the line after that.
InputAt LookAtInput(const std::string& path, std::string* why = nullptr) {
    std::string error;
    const platform::InputKind kind = platform::InputKindOf(path, &error);
    if (kind == platform::InputKind::Regular) {
        return InputAt::File;
    }
    if (kind == platform::InputKind::Folder) {
        if (why != nullptr) {
            *why = platform::NotRegularFileText(path, kind);
        }
        return InputAt::Missing;
    }
    if (kind == platform::InputKind::Missing) {
        struct stat status {};
        if (why != nullptr && !path.empty() && ::stat(path.c_str(), &status) != 0 && errno != ENOENT &&
            errno != ENOTDIR) {
            *why = error;
        }
        return InputAt::Missing;
    }
    Print("%s %s %s", kConsoleError, platform::NotRegularFileText(path, kind).c_str(), kConsoleLineEnd);
    return InputAt::Refused;
}

// The reason LookAtInput found, on an error line of its own after the system's line.
void PrintWhy(const std::string& why) {
    if (!why.empty()) {
        Print("%s %s %s", kConsoleError, why.c_str(), kConsoleLineEnd);
    }
}

// A decimal option value within [low, high]. Anything else prints an error line naming the
// option: a value that is no number, or one outside the range, is refused rather than cut.
bool TakeDecimal(int id, std::string_view value, int64_t low, int64_t high, int64_t& number) {
    const std::string text = Text(value);
    int64_t parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (text.empty() || (error != std::errc() && error != std::errc::result_out_of_range) ||
        end != text.data() + text.size()) {
        Print("%s %s parameter \"%s\" is not digital string. %s", kConsoleError, OptionName(id), text.c_str(),
              kConsoleLineEnd);
        return false;
    }
    if (error == std::errc::result_out_of_range || parsed < low || parsed > high) {
        Print("%s %s parameter \"%s\" need between %lld ~ %lld. %s", kConsoleError, OptionName(id),
              text.c_str(), static_cast<long long>(low), static_cast<long long>(high), kConsoleLineEnd);
        return false;
    }
    number = parsed;
    return true;
}

enum class HexCheck { Ok, NotNumber, TooLarge };

// One hexadecimal number, "0x" allowed, at most `high`.
HexCheck ParseHex(std::string_view text, uint64_t high, uint64_t& number) {
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
    }
    if (text.empty()) {
        return HexCheck::NotNumber;
    }
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (end != text.data() + text.size() ||
        (error != std::errc() && error != std::errc::result_out_of_range)) {
        return HexCheck::NotNumber;
    }
    if (error == std::errc::result_out_of_range || value > high) {
        return HexCheck::TooLarge;
    }
    number = value;
    return HexCheck::Ok;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && GetCommonPrefixLength(a, b) == static_cast<int>(a.size());
}

// A comma-separated list of hexadecimal bytes into `bytes`, at most bytes.size() of them (the
// rest are not looked at). A bad item prints an error and ends the list; `count` holds the bytes
// taken so far either way.
bool TakeByteList(std::string_view value, std::vector<BYTE>& bytes, int32_t& count) {
    count = 0;
    if (value.empty()) {
        return true;
    }
    size_t start = 0;
    while (static_cast<size_t>(count) < bytes.size()) {
        const size_t comma = value.find(',', start);
        const std::string item = Text(TrimText(
            value.substr(start, comma == std::string_view::npos ? value.npos : comma - start), " \t"));
        uint64_t number = 0;
        const HexCheck check = ParseHex(item, 0xFF, number);
        if (check == HexCheck::NotNumber) {
            Print("%s Invalid hex value: %s, %s %s", kConsoleError, item.c_str(), "not a hexadecimal number",
                  kConsoleLineEnd);
            return false;
        }
        if (check == HexCheck::TooLarge) {
            Print("%s Invalid hex value: %s (exceeds byte range) %s", kConsoleError, item.c_str(),
                  kConsoleLineEnd);
            return false;
        }
        bytes[static_cast<size_t>(count)] = static_cast<BYTE>(number);
        ++count;
        if (comma == std::string_view::npos) {
            break;
        }
        start = comma + 1;
    }
    return true;
}

// The best chip item of the chip list for the value; prints the error line when none fits.
bool TakeChip(std::string_view value) {
    if (FindBestChipItem(value, g_ChipInfoList, g_GlobalSetting.CurrentChip)) {
        return true;
    }
    Print("%s Can't support to detect the chip item \"%s\" %s", kConsoleError, Text(value).c_str(),
          kConsoleLineEnd);
    return false;
}

bool RequireFile(const std::string& path, std::string_view shown) {
    std::string why;
    const InputAt at = LookAtInput(path, &why);
    if (at != InputAt::Missing) {
        return at == InputAt::File;
    }
    Print("%s Can't find the file \"%s\" %s", kConsoleError, Text(shown).c_str(), kConsoleLineEnd);
    PrintWhy(why);
    return false;
}

// The console output file is opened as the input files are: without blocking (a FIFO with no
// reader would hang the open for ever) and kept only when it is a regular file, since a device
// such as /dev/full or a pipe would swallow the lines a script relies on; nor through another
// user's link, nor into a file another user planted in a shared sticky folder (the output rules).
// Truncated only once it is known to be a regular file we may write. `sayReason` tells that
// `reason` is to be shown as it stands.
std::FILE* OpenOutputFile(const std::string& path, std::string& reason, bool& sayReason) {
    auto failed = [&](int error) -> std::FILE* {
        reason = FormatString("%s: %s", path.c_str(), std::strerror(error));
        return nullptr;
    };
    std::string refusal;
    const int fd = platform::OpenOutput(path, O_WRONLY | O_CREAT | O_NONBLOCK, 0666, refusal);
    if (fd < 0) {
        const int error = errno;
        // Another user's link or planted file: said as the rules say it.
        if (!refusal.empty()) {
            reason = refusal;
            sayReason = true;
            return nullptr;
        }
        // A FIFO without a reader (ENXIO) and a socket do not open: named as what they are. A
        // folder in the file's place is a file that cannot be created, said as such.
        const platform::InputKind kind = platform::InputKindOf(path);
        if (kind != platform::InputKind::Regular && kind != platform::InputKind::Missing &&
            kind != platform::InputKind::Folder) {
            reason = platform::NotRegularFileText(path, kind);
            sayReason = true;
            return nullptr;
        }
        return failed(error);
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        const int error = errno;
        ::close(fd);
        return failed(error);
    }
    const platform::InputKind kind = platform::InputKindOfMode(status.st_mode);
    if (kind != platform::InputKind::Regular) {
        ::close(fd);
        reason = platform::NotRegularFileText(path, kind);
        sayReason = true;
        return nullptr;
    }
    if (::ftruncate(fd, 0) != 0 || ::fcntl(fd, F_SETFL, 0) != 0) {
        const int error = errno;
        ::close(fd);
        return failed(error);
    }
    std::FILE* file = ::fdopen(fd, "wb");
    if (file == nullptr) {
        const int error = errno;
        ::close(fd);
        return failed(error);
    }
    return file;
}

int HandleLogToFile(std::string_view value) {
    sCommandParam& param = Param();
    // Joined to the current folder, an empty name would name the folder itself.
    if (value.empty()) {
        Print("%s The option /LogToFile needs a file name (/LogToFile:<file>). %s", kConsoleError,
              kConsoleLineEnd);
        return 0;
    }
    std::string path = platform::ToSlashPath(value);
    // Before any folder is made on the way: another user's link there would lead the new folders
    // into a place of their choosing.
    if (std::string refusal; !platform::PassesLinkRule(path, &refusal)) {
        Print("%s %s %s", kConsoleError, refusal.c_str(), kConsoleLineEnd);
        return 0;
    }
    bool redirect = false;
    if (!platform::IsRootedPath(path)) {
        std::error_code error;
        path = pathtext::Join(std::filesystem::current_path(error).string(), path);
        redirect = true;
    } else {
        const size_t slash = path.find_last_of('/');
        const std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
        redirect = IsFile(path) || CreateFolderPath(folder);
    }
    if (!redirect) {
        Print("%s Redirect output to file \"%s\" fail %s", kConsoleError, path.c_str(), kConsoleLineEnd);
        return 0;
    }
    param.LogFilePath = path;
    std::string reason;
    // A planted link or file, or something other than a file, is said as it stands; other
    // failures keep the system's line.
    bool sayReason = false;
    std::FILE* file = OpenOutputFile(path, reason, sayReason);
    if (file == nullptr) {
        if (sayReason) {
            Print("%s %s %s", kConsoleError, reason.c_str(), kConsoleLineEnd);
        } else {
            GetAppLogger()->LogAt("%s", 1, __FILE__, __LINE__, reason.c_str());
            Print("%s Create file \"%s\" fail %s", kConsoleError, path.c_str(), kConsoleLineEnd);
        }
        param.LogToFile = 0;
        return 0;
    }
    // Said on the console, then everything that follows goes to the file.
    param.LogToFile = 0;
    param.LogFile.reset(file);
    Print("%s Redirect output to file \"%s\" %s", kConsoleInformation, path.c_str(), kConsoleLineEnd);
    param.LogToFile = 1;
    return 1;
}

// The options that name one input file and raise one flag.
int TakeInputFile(std::string_view value, BYTE& flag, const char* message) {
    const std::string path = platform::ToSlashPath(value);
    if (!RequireFile(path, value)) {
        return 0;
    }
    flag = 1;
    Param().InputFile = path;
    Print(message, kConsoleInformation, Text(value).c_str(), kConsoleLineEnd);
    return 1;
}

} // namespace

bool AsksForVersion(std::span<const std::string> argv) {
    CCommandParse parse;
    parse.ParseArguments(argv);
    const AskedOptions asked = LookAtOptions(parse.Flags());
    // Beside an operation the version is no answer: the parser refuses the pair.
    return asked.version && asked.operation.empty();
}

std::string VersionText() {
    return std::string("Flashpress ") + FLASHPRESS_VERSION;
}

void ResetCommandParam() {
    g_GlobalSetting.CommandParam = sCommandParam();
}

bool IsDigitString(std::string_view text) {
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

bool CreateFolderPath(std::string_view path) {
    const std::string folder = platform::ToSlashPath(path);
    // A folder reached through another user's link is theirs to choose, not made for us.
    if (!platform::PassesLinkRule(folder)) {
        return false;
    }
    if (IsExistingDirectory(folder.c_str()) != 0) {
        return true;
    }
    const size_t slash = folder.find_last_of('/');
    if (slash == std::string::npos) {
        return false;
    }
    if (slash > 0 && !CreateFolderPath(folder.substr(0, slash))) {
        return false;
    }
    if (::mkdir(folder.c_str(), 0777) == 0) {
        return true;
    }
    return errno == EEXIST && IsExistingDirectory(folder.c_str()) != 0;
}

bool IsIcpChip(const sChipInfo& chipInfo) {
    switch (chipInfo.SeriesEnum) {
    case 0x900001:
    case 0x900002:
    case 0x900003:
    case 0x900004:
    case 0x900005:
    case 0x900007:
    case 0x900008:
    case 0x90000B:
    case 0x90000D:
    case 0x90000E:
    case 0x900010:
    case 0x900011:
    case 0x90000F:
        return true;
    default:
        return false;
    }
}

int HandleOption(int id, std::string_view value) {
    sCommandParam& param = Param();
    sGlobalSetting& setting = g_GlobalSetting;
    const std::string text = Text(value);
    const char* shown = text.c_str();
    int64_t number = 0;

    switch (id) {
    case 0:
        param.Help = 1;
        Print("%s%s Start to help mode. %s", kConsoleLineEnd, kConsoleInformation, kConsoleLineEnd);
        return 1;
    case 1:
        param.Console = 1;
        Print("%s%s Start to console mode. %s", kConsoleLineEnd, kConsoleInformation, kConsoleLineEnd);
        return 1;
    case 2:
        // Only these letters name operations; a value with any other asks for something no run
        // does, and taking it would end in a run that does less than was asked, or nothing.
        if (text.empty() || text.find_first_not_of("epv") != std::string::npos) {
            Print("%s Operation parameter \"%s\" may hold only the letters e (erase), p (program) and v "
                  "(verify). %s",
                  kConsoleError, shown, kConsoleLineEnd);
            return 0;
        }
        if (text.find('e') != std::string::npos) {
            setting.OperationErase = 1;
            Print("%s Detect the erase operation. %s", kConsoleInformation, kConsoleLineEnd);
        }
        if (text.find('p') != std::string::npos) {
            setting.OperationProgram = 1;
            Print("%s Detect the program operation. %s", kConsoleInformation, kConsoleLineEnd);
        }
        if (text.find('v') != std::string::npos) {
            setting.OperationVerify = 1;
            Print("%s Detect the verify operation. %s", kConsoleInformation, kConsoleLineEnd);
        }
        return 1;
    case 3:
        if (!TakeChip(value)) {
            return 0;
        }
        param.DeviceGiven = 1;
        param.DeviceText = text;
        Print("%s Support to detect the chip item \"%s\" %s", kConsoleInformation, shown, kConsoleLineEnd);
        return 1;
    case 4:
        if (!TakeDecimal(id, value, 0, 255, number)) {
            return 0;
        }
        param.SetResetGiven = 1;
        param.ResetLevel = static_cast<BYTE>(number);
        Print("%s%s Start to SetReset mode. Reset pin level:%d %s", kConsoleLineEnd, kConsoleInformation,
              param.ResetLevel, kConsoleLineEnd);
        return 1;
    case 5:
    case 6:
    case 7:
    case 8:
    case 9: {
        const std::string given = WithoutQuotes(value);
        const std::string path = platform::ToSlashPath(given);
        std::string why;
        if (const InputAt at = LookAtInput(path, &why); at != InputAt::File) {
            if (at == InputAt::Missing) {
                Print("%s Can't find the file on \"%s\" %s", kConsoleError, given.c_str(), kConsoleLineEnd);
                PrintWhy(why);
            }
            return 0;
        }
        std::string& target = (id == 5 || id == 7) ? setting.FlashFile
                              : id == 6            ? setting.SPIFlashFile
                              : id == 8            ? setting.LDROMFile
                                                   : setting.DataFlashFile;
        target = path;
        Print("%s Find the file on \"%s\" %s", kConsoleInformation, given.c_str(), kConsoleLineEnd);
        return 1;
    }
    case 10:
    case 11: {
        if (text.empty()) {
            return 1;
        }
        uint64_t word = 0;
        // Read as 0 a bad value would set every bit of the word to 0, the lock bit among them.
        if (ParseHex(text, 0xFFFFFFFF, word) != HexCheck::Ok) {
            Print("%s %s parameter \"%s\" is not a hexadecimal number of 32 bits. %s", kConsoleError,
                  OptionName(id), shown, kConsoleLineEnd);
            return 0;
        }
        (id == 10 ? param.Config0 : param.Config1) = static_cast<DWORD>(word);
        return 1;
    }
    case 12:
        if (!TakeChip(value)) {
            return 0;
        }
        param.PureRun = 1;
        Print("%s%s Start to PureFreeRun mode. %s", kConsoleLineEnd, kConsoleInformation, kConsoleLineEnd);
        return 1;
    case 13:
    case 14:
    case 15:
    case 16: {
        static constexpr const char* kMessages[] = {
            "%s Get ISP Command Two Wire:\"%s\" %s", "%s Get ISP Command One Wire:\"%s\" %s",
            "%s Get ISP Command I2C:\"%s\" %s", "%s Get KVD5 Command:\"%s\" %s"};
        BYTE* flags[] = {&param.KVDCmdTwoWire, &param.KVDCmdOneWire, &param.KVDCmdI2C, &param.KVD5Cmd};
        *flags[id - 13] = 1;
        Print(kMessages[id - 13], kConsoleInformation, shown, kConsoleLineEnd);
        return TakeByteList(value, param.CommandBytes, param.CommandByteCount) ? 1 : 0;
    }
    case 17: {
        static constexpr const char* kActions[] = {"PowerUp", "PowerDown", "StopMacro"};
        for (const char* action : kActions) {
            if (EqualNoCase(action, value)) {
                param.KVD5Action = 1;
                param.KVD5ActionName = action;
                Print("%s Get KVD5 Action:\"%s\" %s", kConsoleInformation, action, kConsoleLineEnd);
                return 1;
            }
        }
        Print("%s UnSupported KVD5 action name: \"%s\" %s", kConsoleError, shown, kConsoleLineEnd);
        return 0;
    }
    case 18:
        if (!TakeDecimal(id, value, 0, 255, number)) {
            return 0;
        }
        param.OneWirePullHighLow = static_cast<BYTE>(number);
        Print("%s Get One Wire PullHigh/PullLow:\"%s\" %s", kConsoleInformation, shown, kConsoleLineEnd);
        return 1;
    case 19: {
        uint64_t address = 0;
        if (ParseHex(text, 0xFF, address) != HexCheck::Ok) {
            Print("%s %s parameter \"%s\" is not a hexadecimal number between 0x00 ~ 0xFF. %s", kConsoleError,
                  OptionName(id), shown, kConsoleLineEnd);
            return 0;
        }
        param.I2CAddress = static_cast<BYTE>(address);
        Print("%s Get I2CAddress:\"%s\" %s", kConsoleInformation, shown, kConsoleLineEnd);
        return 1;
    }
    case 20:
        return TakeInputFile(value, param.KVD5UpdateResource,
                             "%s Get KVD5 Update Resource Binary file :\"%s\" %s");
    case 21:
        return TakeInputFile(value, param.KVDUpdateResource,
                             "%s Get KVD Update Resource Binary file :\"%s\" %s");
    case 22:
        return TakeInputFile(value, param.KVDUpdateResourceI2C,
                             "%s Get KVD Update Resource Binary file using I2C protocol:\"%s\" %s");
    case 23:
        return TakeInputFile(value, param.KVD5UpdatePartialResource,
                             "%s Get KVD5 Update Partial Resource Binary file :\"%s\" %s");
    case 24:
        return TakeInputFile(value, param.KVDUpdatePartialResource,
                             "%s Get KVD Update Partial Resource Binary file :\"%s\" %s");
    case 25:
        return TakeInputFile(value, param.KVDUpdatePartialResourceI2C,
                             "%s Get KVD Update Partial Resource Binary file using I2C protocol:\"%s\" %s");
    case 26:
        if (!TakeDecimal(id, value, 0, kInt32Max, number)) {
            return 0;
        }
        param.ResIndex = static_cast<int32_t>(number);
        Print("%s Get KVD Resource Index :\"%s\" %s", kConsoleInformation, shown, kConsoleLineEnd);
        return 1;
    case 27:
        if (text.empty()) {
            if (g_ChipInfoList.empty()) {
                Print("%s The chip name is empty and there is no chip item to use. %s", kConsoleError,
                      kConsoleLineEnd);
                return 0;
            }
            setting.CurrentChip = g_ChipInfoList.front();
            Print("%s The chip name is empty. Use default chip name [%s]. %s", kConsoleWarning,
                  setting.CurrentChip.ChipName.c_str(), kConsoleLineEnd);
        } else if (!TakeChip(value)) {
            return 0;
        }
        param.CheckFWVer = 1;
        Print("%s Start to check firmware version. %s", kConsoleInformation, kConsoleLineEnd);
        return 1;
    case 28:
        param.DecryptSetting = 1;
        Print("%s%s Start to decrypt UI setting file. %s", kConsoleLineEnd, kConsoleInformation,
              kConsoleLineEnd);
        return 1;
    case 29:
        param.TraskelCmd = 1;
        param.Console = 1;
        Print("%s%s Enter USB Writer Command Mode. %s", kConsoleLineEnd, kConsoleInformation,
              kConsoleLineEnd);
        return 1;
    case 30:
        param.PellockCmd = 1;
        param.Console = 1;
        Print("%s%s Enter OTP Writer Command Mode. %s", kConsoleLineEnd, kConsoleInformation,
              kConsoleLineEnd);
        return 1;
    case 31:
        // The stop block's name is one for the machine: under another user's object, or a link
        // (which the block is never made through), a supervisor's stop would land where this run
        // never looks, so the run does not start.
        if (platform::SharedMemory::IsLink(kFlashpressSharedMemoryName)) {
            const std::optional<uid_t> owner = platform::SharedMemory::OwnerOf(kFlashpressSharedMemoryName);
            Print("%s The name /dev/shm%s of the shared memory of outside interruption is a symbolic link%s%s; "
                  "this run could not be stopped through it. %s",
                  kConsoleError, platform::SharedMemory::ObjectName(kFlashpressSharedMemoryName).c_str(),
                  owner ? " of " : "", owner ? platform::UserText(*owner).c_str() : "", kConsoleLineEnd);
            return 0;
        }
        if (const std::optional<uid_t> owner = platform::SharedMemory::OwnerOf(kFlashpressSharedMemoryName);
            owner && *owner != ::geteuid()) {
            Print("%s The shared memory %s of outside interruption belongs to %s; this run could not be stopped "
                  "through it. %s",
                  kConsoleError, platform::SharedMemory::ObjectName(kFlashpressSharedMemoryName).c_str(),
                  platform::SharedMemory::UserText(*owner).c_str(), kConsoleLineEnd);
            return 0;
        }
        setting.EnableInterrupt = 1;
        return 1;
    case 32:
        return TakeInputFile(value, param.TestScript, "%s Get Test Script file :\"%s\" %s");
    case 33:
        param.KVDGetUserDataInfo = 1;
        return 1;
    case 34:
        param.KVDGetUserDataInfoI2C = 1;
        return 1;
    case 35:
        param.KVDGetResDataInfo = 1;
        return 1;
    case 36:
        param.KVDGetResDataInfoI2C = 1;
        return 1;
    case 37:
    case 38: {
        (id == 37 ? param.KVDLoadUserData : param.KVDLoadUserDataI2C) = 1;
        const int32_t all = static_cast<int32_t>(sCommandParam::kUserDataSize);
        if (!IsDigitString(text)) {
            // A negative or unreadable count would reach the load as a count below zero.
            Print("%s %s parameter \"%s\" is not digital string. %s", kConsoleError, OptionName(id), shown,
                  kConsoleLineEnd);
            return 0;
        }
        int64_t count = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
        (void)end;
        param.UserDataCount = (text.empty() || error != std::errc() || count == 0 || count >= all)
                                  ? all
                                  : static_cast<int32_t>(count);
        return 1;
    }
    case 39:
    case 40:
        (id == 39 ? param.KVDSaveUserData : param.KVDSaveUserDataI2C) = 1;
        return TakeByteList(value, param.UserData, param.UserDataCount) ? 1 : 0;
    case 41:
    case 42: {
        const std::string path = platform::ToSlashPath(value);
        if (!RequireFile(path, value)) {
            return 0;
        }
        param.OfflineFlash = 1;
        if (id == 41) {
            setting.UseSPIFlashFile = 1;
            setting.SPIFlashFile = path;
            Print("%s Get off-line external flash file :\"%s\" %s", kConsoleInformation, shown,
                  kConsoleLineEnd);
        } else {
            setting.UseFlashFile = 1;
            setting.FlashFile = path;
            Print("%s Get off-line internal flash file :\"%s\" %s", kConsoleInformation, shown,
                  kConsoleLineEnd);
        }
        return 1;
    }
    case 43:
        if (!TakeDecimal(id, value, 1, 4294967294LL, number)) {
            return 0;
        }
        setting.LimitCountGiven = 1;
        setting.LimitCount = number;
        Print("%s Get off-line set limiter count:\"%s\" %s", kConsoleInformation, shown, kConsoleLineEnd);
        return 1;
    case 44:
        return TakeInputFile(value, param.CreateFileNTP, "%s Get create NTP file :\"%s\" %s");
    case 45:
        param.OutputPath = platform::ToSlashPath(value);
        // Refused here, before any box is asked for what would be written there.
        if (std::string reason; !platform::PassesOutputRules(param.OutputPath, &reason)) {
            Print("%s %s %s", kConsoleError, reason.c_str(), kConsoleLineEnd);
            param.OutputPath.clear();
            return 0;
        }
        Print("%s Get output file :\"%s\" %s", kConsoleInformation, shown, kConsoleLineEnd);
        return 1;
    case 46:
    case 48:
        if (text.empty()) {
            Print("%s Can't find the upload size information. %s", kConsoleError, kConsoleLineEnd);
            return 0;
        }
        if (!TakeDecimal(id, value, 0, kInt32Max, number)) {
            return 0;
        }
        param.TouchConfigSize = static_cast<int32_t>(number);
        if (id == 46) {
            param.KVDTouchConfigUpload = 1;
            Print("%s Get upload touch config :\"%s\" %s", kConsoleInformation, shown, kConsoleLineEnd);
        } else {
            param.KVDTouchConfigUploadI2C = 1;
            Print("%s Get upload touch config using I2C protocol:\"%s\" %s", kConsoleInformation, shown,
                  kConsoleLineEnd);
        }
        return 1;
    case 47:
    case 49: {
        const std::string path = platform::ToSlashPath(value);
        if (const InputAt at = LookAtInput(path); at != InputAt::File) {
            if (at == InputAt::Missing) {
                Print("%s Can't find touch config file \"%s\" %s", kConsoleError, shown, kConsoleLineEnd);
            }
            return 0;
        }
        param.InputFile = path;
        if (id == 47) {
            param.KVDTouchConfigDownload = 1;
            Print("%s Get download touch config :\"%s\" %s", kConsoleInformation, shown, kConsoleLineEnd);
        } else {
            param.KVDTouchConfigDownloadI2C = 1;
            Print("%s Get download touch config using I2C protocol:\"%s\" %s", kConsoleInformation, shown,
                  kConsoleLineEnd);
        }
        return 1;
    }
    case 50:
        if (!TakeDecimal(id, value, 0, 255, number)) {
            return 0;
        }
        param.SetIOModeGiven = 1;
        param.IOMode = static_cast<BYTE>(number);
        Print("%s%s Start to set I/O Mode. Mode:%d %s", kConsoleLineEnd, kConsoleInformation, param.IOMode,
              kConsoleLineEnd);
        return 1;
    case 51:
        Print("%s Detect the program option parameter \"%s\". %s", kConsoleInformation, shown,
              kConsoleLineEnd);
        if (text.empty()) {
            Print("%s Program option parameter is empty. %s", kConsoleError, kConsoleLineEnd);
            return 0;
        }
        if (!IsDigitString(text)) {
            Print("%s Program option parameter \"%s\" is not digital string. %s", kConsoleError, shown,
                  kConsoleLineEnd);
            return 0;
        }
        if (std::from_chars(text.data(), text.data() + text.size(), number).ec != std::errc() || number > 1) {
            Print("%s Program option parameter need between %d ~ %d. %s", kConsoleError, 0, 1,
                  kConsoleLineEnd);
            return 0;
        }
        setting.ProgramOption = static_cast<int32_t>(number);
        return 1;
    case 52:
        param.WaitTimeGiven = 1;
        Print("%s Detect the wait time interval parameter \"%s\". %s", kConsoleInformation, shown,
              kConsoleLineEnd);
        if (text.empty()) {
            Print("%s wait time interval parameter is empty. %s", kConsoleError, kConsoleLineEnd);
            return 0;
        }
        if (!IsDigitString(text)) {
            Print("%s wait time interval parameter \"%s\" is not digital string. %s", kConsoleError, shown,
                  kConsoleLineEnd);
            return 0;
        }
        if (!TakeDecimal(id, value, 0, kInt32Max, number)) {
            return 0;
        }
        param.WaitTimeForLDROMToAPROM = static_cast<int32_t>(number);
        return 1;
    case 53:
        return HandleLogToFile(value);
    case 54:
        param.SkipCheckBoardInfo = 1;
        Print("%s Get SkipCheckBoardInfo parameter %s", kConsoleInformation, kConsoleLineEnd);
        return 1;
    case 55: {
        const std::string path = platform::ToSlashPath(value);
        if (!RequireFile(path, value)) {
            return 0;
        }
        param.ExtractObjEncodedRes = 1;
        param.InputFile = path;
        Print("%s Get ExtractObjEncodedRes Param:\"%s\" %s", kConsoleInformation, shown, kConsoleLineEnd);
        return 1;
    }
    default:
        return 0;
    }
}

int ParseCommandLine(std::span<const std::string> argv) {
    if (argv.size() < 2) {
        return 1;
    }
    g_GlobalSetting.OperationErase = 0;
    g_GlobalSetting.OperationProgram = 0;
    g_GlobalSetting.OperationVerify = 0;
    ResetCommandParam();
    Param().Console = 1;

    CCommandParse parse;
    parse.ParseArguments(argv);
    std::vector<std::string>& flags = parse.Flags();

    // The output file first, wherever it stands, so that every later line reaches it.
    for (auto flag = flags.begin(); flag != flags.end(); ++flag) {
        const size_t colon = flag->find(':');
        const std::string_view name = std::string_view(*flag).substr(0, colon);
        const sCommandOption* option = FindCommandOption(name);
        if (option != nullptr && option->Id == kLogToFileId) {
            const std::string_view value =
                colon == std::string::npos ? std::string_view() : std::string_view(*flag).substr(colon + 1);
            // Output that was asked to go to a file must not silently go elsewhere.
            if (HandleOption(kLogToFileId, Unquote(value)) != 1) {
                return 0;
            }
            flags.erase(flag);
            break;
        }
    }

    // The version or the help beside an operation: either answer alone would skip the operation
    // with exit 0, and the operation alone would leave the question unanswered.
    if (const AskedOptions asked = LookAtOptions(flags); !asked.operation.empty() && (asked.version || asked.help)) {
        Print("%s The option /%s is not taken beside the operation /%s: ask for it alone. %s", kConsoleError,
              asked.version ? "Version" : "Help", asked.operation.c_str(), kConsoleLineEnd);
        return 0;
    }

    int result = 1;
    for (const std::string& flag : flags) {
        if (result != 1) {
            break;
        }
        sCommandParam& param = Param();
        if (param.TraskelCmd == 1 || param.PellockCmd == 1) {
            param.PassThroughArgs.push_back("/" + flag);
            continue;
        }
        size_t separator = flag.find(':');
        if (separator == std::string::npos) {
            separator = flag.find('=');
        }
        const std::string_view name = std::string_view(flag).substr(0, separator);
        const std::string_view value = separator == std::string::npos
                                           ? std::string_view()
                                           : std::string_view(flag).substr(separator + 1);
        // The spellings a Linux user tries first ("--help" arrives here as "-help") ask for the help too.
        const bool linuxHelp = separator == std::string::npos && (name == "-help" || name == "?");
        const sCommandOption* option = FindCommandOption(linuxHelp ? std::string_view("Help") : name);
        if (option == nullptr) {
            Print("%s Can't support the param: %s. Please use /h to show how to use it. %s", kConsoleError,
                  flag.c_str(), kConsoleLineEnd);
            return 0;
        }
        result = HandleOption(option->Id, Unquote(value));
    }
    return result;
}
