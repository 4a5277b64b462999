/*
 * Fills the settings record from its INI file, which may be plain or enciphered. The file at the
 * path is first checked for reasons not to read it; an enciphered one is then deciphered into a
 * temporary copy, its text is checked for a warning, and the keys are read in one pass. The
 * program log folder is prepared after that, because its name depends on keys just read. The
 * caller must have set the paths and the title in the record beforehand, since they steer the load
 * and the log clean-up.
 */
#include "App/LoadSettings.h"

#include "App/UserTempFolder.h"
#include "Common/Cipher/C_EncryptNewPC1.h"
#include "Common/FileIO/CZoIniFile.h"
#include "Common/FileIO/C_CUIniFile.h"
#include "Common/FileIO/FileHelpers.h"
#include "Common/Log/GetAppLogger.h"
#include "Settings/ProgramHelpers.h"
#include "Platform/IniDocument.h"
#include "Platform/InputFile.h"
#include "Platform/PrivateProfile.h"
#include "Platform/UniqueTempFile.h"
#include "Platform/WholeFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kSectionMain = "Main";
constexpr const char* kSectionUi = "DEFAULT_UI_SHOW";
constexpr const char* kSectionMenu = "DEFAULT_MENU_SHOW";
constexpr const char* kSectionAdvance = "ADVANCE";
constexpr const char* kSectionTool = "TOOL";
constexpr const char* kSectionSeries = "SupportSeries";
constexpr int kChipSeriesKeys = 100;
constexpr const char* kProgramLogFolder = "ProgramExcelLog";
constexpr char kEncipheredMagic[] = "WENC";

// The decimal number the text starts with (sign allowed), held to the int32 range; 0 when it
// starts with no number.
int32_t LeadingDecimal(const std::string& text) {
    size_t position = 0;
    bool negative = false;
    if (position < text.size() && (text[position] == '+' || text[position] == '-')) {
        negative = text[position] == '-';
        ++position;
    }
    long long value = 0;
    for (; position < text.size() && text[position] >= '0' && text[position] <= '9'; ++position) {
        value = value * 10 + (text[position] - '0');
        // Holding the value one above INT_MAX stops long digit strings from overflowing, yet keeps
        // -2147483648 reachable. "99999999999" ends as 2147483647, "-99999999999" as -2147483648,
        // and "12abc" as 12.
        if (value > static_cast<long long>(INT_MAX) + 1) {
            value = static_cast<long long>(INT_MAX) + 1;
        }
    }
    value = negative ? -value : value;
    return static_cast<int32_t>(value > INT_MAX ? INT_MAX : value);
}

// Gives typed access to one loaded INI. Text, Number and Flag always give a value, falling back on
// the default text, while the Optional calls leave the field alone when the key is absent or
// empty.
class SettingReader {
public:
    // The file is read once for all its keys.
    explicit SettingReader(const std::string& path) : m_ini(CZoIniFile::Loaded(path.c_str())) {}

    std::string Text(const char* section, const char* key, const char* defaultValue) const {
        return m_ini.GetString(section, key, defaultValue).str();
    }
    int32_t Number(const char* section, const char* key, const char* defaultValue) const {
        return LeadingDecimal(Text(section, key, defaultValue));
    }
    // True exactly when the value reads as the number 1.
    BYTE Flag(const char* section, const char* key, const char* defaultValue) const {
        return Number(section, key, defaultValue) == 1 ? 1 : 0;
    }
    // Keys read only when present: an empty value leaves the field at its default.
    void OptionalNumber(const char* section, const char* key, int32_t& field) const {
        const std::string value = Text(section, key, "");
        // Only empty text counts as absent: a value such as "abc" is present and sets the field to
        // 0.
        if (!value.empty()) {
            field = LeadingDecimal(value);
        }
    }
    void OptionalFlag(const char* section, const char* key, BYTE& field) const {
        const std::string value = Text(section, key, "");
        if (!value.empty()) {
            field = LeadingDecimal(value) == 1 ? 1 : 0;
        }
    }

private:
    CZoIniFile m_ini;
};

