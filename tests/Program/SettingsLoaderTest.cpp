/*
 * Checks what LoadSettings puts into an sGlobalSetting for a given INI file, and what it leaves on
 * disk. Two tables tie INI keys to record fields through member pointers, so one loop can write
 * keys and a later loop can check the fields they fill. The fixture first points HOME and TMPDIR
 * into a temporary folder, then calls SetupPaths, which must come before a load. Tests of single
 * values go through Load, which writes an INI and loads it into the fixture's one record; tests of
 * failure, ciphering or file contents call LoadSettings themselves.
 */
#include "App/LoadSettings.h"
#include "App/SetupPaths.h"
#include "Common/Cipher/C_EncryptNewPC1.h"
#include "Common/FileIO/C_CUIniFile.h"
#include "Platform/ScopedEnvironment.h"
#include "Settings/sGlobalSetting.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

// Ties an INI key to the BYTE field it fills. The member pointer is applied to a record as
// setting.*flag.field; int32_t fields have a different pointer type and go into NumberKey.
struct FlagKey {
    const char* section;
    const char* key;
    BYTE sGlobalSetting::*field;
    BYTE loaderDefault; // what a missing key gives
};

// A default here has to be 0 or 1, because EveryKeyOfTheTableFillsItsField writes the opposite
// value: Erase (default 1) is written as 0, Store (default 0) as 1. A new row is picked up by that
// test and by the missing-key test without further code.
const FlagKey kFlags[] = {
    {"DEFAULT_UI_SHOW", "Erase", &sGlobalSetting::Erase, 1},
    {"DEFAULT_UI_SHOW", "EraseEnable", &sGlobalSetting::EraseEnable, 1},
    {"DEFAULT_UI_SHOW", "ProgramConfig", &sGlobalSetting::ProgramConfig, 1},
    {"DEFAULT_UI_SHOW", "Download", &sGlobalSetting::Download, 1},
    {"DEFAULT_UI_SHOW", "Verify", &sGlobalSetting::Verify, 1},
    {"DEFAULT_UI_SHOW", "Store", &sGlobalSetting::Store, 0},
    {"DEFAULT_UI_SHOW", "Check", &sGlobalSetting::Check, 0},
    {"DEFAULT_UI_SHOW", "UpdateFW", &sGlobalSetting::UpdateFW, 0},
    {"DEFAULT_UI_SHOW", "SPIFlashID", &sGlobalSetting::SPIFlashID, 0},
    {"DEFAULT_UI_SHOW", "FillSPIFlashInfo", &sGlobalSetting::FillSPIFlashInfo, 0},
    {"DEFAULT_UI_SHOW", "Upload", &sGlobalSetting::Upload, 0},
    {"DEFAULT_UI_SHOW", "UploadFlash", &sGlobalSetting::UploadFlash, 0},
    {"DEFAULT_UI_SHOW", "UploadSPIFlash", &sGlobalSetting::UploadSPIFlash, 0},
    {"DEFAULT_UI_SHOW", "UploadConfig", &sGlobalSetting::UploadConfig, 0},
    {"DEFAULT_UI_SHOW", "UploadProtectionPage", &sGlobalSetting::UploadProtectionPage, 0},
    {"DEFAULT_UI_SHOW", "CompatibleMode", &sGlobalSetting::CompatibleMode, 0},
    {"DEFAULT_UI_SHOW", "TestMode", &sGlobalSetting::TestMode, 0},
    {"DEFAULT_UI_SHOW", "DetectBoardInfo", &sGlobalSetting::DetectBoardInfo, 0},
    {"DEFAULT_UI_SHOW", "DetectBoardLock", &sGlobalSetting::DetectBoardLock, 0},
    {"DEFAULT_MENU_SHOW", "Export", &sGlobalSetting::Export, 0},
    {"DEFAULT_MENU_SHOW", "Import", &sGlobalSetting::Import, 0},
    {"DEFAULT_MENU_SHOW", "ICPFirmwareCheck", &sGlobalSetting::ICPFirmwareCheck, 0},
    {"ADVANCE", "SkipDownloadCheck", &sGlobalSetting::SkipDownloadCheck, 0},
    // Read only when present: a missing key keeps the record's own default.
    {"ADVANCE", "UnlockFlash", &sGlobalSetting::UnlockFlash, 0},
    {"ADVANCE", "ISPUpdateVerify", &sGlobalSetting::ISPUpdateVerify, 0},
    {"ADVANCE", "IsEnforceHIDConnection", &sGlobalSetting::IsEnforceHIDConnection, 0},
    {"ADVANCE", "IsSupportProgramLogToExcel", &sGlobalSetting::IsSupportProgramLogToExcel, 0},
    {"ADVANCE", "IsCheckVersion", &sGlobalSetting::IsCheckVersion, 0},
};