// Fields read with a default are overwritten on every load, so nothing from an earlier load
// survives in them. Those read through the Optional calls keep what the record already held when
// their key is missing.
void ReadKeys(const SettingReader& ini, sGlobalSetting& setting) {
    setting.Version = ini.Text(kSectionMain, "Version", "1.00.000");
    setting.Beta = ini.Text(kSectionMain, "Beta", "");
    setting.Erase = ini.Flag(kSectionUi, "Erase", "1");
    setting.EraseEnable = ini.Flag(kSectionUi, "EraseEnable", "1");
    setting.ProgramConfig = ini.Flag(kSectionUi, "ProgramConfig", "1");
    setting.Download = ini.Flag(kSectionUi, "Download", "1");
    setting.Verify = ini.Flag(kSectionUi, "Verify", "1");
    setting.Store = ini.Flag(kSectionUi, "Store", "0");
    setting.StoreCopy = setting.Store;
    setting.Check = ini.Flag(kSectionUi, "Check", "0");
    setting.UpdateFW = ini.Flag(kSectionUi, "UpdateFW", "0");
    setting.SPIFlashID = ini.Flag(kSectionUi, "SPIFlashID", "0");
    setting.FillSPIFlashInfo = ini.Flag(kSectionUi, "FillSPIFlashInfo", "0");
    setting.Mode = ini.Number(kSectionUi, "Mode", "0");
    setting.DebugFilter = ini.Number(kSectionUi, "DebugFilter", "0");
    setting.Upload = ini.Flag(kSectionUi, "Upload", "0");
    setting.UploadFlash = ini.Flag(kSectionUi, "UploadFlash", "0");
    setting.UploadSPIFlash = ini.Flag(kSectionUi, "UploadSPIFlash", "0");
    setting.UploadConfig = ini.Flag(kSectionUi, "UploadConfig", "0");
    setting.UploadProtectionPage = ini.Flag(kSectionUi, "UploadProtectionPage", "0");
    setting.DefaultChip = ini.Text(kSectionUi, "DefaultChip", "");
    setting.DefaultTabIndex = ini.Number(kSectionUi, "DefaultTabIndex", "0");
    setting.CompatibleMode = ini.Flag(kSectionUi, "CompatibleMode", "0");
    setting.TestMode = ini.Flag(kSectionUi, "TestMode", "0");
    setting.DetectBoardInfo = ini.Flag(kSectionUi, "DetectBoardInfo", "0");
    setting.DetectBoardLock = ini.Flag(kSectionUi, "DetectBoardLock", "0");
    setting.UIStyle = ini.Number(kSectionUi, "UIStyle", "0");
    setting.Export = ini.Flag(kSectionMenu, "Export", "0");
    setting.Import = ini.Flag(kSectionMenu, "Import", "0");
    setting.ICPFirmwareCheck = ini.Flag(kSectionMenu, "ICPFirmwareCheck", "0");

    // Each writer digit found anywhere in the value names one writer, in digit order.
    const std::string writers = ini.Text(kSectionUi, "SupportWriter", "0");
    setting.SupportWriter.clear();
    // Walking the digits instead of the text sorts the writers and drops duplicates: "3,1,1" gives
    // 1 and 3. Digits above 4 are ignored.
    for (char digit = '0'; digit <= '4'; ++digit) {
        if (writers.find(digit) != std::string::npos) {
            setting.SupportWriter.push_back(digit - '0');
        }
    }

    setting.SkipDownloadCheck = ini.Flag(kSectionAdvance, "SkipDownloadCheck", "0");
    ini.OptionalNumber(kSectionAdvance, "CommandTimeout", setting.CommandTimeout);
    ini.OptionalNumber(kSectionAdvance, "CheckDeviceInterval", setting.CheckDeviceInterval);
    ini.OptionalFlag(kSectionAdvance, "UnlockFlash", setting.UnlockFlash);
    ini.OptionalFlag(kSectionAdvance, "ISPUpdateVerify", setting.ISPUpdateVerify);
    ini.OptionalFlag(kSectionAdvance, "IsEnforceHIDConnection", setting.IsEnforceHIDConnection);
    ini.OptionalFlag(kSectionAdvance, "IsSupportProgramLogToExcel", setting.IsSupportProgramLogToExcel);
    ini.OptionalFlag(kSectionAdvance, "IsCheckVersion", setting.IsCheckVersion);

    // Every slot is looked at: a gap does not end the table.
    for (size_t slot = 0; slot < setting.Tools.size(); ++slot) {
        const std::string key = "Tool" + std::to_string(slot);
        // A fresh item clears whatever the slot held before, not just its name.
        setting.Tools[slot] = sToolItem();
        setting.Tools[slot].ToolName = ini.Text(kSectionTool, key.c_str(), "");
    }

    setting.SupportSeries.clear();
    for (int index = 0; index < kChipSeriesKeys; ++index) {
        const std::string key = "ChipSeries" + std::to_string(index);
        std::string series = ini.Text(kSectionSeries, key.c_str(), "");
        // Empty keys are skipped, so the list has no holes: with only ChipSeries0 and ChipSeries5
        // set, they become entries 0 and 1. Positions in the list are therefore not key numbers.
        if (!series.empty()) {
            setting.SupportSeries.push_back(std::move(series));
        }
    }
}

// HOME counts only as an absolute path, since a relative one would move with the working
// directory. Otherwise the password entry of the effective user decides, and the result is empty
// when that gives nothing either.
std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        return home;
    }
    if (const passwd* entry = ::getpwuid(::geteuid()); entry != nullptr && entry->pw_dir != nullptr) {
        return entry->pw_dir;
    }
    return {};
}

// Null means the pair of mode and style has no folder of its own, as with mode 1 and style 2; the
// logs then stay directly in the common folder. Mode 0 and mode 3 ignore the style.
const char* WriterFolderName(int32_t mode, int32_t uiStyle) {
    switch (mode) {
    case 0:
        return "Sonavel Gang Writer";
    case 1:
        return uiStyle == 0   ? "Speech ICP Writer"
               : uiStyle == 1 ? "KVD ICP Writer"
               : uiStyle == 3 ? "KVG ICP Writer"
                              : nullptr;
    case 2:
        return uiStyle == 0 ? "Speech Gang Writer" : uiStyle == 2 ? "KVD Gang Writer" : nullptr;
    case 3:
        return "OTP Gang Writer";
    default:
        return nullptr;
    }
}

// Failures to create are ignored: the path stays as formed.
void MakeFolder(const std::string& path) {
    ::mkdir(path.c_str(), 0777);
}

// Tries the home folder first and the user's temporary folder second, then adds the writer's
// subfolder. Mode and UIStyle must already be loaded.
void SetupProgramLogFolder(sGlobalSetting& setting) {
    setting.ProgramLogFolder.clear();
    if (const std::string home = HomeFolder(); !home.empty()) {
        setting.ProgramLogFolder = home + "/" + kProgramLogFolder;
        MakeFolder(setting.ProgramLogFolder);
    }
    // Looks at the disk and not at mkdir's result, because mkdir also fails when the folder is
    // already there. An unknown home leaves the path empty, which leads to the temporary folder
    // too.
    if (!IsExistingDirectory(setting.ProgramLogFolder.c_str())) {
        setting.ProgramLogFolder = UserTempFolder(nullptr) + "/" + kProgramLogFolder;
        MakeFolder(setting.ProgramLogFolder);
    }
    // When neither place could be made, the path stays as formed and gets no subfolder.
    if (IsExistingDirectory(setting.ProgramLogFolder.c_str())) {
        if (const char* writer = WriterFolderName(setting.Mode, setting.UIStyle)) {
            setting.ProgramLogFolder += "/";
            setting.ProgramLogFolder += writer;
            MakeFolder(setting.ProgramLogFolder);
        }
    }
}