struct NumberKey {
    const char* section;
    const char* key;
    int32_t sGlobalSetting::*field;
    int32_t loaderDefault;
};

// Row order sets the test values: they are handed out by position from 7, so Mode gets 7 and
// CheckDeviceInterval 12. None of these equals a default in the table, so a key that was not read
// shows up.
const NumberKey kNumbers[] = {
    {"DEFAULT_UI_SHOW", "Mode", &sGlobalSetting::Mode, 0},
    {"DEFAULT_UI_SHOW", "DebugFilter", &sGlobalSetting::DebugFilter, 0},
    {"DEFAULT_UI_SHOW", "DefaultTabIndex", &sGlobalSetting::DefaultTabIndex, 0},
    {"DEFAULT_UI_SHOW", "UIStyle", &sGlobalSetting::UIStyle, 0},
    {"ADVANCE", "CommandTimeout", &sGlobalSetting::CommandTimeout, 100},
    {"ADVANCE", "CheckDeviceInterval", &sGlobalSetting::CheckDeviceInterval, 2000},
};

// An INI with each section once (in the order of its first line) holding its lines in order.
std::string IniText(const std::vector<std::pair<std::string, std::string>>& lines) {
    // A vector rather than a map, so that sections keep the order in which they first appear.
    // Lines {A, x=1}, {B, y=2}, {A, z=3} give [A] with x=1 and z=3, then [B] with y=2.
    std::vector<std::pair<std::string, std::string>> sections;
    for (const auto& [section, line] : lines) {
        auto found = std::find_if(sections.begin(), sections.end(),
                                  [&](const auto& entry) { return entry.first == section; });
        if (found == sections.end()) {
            // The iterator is taken again from insert, since growing the vector can invalidate the
            // old one and the line is appended through it below.
            found = sections.insert(sections.end(), {section, "[" + section + "]\r\n"});
        }
        found->second += line + "\r\n";
    }
    std::string text;
    for (const auto& entry : sections) {
        text += entry.second;
    }
    return text;
}

// Gives bare names of the direct entries, files and folders alike, without descending. The
// iterator throws if the folder does not exist, so the folder has to be made first.
std::vector<std::string> FilesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// gtest builds a new fixture for each test, so every test starts with its own folder and an
// untouched record. Members are destroyed in reverse order, which puts m_env before m_dir.
class SettingsLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(m_dir / "tmp");
        fs::create_directories(m_dir / "home");
        // Both variables are set before any call into the loader, so that log folders and
        // deciphered copies land below m_dir and not in the user's real folders.
        m_env.Set("TMPDIR", m_dir / "tmp");
        m_env.Set("HOME", m_dir / "home");
        // The folder is there before the paths are set up, as the program's own folder is.
        fs::create_directories(m_dir / "module");
        // The argument is the path of the program itself, not of its folder. The tests then expect
        // Flashpress.ini and Flashpress.log beside it.
        SetupPaths(m_setting, m_dir / "module/Flashpress");
    }

    std::string WriteIni(const std::string& text) { return m_dir.Write("module/Flashpress.ini", text); }

    // Loads an INI of these lines into a freshly built record.
    sGlobalSetting& Load(const std::vector<std::pair<std::string, std::string>>& lines) {
        // The record is not rebuilt here: a test that loads several times works on the same one
        // unless it resets it, and a reference returned earlier shows the newest load.
        WriteIni(IniText(lines));
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and does not
        // compile in a function that returns one.
        EXPECT_TRUE(LoadSettings(m_setting));
        return m_setting;
    }

    std::string PrivateTemp() const { return (m_dir / "tmp/flashpress-") + std::to_string(::geteuid()); }

    TempDir m_dir;
    testsupport::ScopedEnvironment m_env;
    sGlobalSetting m_setting;
};