// Removes the log only when the log INI holds CleanLog=1 in the section named by the program
// title. A missing key reads as -1 and keeps the log, as does a missing INI.
void CleanLog(const sGlobalSetting& setting) {
    if (FileExists(setting.LogIniPath.c_str()) == 0) {
        return;
    }
    const int clean = static_cast<int>(
        GetPrivateProfileIntA(setting.ExeTitle.c_str(), "CleanLog", -1, setting.LogIniPath.c_str()));
    if (clean == 1 && FileExists(setting.LogPath.c_str()) != 0) {
        std::error_code ignored;
        std::filesystem::remove(setting.LogPath, ignored);
    }
}

// What is wrong with the record heads of a "WENC" file the cipher refused, for the message only:
// the cipher's own reading decides.
std::string HeaderFault(const std::string& bytes, C_EncryptNewPC1& cipher) {
    // Records begin right after the four magic bytes; the terminating zero of the constant is not
    // in the file.
    size_t at = sizeof kEncipheredMagic - 1;
    for (int record = 1;; ++record) {
        if (bytes.size() - at < 8) {
            return "the file ends at byte " + std::to_string(bytes.size()) + " inside the head of record " +
                   std::to_string(record) + ", before the payload record";
        }
        BYTE head[8];
        cipher.DecryptBuffer(reinterpret_cast<const BYTE*>(bytes.data() + at), head, sizeof head);
        // Joins two deciphered bytes into a 16-bit word, low byte first.
        const auto word = [&](int index) { return static_cast<WORD>(head[2 * index] | (head[2 * index + 1] << 8)); };
        // The four words of a sound head add up to 0 modulo 65536: 0xFFF9, 2, 5 and 0 make
        // 0x10000, which the cast cuts to 0.
        if (static_cast<WORD>(word(0) + word(1) + word(2) + word(3)) != 0) {
            return "the head of record " + std::to_string(record) + " at byte " + std::to_string(at) +
                   " does not add up (its check word is wrong)";
        }
        // The third word is the low half of the length and the fourth the high half: 0x0010 and
        // 0x0001 give 0x10010, or 65552 bytes.
        const uint64_t length = word(2) | (uint64_t{word(3)} << 16);
        at += sizeof head;
        // Comparing with the bytes that remain keeps the later step over the record inside the
        // file.
        if (length > bytes.size() - at) {
            return "record " + std::to_string(record) + " (tag " + std::to_string(word(1)) + ") runs " +
                   std::to_string(length) + " bytes past byte " + std::to_string(at) + ", beyond the end of the file";
        }
        if (word(1) == C_EncryptNewPC1::kTagName && length > C_EncryptNewPC1::kMaxStoredName) {
            return "record " + std::to_string(record) + " stores a name of " + std::to_string(length) +
                   " bytes (" + std::to_string(C_EncryptNewPC1::kMaxStoredName) + " at most)";
        }
        // Reaching the payload means every head before it passed the checks above, so the
        // pass-phrase record is what remains to blame. This also ends the walk, as the payload is
        // not looked into.
        if (word(1) == C_EncryptNewPC1::kTagPayload) {
            return "a pass-phrase record (tag " + std::to_string(C_EncryptNewPC1::kTagPhrase) +
                   ") that is not one pass phrase";
        }
        at += length;
    }
}

// Deciphers the settings into a private temporary copy; the copy goes with the object, whatever
// happens.
std::optional<platform::UniqueTempFile> DecipherCopy(const std::string& source) {
    std::string error;
    // The extension keeps the cipher from naming the output after the stored name instead.
    std::optional<platform::UniqueTempFile> copy =
        platform::UniqueTempFile::Create({}, "decip", ".tmp", &error);
    if (!copy) {
        GetAppLogger()->LogAt("Cannot create the deciphered copy of %s: %s", 1, __FILE__, __LINE__,
                              source.c_str(), error.c_str());
        return std::nullopt;
    }
    // The cipher is given the path and not the handle, so the handle is closed before it writes.
    copy->Close();
    C_EncryptNewPC1 cipher;
    C_CUString output(copy->Path());
    const int result = cipher.DecryptFile(source.c_str(), output, C_CUIniFile::kPassPhrase, nullptr);
    // DecryptFile takes the output name by reference and may change it. A file under another name
    // is not covered by the temporary object, so it is removed here, before the result is looked
    // at, to leave no deciphered settings behind on failure either.
    if (output.str() != copy->Path()) {
        std::error_code ignored;
        std::filesystem::remove(output.str(), ignored);
    }
    if (result != I_Encrypt::kDone) {
        GetAppLogger()->LogAt("Cannot decipher the settings %s (cipher result %d)", 1, __FILE__, __LINE__,
                              source.c_str(), result);
        return std::nullopt;
    }
    return copy;
}

// Said before the keys are read, so a run that goes on with the defaults says why.
void WarnOfText(const std::string& shown, const std::string& readFrom) {
    std::string content;
    if (platform::ReadWholeFile(readFrom, content) != platform::ReadStatus::Ok) {
        return;
    }
    if (const std::string warning = SettingsTextWarning(shown, content); !warning.empty()) {
        GetAppLogger()->LogAt("%s", 2, __FILE__, __LINE__, warning.c_str());
        ConsolePrintLine(kConsoleWarning, warning);
    }
}

} // namespace

bool LoadSettings() {
    return LoadSettings(g_GlobalSetting);
}

// An empty result means there is no objection, not that a file exists: a missing file gives an
// empty result too. The caller has to test for existence itself.
std::string SettingsFileRefusal(const std::string& path) {
    // Settings are read from a regular file of a settings file's size only: a FIFO in its place
    // would hang the start, a huge file would take minutes and its size in memory. What stands in
    // its place instead is named as what it is: "no settings file" would send the user looking
    // for a file that is there.
    const std::string quoted = "The settings file \"" + path + "\" ";
    platform::InputFile file;
    if (!file.Open(path, platform::kTextInputLimit)) {
        struct stat entry {};
        // lstat describes the link itself; stat would follow it and fail on a dangling one.
        const bool isLink = ::lstat(path.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode);
        std::string target;
        if (isLink) {
            std::error_code ignored;
            target = std::filesystem::read_symlink(path, ignored).string();
        }
        // A dangling link is reported as Missing as well, so it has to be caught before the plain
        // Missing case below, which returns no refusal.
        if (file.GetStatus() == platform::InputFile::Status::Missing && isLink) {
            return quoted + "is a symbolic link to \"" + target + "\", which leads to no file; it is not read.";
        }
        if (file.ErrorCode() == ELOOP) {
            return quoted + "is a symbolic link that leads round in a loop (\"" + target + "\"); it is not read.";
        }
        if (file.Kind() == platform::InputKind::Folder) {
            return quoted + "is a folder, not a regular file; it is not read.";
        }
        if (file.GetStatus() == platform::InputFile::Status::Missing) {
            return {};
        }
        // A Failed status raises no refusal here; the remaining ones pass on the reason InputFile
        // gives.
        return file.GetStatus() == platform::InputFile::Status::Failed ? std::string() : file.Error();
    }
    // A file that begins as an enciphered one is one: read as plain text after a damaged header
    // it would give every key its default and the run would go on as if nothing were wrong.
    char magic[sizeof kEncipheredMagic - 1] = {};
    // A file shorter than the four magic bytes cannot be enciphered and counts as plain text.
    if (::pread(file.Handle(), magic, sizeof magic, 0) != static_cast<ssize_t>(sizeof magic) ||
        std::memcmp(magic, kEncipheredMagic, sizeof magic) != 0) {
        return {};
    }
    C_EncryptNewPC1 cipher;
    WORD phraseCount = 0;
    int listBytes = 0;
    // Only the success of the call matters here: it shows that the cipher accepts the header. The
    // count and the size are not used.
    if (cipher.GetNameListSize(path.c_str(), phraseCount, listBytes)) {
        return {};
    }
    std::string bytes;
    platform::ReadWholeFile(path, bytes);
    return "The settings file \"" + path + "\" begins as an enciphered file (\"" + kEncipheredMagic +
           "\") but its header fails its checks: " + HeaderFault(bytes, cipher) + "; it is not read.";
}