TEST_F(SettingsLoaderTest, EveryKeyOfTheTableFillsItsField) {
    std::vector<std::pair<std::string, std::string>> lines = {
        {"Main", "Version=2.03.117"},
        {"Main", "Beta=rc2"},
        {"DEFAULT_UI_SHOW", "DefaultChip=K210L313"},
    };
    int32_t value = 7;
    for (const NumberKey& number : kNumbers) {
        lines.emplace_back(number.section, std::string(number.key) + "=" + std::to_string(value++));
    }
    for (const FlagKey& flag : kFlags) {
        lines.emplace_back(flag.section, std::string(flag.key) + "=" + (flag.loaderDefault ? "0" : "1"));
    }
    const sGlobalSetting& setting = Load(lines);

    EXPECT_EQ(setting.Version, "2.03.117");
    EXPECT_EQ(setting.Beta, "rc2");
    EXPECT_EQ(setting.DefaultChip, "K210L313");
    // Starts again at 7 so that this loop, in the same table order, expects exactly the numbers
    // written above.
    value = 7;
    for (const NumberKey& number : kNumbers) {
        EXPECT_EQ(setting.*number.field, value++) << number.key;
    }
    for (const FlagKey& flag : kFlags) {
        EXPECT_EQ(setting.*flag.field, flag.loaderDefault ? 0 : 1) << flag.key;
    }
    // Store has default 0 and was therefore written as 1; the copy has to follow it although the
    // test writes no key for it.
    EXPECT_EQ(setting.StoreCopy, 1) << "the second copy of Store";
}

TEST_F(SettingsLoaderTest, MissingKeysTakeTheLoadersDefaultsNotTheRecords) {
    // The record is built with Erase 0, UpdateFW 1 and SPIFlashID 1; the INI's defaults differ.
    ASSERT_EQ(m_setting.Erase, 0);
    // These start values must differ from the table's defaults (1 for Erase, 0 for UpdateFW).
    // Otherwise a loader that left the fields alone would pass.
    ASSERT_EQ(m_setting.UpdateFW, 1);
    // The INI holds one unrelated key, since without a file the load fails instead of giving
    // defaults.
    const sGlobalSetting& setting = Load({{"Main", "Unrelated=1"}});

    EXPECT_EQ(setting.Version, "1.00.000");
    EXPECT_EQ(setting.Beta, "");
    for (const FlagKey& flag : kFlags) {
        EXPECT_EQ(setting.*flag.field, flag.loaderDefault) << flag.key;
    }
    for (const NumberKey& number : kNumbers) {
        EXPECT_EQ(setting.*number.field, number.loaderDefault) << number.key;
    }
    EXPECT_EQ(setting.SupportWriter, std::vector<int32_t>{0});
    EXPECT_TRUE(setting.SupportSeries.empty());
    EXPECT_TRUE(setting.ProgramLogFolder.empty());
}