// Returns the first finding only, or empty text when there is none. The order matters: an empty
// file also has no section, and binary data may have none either, so the more exact reason is
// tested first.
std::string SettingsTextWarning(const std::string& path, std::string_view content) {
    const std::string quoted = "The settings file \"" + path + "\" ";
    // The mark is taken off first, or a file holding nothing else would not count as empty.
    if (content.starts_with(platform::IniDocument::kByteOrderMark)) {
        content.remove_prefix(platform::IniDocument::kByteOrderMark.size());
    }
    if (content.find_first_not_of(" \t\r\n") == std::string_view::npos) {
        return quoted + "is empty; the built-in settings are used.";
    }
    // Text a person writes holds no NUL and no control characters but tabs and line ends.
    const auto binary = std::find_if(content.begin(), content.end(), [](char c) {
        // Where char is signed, the bytes of UTF-8 letters are negative and would pass for control
        // characters without this cast.
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 && c != '\t' && c != '\r' && c != '\n' && c != '\f' && c != '\v';
    });
    if (binary != content.end()) {
        // The position counts from zero: "[A]" followed by a NUL reports byte 3.
        return quoted + "is not text (byte " + std::to_string(binary - content.begin()) +
               " is a control character); the built-in settings are used for what cannot be read.";
    }
    if (platform::IniDocument::Parse(content).SectionNames().empty()) {
        return quoted + "holds no [section] (is it cut short?); the built-in settings are used.";
    }
    return {};
}

// True only when the keys were read. A missing or refused file returns false and leaves the fields
// that come from keys as they were, so the caller's defaults stand.
bool LoadSettings(sGlobalSetting& setting) {
    // Has to come before anything else opens the path, because a FIFO there would block a plain
    // read.
    if (const std::string refusal = SettingsFileRefusal(setting.SettingIniPath); !refusal.empty()) {
        GetAppLogger()->LogAt("%s", 1, __FILE__, __LINE__, refusal.c_str());
        CleanLog(setting);
        return false;
    }
    bool loaded = false;
    if (FileExists(setting.SettingIniPath.c_str()) != 0) {
        C_EncryptNewPC1 cipher;
        WORD phraseCount = 0;
        int listBytes = 0;
        // The header probe chooses the way: a header the cipher accepts means deciphering first,
        // anything else is read as it stands.
        if (cipher.GetNameListSize(setting.SettingIniPath.c_str(), phraseCount, listBytes)) {
            std::optional<platform::UniqueTempFile> copy = DecipherCopy(setting.SettingIniPath);
            if (!copy) {
                return false;
            }
            WarnOfText(setting.SettingIniPath, copy->Path());
            // The reader loads the whole copy when it is made, and the copy lives until the end of
            // this block, so the deciphered text is gone from disk once the keys are in the
            // record.
            ReadKeys(SettingReader(copy->Path()), setting);
        } else {
            WarnOfText(setting.SettingIniPath, setting.SettingIniPath);
            ReadKeys(SettingReader(setting.SettingIniPath), setting);
        }
        // Follows ReadKeys because the flag, the mode and the style all come from the file.
        if (setting.IsSupportProgramLogToExcel == 1) {
            SetupProgramLogFolder(setting);
        }
        loaded = true;
    }
    // Also runs when there is no settings file, as the clean-up depends on the log INI alone.
    CleanLog(setting);
    return loaded;
}