TEST_F(SettingsLoaderTest, ValuesAreCutAtTheCommentAndReadAsLeadingDecimals) {
    struct Case {
        const char* section;
        const char* line;
        BYTE erase;
        int32_t mode;
        int32_t timeout;
    };
    // Each row states all three fields; those its line does not name stay at the defaults 1, 0 and
    // 100. An empty value is not a missing key for Erase, which becomes 0, while an empty
    // CommandTimeout gives 100 and "abc" gives 0. A flag is on only when its number is 1, so 01
    // and 1st count and 2 does not. 99999999999 is held at the int32_t maximum.
    const Case cases[] = {
        {"DEFAULT_UI_SHOW", "Erase=1 ; on", 1, 0, 100},
        // The digit before the ';' belongs to the value.
        {"DEFAULT_UI_SHOW", "Erase=1;on", 1, 0, 100},
        {"DEFAULT_UI_SHOW", "Erase= ;on", 0, 0, 100},
        {"DEFAULT_UI_SHOW", "Erase=", 0, 0, 100},
        {"DEFAULT_UI_SHOW", "Erase=01", 1, 0, 100},
        {"DEFAULT_UI_SHOW", "Erase=1st", 1, 0, 100},
        {"DEFAULT_UI_SHOW", "Erase=2", 0, 0, 100},
        {"DEFAULT_UI_SHOW", "Erase=yes", 0, 0, 100},
        {"DEFAULT_UI_SHOW", "Mode=", 1, 0, 100},
        {"DEFAULT_UI_SHOW", "Mode=x", 1, 0, 100},
        {"DEFAULT_UI_SHOW", "Mode=3;ICP", 1, 3, 100},
        {"DEFAULT_UI_SHOW", "Mode=-2", 1, -2, 100},
        {"DEFAULT_UI_SHOW", "Mode=99999999999", 1, 2147483647, 100},
        {"ADVANCE", "CommandTimeout=", 1, 0, 100},
        {"ADVANCE", "CommandTimeout=;none", 1, 0, 100},
        {"ADVANCE", "CommandTimeout=250", 1, 0, 250},
        {"ADVANCE", "CommandTimeout=abc", 1, 0, 0},
    };
    for (const Case& test : cases) {
        m_setting = sGlobalSetting();
        // The new record has lost the paths set in SetUp, and LoadSettings needs them to find the
        // INI.
        SetupPaths(m_setting, m_dir / "module/Flashpress");
        const sGlobalSetting& setting = Load({{test.section, test.line}});
        EXPECT_EQ(setting.Erase, test.erase) << test.line;
        EXPECT_EQ(setting.Mode, test.mode) << test.line;
        EXPECT_EQ(setting.CommandTimeout, test.timeout) << test.line;
    }
}

TEST_F(SettingsLoaderTest, SupportWriterListsEveryWriterDigitInDigitOrder) {
    struct Case {
        const char* line;
        std::vector<int32_t> writers;
    };
    // The value is searched for single digits, not split into numbers: "10" means writers 0 and 1.
    // Digits 5, 7 and 9 are ignored and a repeated 2 counts once. An empty value gives an empty
    // list, whereas a missing key gives writer 0.
    const Case cases[] = {
        {"SupportWriter=4,0", {0, 4}},
        {"SupportWriter=10", {0, 1}},
        {"SupportWriter=3", {3}},
        {"SupportWriter=", {}},
        {"SupportWriter=9,5,7", {}},
        {"SupportWriter=2,2,1", {1, 2}},
        {"Other=1", {0}},
    };
    for (const Case& test : cases) {
        // All rows share one record, so the list must be replaced by each load; appending would
        // already fail on the second row.
        EXPECT_EQ(Load({{"DEFAULT_UI_SHOW", test.line}}).SupportWriter, test.writers) << test.line;
    }
}

TEST_F(SettingsLoaderTest, ToolsKeepTheirSlotsAndSeriesSkipGaps) {
    const sGlobalSetting& setting = Load({
        {"TOOL", "Tool0=Flash Viewer"},
        {"TOOL", "Tool3=Pin Planner"},
        {"TOOL", "Tool19=Last Tool"},
        {"TOOL", "Tool20=Beyond"},
        {"SupportSeries", "ChipSeries5=KVD Series"},
        {"SupportSeries", "ChipSeries0=K210 Series"},
        {"SupportSeries", "ChipSeries2="},
        {"SupportSeries", "ChipSeries99=KVM Series"},
        {"SupportSeries", "ChipSeries100=Beyond"},
    });
    // Tools are stored by number, so unused slots stay in place with an empty name. Tool20 must
    // not turn up in any slot.
    for (size_t slot = 0; slot < setting.Tools.size(); ++slot) {
        const char* expected = slot == 0    ? "Flash Viewer"
                               : slot == 3  ? "Pin Planner"
                               : slot == 19 ? "Last Tool"
                                            : "";
        EXPECT_EQ(setting.Tools[slot].ToolName, expected) << slot;
    }
    // Series are packed in order of key number, not of file position: 0, 5 and 99 remain, the
    // empty 2 is skipped and 100 is out of range.
    EXPECT_EQ(setting.SupportSeries, (std::vector<std::string>{"K210 Series", "KVD Series", "KVM Series"}));
}

TEST_F(SettingsLoaderTest, MissingIniFailsAndLeavesTheRecordAsBuilt) {
    // SetUp writes no INI, so this load finds none. The path must also still be free for mkfifo
    // below, which fails on an existing file.
    EXPECT_FALSE(LoadSettings(m_setting));
    EXPECT_EQ(m_setting.Erase, 0);
    EXPECT_EQ(m_setting.UpdateFW, 1);
    EXPECT_EQ(m_setting.Version, "1.00.000");

    // A FIFO in the settings' place (no writer will come) fails the load at once.
    ASSERT_EQ(::mkfifo(m_setting.SettingIniPath.c_str(), 0600), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(LoadSettings(m_setting));
    // Opening a FIFO for reading normally blocks until a writer opens it, so the limit checks that
    // the load does not wait for one.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(m_setting.Version, "1.00.000");
}

TEST_F(SettingsLoaderTest, EncipheredIniIsReadThroughACopyThatIsRemoved) {
    const std::string plain = m_dir.Write("plain.ini", IniText({{"Main", "Version=3.01.002"},
                                                                {"DEFAULT_UI_SHOW", "Mode=1"},
                                                                {"DEFAULT_UI_SHOW", "SupportWriter=1,4"}}));
    C_EncryptNewPC1 cipher;
    // The cipher writes straight to the place where the loader looks, under the pass phrase the
    // INI reader uses. The plain file lies outside tmp and so does not affect the listing.
    ASSERT_EQ(cipher.EncryptFile(plain.c_str(), m_setting.SettingIniPath.c_str(), C_CUIniFile::kPassPhrase,
                                 nullptr),
              I_Encrypt::kDone);
    const std::string stored = testsupport::ReadAll(m_setting.SettingIniPath);
    // Taken after enciphering and before loading, so that a difference afterwards can only come
    // from the load.
    const auto before = FilesIn(m_dir / "tmp");

    ASSERT_TRUE(LoadSettings(m_setting));
    EXPECT_EQ(m_setting.Version, "3.01.002");
    EXPECT_EQ(m_setting.Mode, 1);
    EXPECT_EQ(m_setting.SupportWriter, (std::vector<int32_t>{1, 4}));
    EXPECT_EQ(FilesIn(m_dir / "tmp"), before) << "no deciphered copy is left behind";
    EXPECT_EQ(testsupport::ReadAll(m_setting.SettingIniPath), stored)
        << "the enciphered file stays as it was";
}

TEST_F(SettingsLoaderTest, IniThatCannotBeDecipheredFailsAndLeavesNoCopy) {
    const std::string plain = m_dir.Write("plain.ini", IniText({{"DEFAULT_UI_SHOW", "Mode=2"}}));
    C_EncryptNewPC1 cipher;
    // Enciphered with a different pass phrase from the reader's, so the load has to fail. Mode is
    // 2 in the plain text, and the 0 expected below shows that nothing of it reached the record.
    ASSERT_EQ(cipher.EncryptFile(plain.c_str(), m_setting.SettingIniPath.c_str(), "OTHER999", nullptr),
              I_Encrypt::kDone);
    const auto before = FilesIn(m_dir / "tmp");

    EXPECT_FALSE(LoadSettings(m_setting));
    EXPECT_EQ(m_setting.Mode, 0);
    EXPECT_EQ(FilesIn(m_dir / "tmp"), before);
}

TEST_F(SettingsLoaderTest, PlainIniIsReadInPlaceAndKept) {
    const std::string text = IniText({{"DEFAULT_UI_SHOW", "Mode=3"}});
    WriteIni(text);
    ASSERT_TRUE(LoadSettings(m_setting));
    EXPECT_EQ(m_setting.Mode, 3);
    EXPECT_EQ(testsupport::ReadAll(m_setting.SettingIniPath), text);
}

TEST_F(SettingsLoaderTest, ProgramLogFolderIsNamedAfterTheWriter) {
    struct Case {
        int mode;
        int style;
        const char* folder; // below ProgramExcelLog
    };
    // The folder depends on mode and style together: Mode=1 with UIStyle=3 gives
    // ProgramExcelLog/KVG ICP Writer. Pairs without a name, such as 1/2 or 7/0, use
    // ProgramExcelLog itself.
    const Case cases[] = {
        {0, 3, "/Sonavel Gang Writer"},
        {1, 0, "/Speech ICP Writer"},
        {1, 1, "/KVD ICP Writer"},
        {1, 2, ""},
        {1, 3, "/KVG ICP Writer"},
        {2, 0, "/Speech Gang Writer"},
        {2, 1, ""},
        {2, 2, "/KVD Gang Writer"},
        {3, 4, "/OTP Gang Writer"},
        {7, 0, ""},
    };
    for (const Case& test : cases) {
        const sGlobalSetting& setting = Load({
            {"DEFAULT_UI_SHOW", "Mode=" + std::to_string(test.mode)},
            {"DEFAULT_UI_SHOW", "UIStyle=" + std::to_string(test.style)},
            {"ADVANCE", "IsSupportProgramLogToExcel=1"},
        });
        const std::string expected = (m_dir / "home/ProgramExcelLog") + test.folder;
        EXPECT_EQ(setting.ProgramLogFolder, expected) << test.mode << "/" << test.style;
        // The fixture does not make this folder, so the load must create it as well as name it.
        EXPECT_TRUE(fs::is_directory(expected)) << expected;
    }
}

TEST_F(SettingsLoaderTest, ProgramLogFolderFallsBackToThePrivateTemporaryFolder) {
    // A home whose folder cannot be made: the log folder goes to the user's private temporary folder.
    m_dir.Write("home-file", "not a folder");
    // A path below a regular file cannot be created even by root, which a folder with its
    // permissions removed would not ensure. HOME changes after SetupPaths has run, so the load has
    // to look it up itself.
    m_env.Set("HOME", m_dir / "home-file");
    const sGlobalSetting& setting =
        Load({{"DEFAULT_UI_SHOW", "Mode=3"}, {"ADVANCE", "IsSupportProgramLogToExcel=1"}});
    EXPECT_EQ(setting.ProgramLogFolder, PrivateTemp() + "/ProgramExcelLog/OTP Gang Writer");
    EXPECT_TRUE(fs::is_directory(setting.ProgramLogFolder));
}

TEST_F(SettingsLoaderTest, CleanLogSwitchDeletesTheLogAlsoWithoutSettings) {
    struct Case {
        const char* zoLog;
        bool withSettings;
        bool logKept;
    };
    const Case cases[] = {
        {"[Flashpress]\r\nCleanLog=1\r\n", false, false},
        {"[Flashpress]\r\nCleanLog=1\r\n", true, false},
        {"[Flashpress]\r\nCleanLog=0\r\n", true, true},
        {"[Other]\r\nCleanLog=1\r\n", true, true},
    };
    for (const Case& test : cases) {
        // Clears the INI left by the row before; remove does not throw when there is none, as on
        // the first row.
        fs::remove(m_setting.SettingIniPath);
        m_dir.Write("module/ZoLog.ini", test.zoLog);
        // Written anew for each row, because an earlier row may have deleted it.
        m_dir.Write("module/Flashpress.log", "old lines\n");
        if (test.withSettings) {
            WriteIni("[Main]\r\n");
        }
        // The result depends on the INI alone: in the first row the load fails and the log must be
        // gone all the same.
        EXPECT_EQ(LoadSettings(m_setting), test.withSettings);
        EXPECT_EQ(fs::exists(m_setting.LogPath), test.logKept) << test.zoLog;
    }
}

} // namespace

namespace {

// The settings file is read once per load, not once per key: a file of 40,000 keys (where every
// key read once scanned it all) loads in a fraction of the old time, and the keys after the
// bulk still count.
TEST_F(SettingsLoaderTest, ALargeIniIsReadOncePerLoad) {
    std::string text = "[Bulk]\r\n";
    for (int i = 0; i < 40000; ++i) {
        text += "Key" + std::to_string(i) + "=value " + std::to_string(i) + "\r\n";
    }
    // The wanted keys come after the bulk, and ChipSeries99 is the highest series number the
    // loader accepts, so the whole file and the full range of series keys are covered.
    text += "[DEFAULT_UI_SHOW]\r\nMode=2\r\n[SupportSeries]\r\nChipSeries99=K243\r\n";
    WriteIni(text);
    // The clock starts after the file is written, so only the load counts against the two seconds.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(LoadSettings(m_setting));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(m_setting.Mode, 2);
    EXPECT_EQ(m_setting.SupportSeries, std::vector<std::string>{"K243"});
}

} // namespace
