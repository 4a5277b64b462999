/*
 * Runs ParseCommandLine on argument lists and holds its result, its exact stdout text and the
 * record it fills against what is expected. A text line goes through Expand, SplitCommandArguments
 * and RunArgs; a test that needs an argument kept exactly as written calls RunArgs itself. The
 * parser answers 1 when it takes the whole line and 0 when an option ends the parse. Its results
 * land in the process-wide g_GlobalSetting and it looks chips up in g_ChipInfoList, so the fixture
 * sets both before each test and clears them after. A loop over cases must reset g_GlobalSetting
 * itself wherever a flag left by an earlier case could satisfy a later check.
 */
#include "App/CommandLineParser.h"

#include "Links/CommandLineArgs.h"
#include "Settings/sGlobalSetting.h"
#include "Support/TempDir.h"
#include "Writers/ChipDatabase.h"
#include "App/NamedChip.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using testsupport::ReadAll;
using testsupport::TempDir;

namespace {

using apptest::NamedChip;

// The search goes on behind the inserted text, so a replacement that holds `from` is not replaced
// again: "a" to "aa" turns "aba" into "aabaa" and stops. `from` must not be empty, as an empty
// text is found at every position and the loop would never end.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// Gives each test a fresh record, a small chip table and one existing file. Without it the tests
// would depend on their order, because the parser keeps its results in globals.
class CommandLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_GlobalSetting = sGlobalSetting();
        // K210 and K210L share one code and one name begins the other, so only the name match can
        // tell them apart. K210 also stands first and is the name the firmware check falls back to
        // when none is given.
        g_ChipInfoList = {NamedChip("K210", 0x900001), NamedChip("K210L", 0x900001), NamedChip("KVD", 0x900005)};
        // The blank in the name makes quoting matter: an unquoted $F would be cut into two
        // arguments.
        m_file = m_dir.Write("in file.bin", "data");
    }
    void TearDown() override {
        // Other tests in the same program read these globals too, so neither the options nor the
        // chips of this test may outlive it.
        g_GlobalSetting = sGlobalSetting();
        g_ChipInfoList.clear();
    }

    // $F stands for an existing file (with a blank in its name), $D for the test's folder.
    std::string Expand(std::string text) const {
        // The text was passed by value, so the caller's case table keeps its $F and $D. The same
        // expansion is used on option lines and on expected output, which keeps the paths in both
        // equal.
        ReplaceAll(text, "$F", m_file);
        ReplaceAll(text, "$D", m_dir.Path().string());
        return text;
    }

    // Runs the arguments as the program gets them; gives the result and what reached stdout.
    int RunArgs(const std::vector<std::string>& arguments, std::string& output) const {
        // The first element is the program name, as in main's argv. An empty argument list
        // therefore still gives the parser one element.
        std::vector<std::string> argv = {"Flashpress"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        ::testing::internal::CaptureStdout();
        const int result = ParseCommandLine(argv);
        // The capture has to end before the caller's checks run, or their failure messages would
        // be swallowed with it. The text replaces what `output` held, so a test can use one string
        // for several runs.
        output = ::testing::internal::GetCapturedStdout();
        return result;
    }

    // A command-line text, cut as a shell cuts it (quotes group and come off).
    int Run(const std::string& line, std::string& output) const {
        // Expansion comes before the cut, so a path with a blank needs quotes in the line. Cases
        // that write $D without quotes rely on the folder's path having no blank.
        return RunArgs(SplitCommandArguments(Expand(line)), output);
    }

    // The reference stays good when a test assigns a new sGlobalSetting, since that replaces the
    // contents of the global and not the object.
    static sCommandParam& Param() { return g_GlobalSetting.CommandParam; }

    TempDir m_dir;
    // Full path of the file written in SetUp. Tests compare it directly with the stored file
    // settings, so the parser has to keep the path as given.
    std::string m_file;
};

// One option line with everything it should cause. The check runs after the parse and gets the
// path behind $F, for options that store a file name.
struct OptionCase {
    const char* line;
    const char* output; // exact, with $F and $D expanded
    std::function<void(const std::string& file)> check;
};

} // namespace

// Every option id once, taken into the record with what it prints.
TEST_F(CommandLineTest, EveryOptionIsTakenIntoTheRecord) {
    // A reference to the function, not to its result: p() fetches the record at each use. Both
    // names and the lambdas that capture them live as long as the case loop that calls them.
    const auto& p = Param;
    const auto& g = g_GlobalSetting;
    const std::vector<OptionCase> cases = {
        {"/Help", "\r\nInformation:  Start to help mode. \r\n", [&](auto&) { EXPECT_EQ(p().Help, 1); }},
        {"/Console", "\r\nInformation:  Start to console mode. \r\n",
         [&](auto&) { EXPECT_EQ(p().Console, 1); }},
        {"/Operation:pv",
         "Information:  Detect the program operation. \r\nInformation:  Detect the verify operation. \r\n",
         [&](auto&) {
             // Erase stays 0 because the value has no e: each letter sets its own flag and the
             // others remain cleared.
             EXPECT_EQ(g.OperationErase, 0);
             EXPECT_EQ(g.OperationProgram, 1);
             EXPECT_EQ(g.OperationVerify, 1);
         }},
        {"/Device:K210L313", "Information:  Support to detect the chip item \"K210L313\" \r\n",
         [&](auto&) {
             EXPECT_EQ(p().DeviceGiven, 1);
             // The text is kept whole while the chip is found by its leading part. Both K210 and
             // K210L begin "K210L313", and the longer name has to win.
             EXPECT_EQ(p().DeviceText, "K210L313");
             EXPECT_EQ(g.CurrentChip.ChipName, "K210L");
         }},
        {"/SetReset:1", "\r\nInformation:  Start to SetReset mode. Reset pin level:1 \r\n",
         [&](auto&) {
             EXPECT_EQ(p().SetResetGiven, 1);
             EXPECT_EQ(p().ResetLevel, 1);
         }},
        {"/FlashFile:\"$F\"", "Information:  Find the file on \"$F\" \r\n",
         [&](auto& f) { EXPECT_EQ(g.FlashFile, f); }},
        {"/SPIFlashFile:\"$F\"", "Information:  Find the file on \"$F\" \r\n",
         [&](auto& f) { EXPECT_EQ(g.SPIFlashFile, f); }},
        {"/APROMFile:\"$F\"", "Information:  Find the file on \"$F\" \r\n",
         [&](auto& f) { EXPECT_EQ(g.FlashFile, f); }},
        {"/LDROMFile:\"$F\"", "Information:  Find the file on \"$F\" \r\n",
         [&](auto& f) { EXPECT_EQ(g.LDROMFile, f); }},
        {"/DataFlashFile:\"$F\"", "Information:  Find the file on \"$F\" \r\n",
         [&](auto& f) { EXPECT_EQ(g.DataFlashFile, f); }},
        {"/CFG0:0x12345678", "",
         [&](auto&) {
             EXPECT_EQ(p().Config0, 0x12345678u);
             // Each option sets its own word; the one not given stays at its starting value of all
             // ones.
             EXPECT_EQ(p().Config1, 0xFFFFFFFFu);
         }},
        {"/CFG1:abcdef01", "", [&](auto&) { EXPECT_EQ(p().Config1, 0xABCDEF01u); }},
        {"/PureRun:KVD1", "\r\nInformation:  Start to PureFreeRun mode. \r\n",
         [&](auto&) {
             EXPECT_EQ(p().PureRun, 1);
             // The chip is found by the leading part of the text here as well: "KVD1" gives KVD.
             EXPECT_EQ(g.CurrentChip.ChipName, "KVD");
         }},
        {"/KVDCmdTwoWire:10,EF", "Information:  Get ISP Command Two Wire:\"10,EF\" \r\n",
         [&](auto&) {
             EXPECT_EQ(p().KVDCmdTwoWire, 1);
             // The count is the number of bytes given, here two for "10,EF". The array keeps its
             // 100 elements whatever the count, so its size says nothing about how many are valid.
             EXPECT_EQ(p().CommandByteCount, 2);
             EXPECT_EQ(p().CommandBytes[0], 0x10);
             EXPECT_EQ(p().CommandBytes[1], 0xEF);
             EXPECT_EQ(p().CommandBytes.size(), 100u);
         }},
        {"/KVDCmdOneWire:01", "Information:  Get ISP Command One Wire:\"01\" \r\n",
         [&](auto&) {
             EXPECT_EQ(p().KVDCmdOneWire, 1);
             EXPECT_EQ(p().CommandByteCount, 1);
             EXPECT_EQ(p().CommandBytes[0], 0x01);
         }},
        {"/KVDCmdI2C:\"0x10, ef\"", "Information:  Get ISP Command I2C:\"0x10, ef\" \r\n",
         [&](auto&) {
             EXPECT_EQ(p().KVDCmdI2C, 1);
             EXPECT_EQ(p().CommandByteCount, 2);
             // A 0x prefix, a blank after the comma and small letters are all accepted in a byte
             // list. The printed line still repeats the value as it was typed.
             EXPECT_EQ(p().CommandBytes[1], 0xEF);
         }},
        {"/KVD5Cmd:40", "Information:  Get KVD5 Command:\"40\" \r\n",
         [&](auto&) {
             EXPECT_EQ(p().KVD5Cmd, 1);
             EXPECT_EQ(p().CommandBytes[0], 0x40);
         }},
        {"/KVD5Action:stopmacro", "Information:  Get KVD5 Action:\"StopMacro\" \r\n",
         [&](auto&) {
             EXPECT_EQ(p().KVD5Action, 1);
             // The name is matched without regard to case, and the record and the printed line
             // both get the fixed spelling.
             EXPECT_EQ(p().KVD5ActionName, "StopMacro");
         }},
        {"/KVDOneWirePullHighLow:1", "Information:  Get One Wire PullHigh/PullLow:\"1\" \r\n",
         [&](auto&) { EXPECT_EQ(p().OneWirePullHighLow, 1); }},
        {"/I2CAddress:0x10", "Information:  Get I2CAddress:\"0x10\" \r\n",
         [&](auto&) { EXPECT_EQ(p().I2CAddress, 0x10); }},
        {"/KVD5UpdateResource:\"$F\"", "Information:  Get KVD5 Update Resource Binary file :\"$F\" \r\n",
         [&](auto& f) {
             EXPECT_EQ(p().KVD5UpdateResource, 1);
             // Many options store their file in the same InputFile field. The flag beside it is
             // what tells which command the file belongs to.
             EXPECT_EQ(p().InputFile, f);
         }},
        {"/KVDUpdateResource:\"$F\"", "Information:  Get KVD Update Resource Binary file :\"$F\" \r\n",
         [&](auto& f) {
             EXPECT_EQ(p().KVDUpdateResource, 1);
             EXPECT_EQ(p().InputFile, f);
         }},
        {"/KVDUpdateResourceI2C:\"$F\"",
         "Information:  Get KVD Update Resource Binary file using I2C protocol:\"$F\" \r\n",
         [&](auto&) { EXPECT_EQ(p().KVDUpdateResourceI2C, 1); }},
        {"/KVD5UpdatePartialResource:\"$F\"",
         "Information:  Get KVD5 Update Partial Resource Binary file :\"$F\" \r\n",
         [&](auto&) { EXPECT_EQ(p().KVD5UpdatePartialResource, 1); }},
        {"/KVDUpdatePartialResource:\"$F\"",
         "Information:  Get KVD Update Partial Resource Binary file :\"$F\" \r\n",
         [&](auto&) { EXPECT_EQ(p().KVDUpdatePartialResource, 1); }},
        {"/KVDUpdatePartialResourceI2C:\"$F\"",
         "Information:  Get KVD Update Partial Resource Binary file using I2C protocol:\"$F\" \r\n",
         [&](auto& f) {
             EXPECT_EQ(p().KVDUpdatePartialResourceI2C, 1);
             EXPECT_EQ(p().InputFile, f);
         }},
        {"/ResIndex:2", "Information:  Get KVD Resource Index :\"2\" \r\n",
         [&](auto&) { EXPECT_EQ(p().ResIndex, 2); }},
        {"/CheckFWVer",
         "Warning:  The chip name is empty. Use default chip name [K210]. \r\n"
         "Information:  Start to check firmware version. \r\n",
         [&](auto&) {
             EXPECT_EQ(p().CheckFWVer, 1);
             // With no chip name given the parser warns and goes on with K210. A name that is
             // given but unknown is an error instead.
             EXPECT_EQ(g.CurrentChip.ChipName, "K210");
         }},
        {"/DecryptSetting", "\r\nInformation:  Start to decrypt UI setting file. \r\n",
         [&](auto&) { EXPECT_EQ(p().DecryptSetting, 1); }},
        {"/TraskelCmd /Console /Device:32821 -Option:ebpv",
         "\r\nInformation:  Enter USB Writer Command Mode. \r\n",
         [&](auto&) {
             EXPECT_EQ(p().TraskelCmd, 1);
             EXPECT_EQ(p().Console, 1);
             // Everything behind /TraskelCmd belongs to the other tool, so its /Device is not
             // looked up here; 32821 would match no chip in the table. The arguments are passed on
             // in order, with a leading "-" turned into "/".
             EXPECT_EQ(p().DeviceGiven, 0);
             EXPECT_EQ(p().PassThroughArgs,
                       (std::vector<std::string>{"/Console", "/Device:32821", "/Option:ebpv"}));
         }},
        {"/PellockCmd /SPI", "\r\nInformation:  Enter OTP Writer Command Mode. \r\n",
         [&](auto&) {
             EXPECT_EQ(p().PellockCmd, 1);
             EXPECT_EQ(p().PassThroughArgs, std::vector<std::string>{"/SPI"});
         }},
        {"/EnableInterrupt", "", [&](auto&) { EXPECT_EQ(g.EnableInterrupt, 1); }},
        {"/TestScript:\"$F\"", "Information:  Get Test Script file :\"$F\" \r\n",
         [&](auto& f) {
             EXPECT_EQ(p().TestScript, 1);
             EXPECT_EQ(p().InputFile, f);
         }},
        {"/KVDGetUserDataInfo", "", [&](auto&) { EXPECT_EQ(p().KVDGetUserDataInfo, 1); }},
        {"/KVDGetUserDataInfoI2C", "", [&](auto&) { EXPECT_EQ(p().KVDGetUserDataInfoI2C, 1); }},
        {"/KVDGetResDataInfo", "", [&](auto&) { EXPECT_EQ(p().KVDGetResDataInfo, 1); }},
        {"/KVDGetResDataInfoI2C", "", [&](auto&) { EXPECT_EQ(p().KVDGetResDataInfoI2C, 1); }},
        {"/KVDLoadUserData:10", "",
         [&](auto&) {
             EXPECT_EQ(p().KVDLoadUserData, 1);
             EXPECT_EQ(p().UserDataCount, 10);
         }},
        {"/KVDLoadUserDataI2C:0", "",
         [&](auto&) {
             EXPECT_EQ(p().KVDLoadUserDataI2C, 1);
             // A count of 0 asks for the whole area of 10240 bytes.
             EXPECT_EQ(p().UserDataCount, 10240);
         }},
        {"/KVDSaveUserData:AA,BB,CC", "",
         [&](auto&) {
             EXPECT_EQ(p().KVDSaveUserData, 1);
             EXPECT_EQ(p().UserDataCount, 3);
             // Three values make a count of 3, with the last at index 2. The buffer keeps its full
             // 10240 bytes.
             EXPECT_EQ(p().UserData[2], 0xCC);
             EXPECT_EQ(p().UserData.size(), 10240u);
         }},
        {"/KVDSaveUserDataI2C:1", "",
         [&](auto&) {
             EXPECT_EQ(p().KVDSaveUserDataI2C, 1);
             EXPECT_EQ(p().UserDataCount, 1);
         }},
        {"/OfflineExternalFlash:\"$F\"", "Information:  Get off-line external flash file :\"$F\" \r\n",
         [&](auto& f) {
             // The external and the internal option raise the same offline flag. They differ in
             // where the file goes: this one into SPIFlashFile with its use flag, the other into
             // FlashFile with its own.
             EXPECT_EQ(p().OfflineFlash, 1);
             EXPECT_EQ(g.UseSPIFlashFile, 1);
             EXPECT_EQ(g.SPIFlashFile, f);
         }},
        {"/OfflineInternalFlash:\"$F\"", "Information:  Get off-line internal flash file :\"$F\" \r\n",
         [&](auto& f) {
             EXPECT_EQ(p().OfflineFlash, 1);
             EXPECT_EQ(g.UseFlashFile, 1);
             EXPECT_EQ(g.FlashFile, f);
         }},
        {"/SetLimitCount:4294967294", "Information:  Get off-line set limiter count:\"4294967294\" \r\n",
         [&](auto&) {
             EXPECT_EQ(g.LimitCountGiven, 1);
             // 4294967294 is the largest count taken and does not fit a signed 32-bit number, so
             // the field and the comparison need a wider type.
             EXPECT_EQ(g.LimitCount, 4294967294LL);
         }},
        {"/CreateFileNTP:\"$F\"", "Information:  Get create NTP file :\"$F\" \r\n",
         [&](auto& f) {
             EXPECT_EQ(p().CreateFileNTP, 1);
             EXPECT_EQ(p().InputFile, f);
         }},
        {"/OutputPath:$D/out.ntp", "Information:  Get output file :\"$D/out.ntp\" \r\n",
         [&](auto&) { EXPECT_EQ(p().OutputPath, m_dir / "out.ntp"); }},
        {"/KVDTouchConfigUpload:95", "Information:  Get upload touch config :\"95\" \r\n",
         [&](auto&) {
             EXPECT_EQ(p().KVDTouchConfigUpload, 1);
             EXPECT_EQ(p().TouchConfigSize, 95);
         }},
        {"/KVDTouchConfigDownload:\"$F\"", "Information:  Get download touch config :\"$F\" \r\n",
         [&](auto& f) {
             EXPECT_EQ(p().KVDTouchConfigDownload, 1);
             EXPECT_EQ(p().InputFile, f);
         }},
        {"/KVDTouchConfigUploadI2C:7", "Information:  Get upload touch config using I2C protocol:\"7\" \r\n",
         [&](auto&) {
             EXPECT_EQ(p().KVDTouchConfigUploadI2C, 1);
             EXPECT_EQ(p().TouchConfigSize, 7);
         }},
        {"/KVDTouchConfigDownloadI2C:\"$F\"",
         "Information:  Get download touch config using I2C protocol:\"$F\" \r\n",
         [&](auto&) { EXPECT_EQ(p().KVDTouchConfigDownloadI2C, 1); }},
        {"/SetIOMode:1", "\r\nInformation:  Start to set I/O Mode. Mode:1 \r\n",
         [&](auto&) {
             EXPECT_EQ(p().SetIOModeGiven, 1);
             EXPECT_EQ(p().IOMode, 1);
         }},
        {"/SetProgramOption:1", "Information:  Detect the program option parameter \"1\". \r\n",
         [&](auto&) { EXPECT_EQ(g.ProgramOption, 1); }},
        {"/WaitTimeForLDROMToAPROM:500",
         "Information:  Detect the wait time interval parameter \"500\". \r\n",
         [&](auto&) {
             EXPECT_EQ(p().WaitTimeGiven, 1);
             EXPECT_EQ(p().WaitTimeForLDROMToAPROM, 500);
         }},
        {"/SkipCheckBoardInfo", "Information:  Get SkipCheckBoardInfo parameter \r\n",
         [&](auto&) { EXPECT_EQ(p().SkipCheckBoardInfo, 1); }},
        {"/ExtractObjEncodedRes:\"$F\"", "Information:  Get ExtractObjEncodedRes Param:\"$F\" \r\n",
         [&](auto& f) {
             EXPECT_EQ(p().ExtractObjEncodedRes, 1);
             EXPECT_EQ(p().InputFile, f);
         }},
    };
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.line);
        // Without the reset a flag set by an earlier case could make a later check pass.
        g_GlobalSetting = sGlobalSetting();
        std::string output;
        EXPECT_EQ(Run(c.line, output), 1);
        EXPECT_EQ(output, Expand(c.output));
        // Holds for every case, not just /Console: any argument at all makes it a console run.
        EXPECT_EQ(Param().Console, 1);
        c.check(m_file);
    }
}

// The option that fails prints one error line and ends the parse: later options are not looked at.
TEST_F(CommandLineTest, FailingOptionsPrintTheirErrorAndEndTheParse) {
    // Each pair is an option line and the full text it prints. Some options announce their value
    // before they check it, so an Information line can stand before the error.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"/Config0:0xFFFFFFFF",
         "Error:  Can't support the param: Config0:0xFFFFFFFF. Please use /h to show how to use it. \r\n"},
        {"/Device:Z80", "Error:  Can't support to detect the chip item \"Z80\" \r\n"},
        {"/Device", "Error:  Can't support to detect the chip item \"\" \r\n"},
        {"/PureRun:k210", "Error:  Can't support to detect the chip item \"k210\" \r\n"},
        {"/CheckFWVer:Z80", "Error:  Can't support to detect the chip item \"Z80\" \r\n"},
        {"/FlashFile:$D/none.bin", "Error:  Can't find the file on \"$D/none.bin\" \r\n"},
        // A folder or a link loop is "not found" too, and the line after says which file and why.
        {"/LDROMFile:$D", "Error:  Can't find the file on \"$D\" \r\n"
                          "Error:  $D is a folder, not a regular file \r\n"},
        {"/FlashFile:$D/loop", "Error:  Can't find the file on \"$D/loop\" \r\n"
                               "Error:  cannot find $D/loop: Too many levels of symbolic links \r\n"},
        {"/TestScript:$D", "Error:  Can't find the file \"$D\" \r\n"
                           "Error:  $D is a folder, not a regular file \r\n"},
        {"/KVDCmdTwoWire:10,zz", "Information:  Get ISP Command Two Wire:\"10,zz\" \r\n"
                                 "Error:  Invalid hex value: zz, not a hexadecimal number \r\n"},
        {"/KVDSaveUserData:AA,,BB", "Error:  Invalid hex value: , not a hexadecimal number \r\n"},
        {"/KVD5Action:Reboot", "Error:  UnSupported KVD5 action name: \"Reboot\" \r\n"},
        {"/KVD5UpdateResource:$D/none.bin", "Error:  Can't find the file \"$D/none.bin\" \r\n"},
        {"/TestScript:$D/none.txt", "Error:  Can't find the file \"$D/none.txt\" \r\n"},
        {"/OfflineInternalFlash:$D/none.bin", "Error:  Can't find the file \"$D/none.bin\" \r\n"},
        {"/CreateFileNTP:$D/none.obj", "Error:  Can't find the file \"$D/none.obj\" \r\n"},
        {"/ExtractObjEncodedRes:$D/none.obj", "Error:  Can't find the file \"$D/none.obj\" \r\n"},
        {"/KVDTouchConfigUpload", "Error:  Can't find the upload size information. \r\n"},
        {"/KVDTouchConfigDownloadI2C:$D/none.bin",
         "Error:  Can't find touch config file \"$D/none.bin\" \r\n"},
        {"/SetProgramOption", "Information:  Detect the program option parameter \"\". \r\n"
                              "Error:  Program option parameter is empty. \r\n"},
        {"/SetProgramOption:1a", "Information:  Detect the program option parameter \"1a\". \r\n"
                                 "Error:  Program option parameter \"1a\" is not digital string. \r\n"},
        {"/SetProgramOption:2", "Information:  Detect the program option parameter \"2\". \r\n"
                                "Error:  Program option parameter need between 0 ~ 1. \r\n"},
        {"/WaitTimeForLDROMToAPROM:", "Information:  Detect the wait time interval parameter \"\". \r\n"
                                      "Error:  wait time interval parameter is empty. \r\n"},
        {"/WaitTimeForLDROMToAPROM:-5",
         "Information:  Detect the wait time interval parameter \"-5\". \r\n"
         "Error:  wait time interval parameter \"-5\" is not digital string. \r\n"},
    };
    // A link that points at itself can never be resolved, which yields the "Too many levels"
    // reason. It has to exist before the loop reaches the case that names it.
    std::filesystem::create_symlink(m_dir / "loop", m_dir / "loop");
    for (const auto& [line, expected] : cases) {
        SCOPED_TRACE(line);
        g_GlobalSetting = sGlobalSetting();
        std::string output;
        // The valid /SetIOMode:1 is a probe. If the parse went on after the error, it would print
        // its own line and set SetIOModeGiven, and both checks below would fail.
        EXPECT_EQ(Run(std::string(line) + " /SetIOMode:1", output), 0);
        EXPECT_EQ(output, Expand(expected));
        EXPECT_EQ(Param().SetIOModeGiven, 0);
    }
}

// A list is stored byte by byte as it is read. In "10,1FF,20" the 0x10 is stored, 0x1FF is 511 and
// over 255, so the parse ends there and 20 is never reached.
TEST_F(CommandLineTest, ByteListKeepsTheBytesBeforeABadOne) {
    std::string output;
    EXPECT_EQ(Run("/KVDCmdTwoWire:10,1FF,20", output), 0);
    EXPECT_EQ(output, "Information:  Get ISP Command Two Wire:\"10,1FF,20\" \r\n"
                      "Error:  Invalid hex value: 1FF (exceeds byte range) \r\n");
    EXPECT_EQ(Param().CommandByteCount, 1);
    EXPECT_EQ(Param().CommandBytes[0], 0x10);
    // The refused value leaves its place at 0. Had it been cut to a byte, 0xFF would stand here.
    EXPECT_EQ(Param().CommandBytes[1], 0);

    // Hex digits past 64 bits are a number still, just too large for a byte.
    EXPECT_EQ(Run("/KVD5Cmd:01,02,123456789ABCDEF0123", output), 0);
    // Searched for rather than compared whole, because other text may stand before the error line.
    EXPECT_NE(output.find("Error:  Invalid hex value: 123456789ABCDEF0123 (exceeds byte range) \r\n"),
              std::string::npos);
    // The record was not reset after the first run, which left a count of 1. A result of 2 and not
    // 3 means each list starts its count anew.
    EXPECT_EQ(Param().CommandByteCount, 2);

    // At most 100 command bytes are taken.
    std::string many;
    // Builds "0,1,...,9,0,...", 101 valid entries and so one more than is taken.
    for (int i = 0; i < 101; ++i) {
        many += (i ? "," : "") + std::to_string(i % 10);
    }
    EXPECT_EQ(Run("/KVD5Cmd:" + many, output), 1);
    // The entry past the limit is dropped without an error: the run above still gives 1.
    EXPECT_EQ(Param().CommandByteCount, 100);
}

// Numbers are refused, never cut, when they do not fit what they set.
TEST_F(CommandLineTest, NumbersOutsideTheirRangeAreRefused) {
    struct Range {
        const char* line;
        int result;
        const char* error; // empty when taken
    };
    // Values sit on both sides of each limit, such as 255 and 256. 4294967391 is 2^32 + 95: cut to
    // 32 bits it would become a believable 95, so it has to be refused before any narrowing. Other
    // values exceed even 64 bits.
    const std::vector<Range> cases = {
        {"/SetReset:255", 1, ""},
        {"/SetReset:256", 0, "Error:  SetReset parameter \"256\" need between 0 ~ 255. \r\n"},
        {"/SetReset:-1", 0, "Error:  SetReset parameter \"-1\" need between 0 ~ 255. \r\n"},
        {"/SetReset:high", 0, "Error:  SetReset parameter \"high\" is not digital string. \r\n"},
        {"/SetReset", 0, "Error:  SetReset parameter \"\" is not digital string. \r\n"},
        {"/KVDOneWirePullHighLow:256", 0,
         "Error:  KVDOneWirePullHighLow parameter \"256\" need between 0 ~ 255. \r\n"},
        {"/SetIOMode:300", 0, "Error:  SetIOMode parameter \"300\" need between 0 ~ 255. \r\n"},
        {"/I2CAddress:0xFF", 1, ""},
        {"/I2CAddress:0x100", 0,
         "Error:  I2CAddress parameter \"0x100\" is not a hexadecimal number between 0x00 ~ 0xFF. \r\n"},
        {"/I2CAddress:xyz", 0,
         "Error:  I2CAddress parameter \"xyz\" is not a hexadecimal number between 0x00 ~ 0xFF. \r\n"},
        {"/ResIndex:2147483647", 1, ""},
        {"/ResIndex:2147483648", 0,
         "Error:  ResIndex parameter \"2147483648\" need between 0 ~ 2147483647. \r\n"},
        {"/ResIndex:-2", 0, "Error:  ResIndex parameter \"-2\" need between 0 ~ 2147483647. \r\n"},
        {"/ResIndex:99999999999999999999", 0,
         "Error:  ResIndex parameter \"99999999999999999999\" need between 0 ~ 2147483647. \r\n"},
        {"/KVDTouchConfigUpload:-95", 0,
         "Error:  KVDTouchConfigUpload parameter \"-95\" need between 0 ~ 2147483647. \r\n"},
        {"/KVDTouchConfigUploadI2C:4294967391", 0,
         "Error:  KVDTouchConfigUploadI2C parameter \"4294967391\" need between 0 ~ 2147483647. \r\n"},
        {"/WaitTimeForLDROMToAPROM:2147483648", 0,
         "Information:  Detect the wait time interval parameter \"2147483648\". \r\n"
         "Error:  WaitTimeForLDROMToAPROM parameter \"2147483648\" need between 0 ~ 2147483647. \r\n"},
        {"/SetLimitCount:1", 1, ""},
        {"/SetLimitCount:0", 0, "Error:  SetLimitCount parameter \"0\" need between 1 ~ 4294967294. \r\n"},
        {"/SetLimitCount:-1", 0, "Error:  SetLimitCount parameter \"-1\" need between 1 ~ 4294967294. \r\n"},
        {"/SetLimitCount:4294967295", 0,
         "Error:  SetLimitCount parameter \"4294967295\" need between 1 ~ 4294967294. \r\n"},
        {"/KVDLoadUserData:-5", 0, "Error:  KVDLoadUserData parameter \"-5\" is not digital string. \r\n"},
    };
    for (const Range& c : cases) {
        SCOPED_TRACE(c.line);
        g_GlobalSetting = sGlobalSetting();
        std::string output;
        EXPECT_EQ(Run(c.line, output), c.result);
        // A refused value must print exactly its error. For an accepted one the information line
        // is not compared here, just the absence of an error.
        if (c.result == 0) {
            EXPECT_EQ(output, c.error);
        } else {
            EXPECT_EQ(output.find("Error:"), std::string::npos) << output;
        }
    }
    // What a refused option would have set stays as it was.
    g_GlobalSetting = sGlobalSetting();
    std::string output;
    EXPECT_EQ(Run("/SetLimitCount:0", output), 0);
    EXPECT_EQ(g_GlobalSetting.LimitCountGiven, 0);
    EXPECT_EQ(Run("/ResIndex:2147483648", output), 0);
    // 2147483648 is one more than a signed 32-bit number can hold. The index keeps its starting 0
    // and does not turn negative.
    EXPECT_EQ(Param().ResIndex, 0);
}

// Unlike the other numbers, a count that is too large is lowered to 10240 and not refused, even
// when it has 20 digits and fits no 64-bit number. A missing count and 0 both mean 10240 too,
// while 10239 is kept as it is.
TEST_F(CommandLineTest, UserDataCountKeepsItsOwnClamp) {
    const std::vector<std::pair<const char*, int32_t>> cases = {
        {"/KVDLoadUserData", 10240},
        {"/KVDLoadUserData:0", 10240},
        {"/KVDLoadUserData:10239", 10239},
        {"/KVDLoadUserData:10240", 10240},
        {"/KVDLoadUserDataI2C:99999999999999999999", 10240}};
    for (const auto& [line, count] : cases) {
        SCOPED_TRACE(line);
        std::string output;
        EXPECT_EQ(Run(line, output), 1);
        EXPECT_EQ(Param().UserDataCount, count);
    }
}

TEST_F(CommandLineTest, ConfigWordsAreOneHexNumberOf32Bits) {
    struct Word {
        const char* value;
        bool taken;
        // Compared just for values that are taken; the refused ones carry 0 as filler.
        DWORD word;
    };
    // The value counts, not the number of digits: "0x000000001" has nine digits and is 1, while
    // "0x100000000" is 2^32 and one too many. A prefix without digits, a sign, a blank inside or a
    // trailing letter makes the text no number.
    const std::vector<Word> cases = {
        {"0x00000000", true, 0},
        {"FFFFFFFF", true, 0xFFFFFFFF},
        {"0XfFfF", true, 0xFFFF},
        {"0x000000001", true, 1},
        {"7", true, 7},
        {"0x100000000", false, 0},
        {"zz", false, 0},
        {"0x", false, 0},
        {"12 34", false, 0},
        {"-1", false, 0},
        {"1FFh", false, 0},
        {"0x12G", false, 0},
        {"123456789ABCDEF012", false, 0},
    };
    for (const Word& c : cases) {
        for (const char* option : {"CFG0", "CFG1"}) {
            SCOPED_TRACE(std::string(option) + ":" + c.value);
            g_GlobalSetting = sGlobalSetting();
            std::string output;
            // Goes to RunArgs directly because Run would cut "12 34" into two arguments, and the
            // blank would never reach the number check.
            const int result = RunArgs({std::string("/") + option + ":" + c.value}, output);
            // Refers to the word inside the global record, so it reads what the parse just stored.
            DWORD& word = std::string(option) == "CFG0" ? Param().Config0 : Param().Config1;
            if (c.taken) {
                EXPECT_EQ(result, 1);
                EXPECT_EQ(output, "");
                EXPECT_EQ(word, c.word);
            } else {
                EXPECT_EQ(result, 0);
                EXPECT_EQ(output, std::string("Error:  ") + option + " parameter \"" + c.value +
                                      "\" is not a hexadecimal number of 32 bits. \r\n");
                // A refused value leaves the all-ones start value and not a partly read number.
                EXPECT_EQ(word, 0xFFFFFFFFu);
            }
        }
    }
    // An empty value leaves the word.
    std::string output;
    // A missing separator and a separator with nothing behind it are both accepted as "no value".
    EXPECT_EQ(Run("/CFG0 /CFG1:", output), 1);
    EXPECT_EQ(Param().Config0, 0xFFFFFFFFu);
    EXPECT_EQ(Param().Config1, 0xFFFFFFFFu);
}

TEST_F(CommandLineTest, NoArgumentIsAWindowRunAndChangesNothing) {
    std::string output;
    EXPECT_EQ(RunArgs({}, output), 1);
    EXPECT_EQ(output, "");
    EXPECT_EQ(Param().Console, 0);
    // These are the starting values of the record. They remain because a run without arguments
    // does not clear the operation flags.
    EXPECT_EQ(g_GlobalSetting.OperationProgram, 1);
    EXPECT_EQ(g_GlobalSetting.OperationVerify, 1);

    // Any argument is a console run; the operation flags start cleared, plain words are ignored.
    EXPECT_EQ(RunArgs({"word"}, output), 1);
    EXPECT_EQ(Param().Console, 1);
    // The record was not reset since the check for 1 above, so it is the parser that cleared the
    // flag.
    EXPECT_EQ(g_GlobalSetting.OperationProgram, 0);
    EXPECT_EQ(g_GlobalSetting.OperationVerify, 0);
}

TEST_F(CommandLineTest, HelpNamesIgnoreCaseAndPrintTheHelpModeLine) {
    // Covers the long and the short name, each in both cases, and "-" in the place of "/".
    for (const char* line : {"/Help", "/help", "/HELP", "/h", "/H", "-h"}) {
        SCOPED_TRACE(line);
        g_GlobalSetting = sGlobalSetting();
        std::string output;
        EXPECT_EQ(Run(line, output), 1);
        EXPECT_EQ(output, "\r\nInformation:  Start to help mode. \r\n");
        EXPECT_EQ(Param().Help, 1);
    }
}

TEST_F(CommandLineTest, OptionDetails) {
    std::string output;
    // An operation value is made of e, p and v only: anything else, capitals too, is refused
    // whole and sets no operation.
    for (const char* line :
         {"/Operation:EPV", "/Operation:", "/Operation", "/Operation:xyz", "/Operation:epx"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(Run(line, output), 0);
        // The error quotes what follows the colon: "EPV" for "/Operation:EPV", and nothing both
        // for an empty value and for a missing colon.
        EXPECT_EQ(output, std::string("Error:  Operation parameter \"") +
                              (std::strchr(line, ':') != nullptr ? std::strchr(line, ':') + 1 : "") +
                              "\" may hold only the letters e (erase), p (program) and v (verify). \r\n");
        // "epx" begins with two good letters, so a sum of 0 means the whole value is checked
        // before any flag is set.
        EXPECT_EQ(g_GlobalSetting.OperationErase + g_GlobalSetting.OperationProgram +
                      g_GlobalSetting.OperationVerify,
                  0);
    }
    EXPECT_EQ(Run("/Operation:vve", output), 1);
    // A repeated letter just sets its flag again: "vve" gives erase 1 plus verify 1.
    EXPECT_EQ(g_GlobalSetting.OperationErase + g_GlobalSetting.OperationVerify, 2);
    // The later of FlashFile and APROMFile wins.
    const std::string other = m_dir.Write("other.bin", "x");
    EXPECT_EQ(RunArgs({"/FlashFile:" + m_file, "/APROMFile:" + other}, output), 1);
    // Both options write the same setting, so the order on the line decides which file is used.
    EXPECT_EQ(g_GlobalSetting.FlashFile, other);
    // "=" separates when ":" does not; quotes left on a value come off; "\" is taken as "/".
    EXPECT_EQ(RunArgs({"/SetReset=1", "/LDROMFile:\"" + m_file + "\"", "/DataFlashFile=\"" + m_file + "\""},
                      output),
              1);
    EXPECT_EQ(Param().ResetLevel, 1);
    // RunArgs skips the shell-like cut, so these quotes reached the parser and were taken off
    // there.
    EXPECT_EQ(g_GlobalSetting.LDROMFile, m_file);
    EXPECT_EQ(g_GlobalSetting.DataFlashFile, m_file);
    // The same path with each "/" written as "\". The stored setting has to come out equal to the
    // plain path again.
    std::string backslashed = m_file;
    ReplaceAll(backslashed, "/", "\\");
    EXPECT_EQ(RunArgs({"/SPIFlashFile:" + backslashed}, output), 1);
    EXPECT_EQ(g_GlobalSetting.SPIFlashFile, m_file);
    // With no chip to fall back on, an empty chip name is an error, not a crash.
    g_ChipInfoList.clear();
    // Needs the empty chip table from the line above. SetUp fills it again for the next test.
    EXPECT_EQ(Run("/CheckFWVer", output), 0);
    EXPECT_EQ(output, "Error:  The chip name is empty and there is no chip item to use. \r\n");
}

TEST_F(CommandLineTest, LogToFileIsTakenFirstAndTakesTheLaterOutput) {
    // Neither folder exists yet, so the parser has to make both before it can open the log.
    const std::string log = m_dir / "new/deeper/run.log";
    std::string output;
    EXPECT_EQ(RunArgs({"/Console", "/SetReset:1", "/LogToFile:" + log}, output), 1);
    // The console gets the announcement and nothing else, although /LogToFile stands last on the
    // line: the lines of the two options before it go to the log.
    EXPECT_EQ(output, "Information:  Redirect output to file \"" + log + "\" \r\n");
    EXPECT_EQ(Param().LogToFile, 1);
    EXPECT_EQ(Param().LogFilePath, log);
    EXPECT_EQ(ReadAll(log), "\r\nInformation:  Start to console mode. \r\n"
                            "\r\nInformation:  Start to SetReset mode. Reset pin level:1 \r\n");
    // Only the first is taken early; a second is an ordinary option in its place.
    const std::string second = m_dir / "second.log";
    g_GlobalSetting = sGlobalSetting();
    EXPECT_EQ(RunArgs({"/LogToFile:" + log, "/Console", "/LogToFile:" + second, "/Help"}, output), 1);
    // Each redirection is announced on the console.
    EXPECT_EQ(output, "Information:  Redirect output to file \"" + log + "\" \r\n" +
                          "Information:  Redirect output to file \"" + second + "\" \r\n");
    // The two lines of the first run are gone, so opening a log starts it anew and does not
    // append. /Help came after the second redirection and is therefore missing here.
    EXPECT_EQ(ReadAll(log), "\r\nInformation:  Start to console mode. \r\n");
    EXPECT_EQ(ReadAll(second), "\r\nInformation:  Start to help mode. \r\n");
}

TEST_F(CommandLineTest, LogToFileRelativeOrUnreachable) {
    // The current folder belongs to the whole process. It is put back right after the parse,
    // before any check, so that later tests don't run from inside this test's folder.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(m_dir.Path());
    std::string output;
    const int result = RunArgs({"/LogToFile:rel.log", "/Console"}, output);
    std::filesystem::current_path(previous);
    EXPECT_EQ(result, 1);
    // A relative name is stored as a full path, based on the folder that was current during the
    // parse.
    EXPECT_EQ(Param().LogFilePath, m_dir / "rel.log");
    EXPECT_EQ(ReadAll(m_dir / "rel.log"), "\r\nInformation:  Start to console mode. \r\n");

    // A folder under a file cannot be made: the run ends there, before any other option, since
    // its output would not go where it was asked to.
    g_GlobalSetting = sGlobalSetting();
    // m_file is a regular file, so no folder can be made below it.
    const std::string blocked = m_file + "/sub/run.log";
    EXPECT_EQ(RunArgs({"/Help", "/LogToFile:" + blocked}, output), 0);
    EXPECT_EQ(output, "Error:  Redirect output to file \"" + blocked + "\" fail \r\n");
    EXPECT_EQ(Param().LogToFile, 0);
    // /Help stands first on the line and still was not taken, because the log is opened before the
    // other options are looked at.
    EXPECT_EQ(Param().Help, 0);
    // A folder given as the file cannot be created.
    g_GlobalSetting = sGlobalSetting();
    const std::string folder = m_dir.Path().string();
    // With the trailing "/" the folder part exists and no file name is left, so the failure comes
    // at creating the file and has a different message from the one above.
    EXPECT_EQ(RunArgs({"/LogToFile:" + folder + "/"}, output), 0);
    EXPECT_EQ(output, "Error:  Create file \"" + folder + "/\" fail \r\n");
    EXPECT_EQ(Param().LogToFile, 0);
}

// The console output goes through the one output open: a hard link in the log's place (another
// name of a file the script may not know of) is neither cut nor filled, and the refusal names it.
TEST_F(CommandLineTest, LogToFileWritesNothingInPlaceThroughAHardLink) {
    const std::string victim = m_dir.Write("victim.txt", "keep me");
    const std::string log = m_dir / "run.log";
    // An ASSERT, since without the second name the rest would test an ordinary new log. From here
    // on one file has two names, which is the count of 2 in the refusal.
    ASSERT_EQ(::link(victim.c_str(), log.c_str()), 0);
    std::string output;
    EXPECT_EQ(RunArgs({"/Console", "/LogToFile:" + log}, output), 0);
    EXPECT_NE(output.find("Error:  refusing to write the file " + log + " in place: it has 2 hard links"),
              std::string::npos)
        << output;
    EXPECT_EQ(Param().LogToFile, 0);
    // Opening the log for writing in place would have emptied this file, as both names lead to the
    // same contents.
    EXPECT_EQ(ReadAll(victim), "keep me");
}

// Neither the version nor the help answers beside an operation: the pair is refused by name.
TEST_F(CommandLineTest, VersionAndHelpBesideAnOperationAreRefused) {
    struct Case {
        std::vector<std::string> arguments;
        bool asksForVersion;
        const char* error; // empty: the parse goes on
    };
    // The order of the two options does not matter, and the error gives the plain name whatever
    // was typed: "--version" is reported as /Version. An operation here is also /CheckFWVer or
    // /DecryptSetting, not just /Operation.
    const std::vector<Case> cases = {
        {{"/Version"}, true, ""},
        {{"--version", "/Console"}, true, ""},
        {{"/Operation:epv", "/Version"}, false, "Error:  The option /Version is not taken beside the operation /Operation: ask for it alone. \r\n"},
        {{"--version", "/CheckFWVer"}, false, "Error:  The option /Version is not taken beside the operation /CheckFWVer: ask for it alone. \r\n"},
        {{"/Help", "/Operation:v"}, false, "Error:  The option /Help is not taken beside the operation /Operation: ask for it alone. \r\n"},
        {{"/DecryptSetting", "--help"}, false, "Error:  The option /Help is not taken beside the operation /DecryptSetting: ask for it alone. \r\n"},
        // What follows the tool's hand-over is the tool's own.
        {{"/TraskelCmd", "/Version"}, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front() + " " + c.arguments.back());
        std::vector<std::string> argv = {"Flashpress"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        // False beside an operation, so the request isn't answered as a version query and the
        // parse gets to print the refusal.
        EXPECT_EQ(AsksForVersion(argv), c.asksForVersion);
        // Cases without an error test AsksForVersion alone; the parser isn't run for them.
        if (c.error[0] == '\0') {
            continue;
        }
        g_GlobalSetting = sGlobalSetting();
        std::string output;
        EXPECT_EQ(RunArgs(c.arguments, output), 0);
        EXPECT_EQ(output, c.error);
        EXPECT_EQ(Param().Help, 0);
    }
}

TEST_F(CommandLineTest, IcpChipsAndHelpers) {
    for (DWORD code : {0x900001u, 0x900005u, 0x90000Eu, 0x90000Fu, 0x900011u}) {
        EXPECT_TRUE(IsIcpChip(NamedChip("x", code))) << std::hex << code;
    }
    // The whole code decides: 0x800005 ends like the accepted 0x900005 and is still refused.
    for (DWORD code : {0x900006u, 0x900009u, 0x90000Au, 0x90000Cu, 0x900012u, 0x800005u}) {
        EXPECT_FALSE(IsIcpChip(NamedChip("x", code))) << std::hex << code;
    }
    // An empty text counts as digits, so a caller that needs a number has to test for empty on its
    // own.
    EXPECT_TRUE(IsDigitString(""));
    EXPECT_TRUE(IsDigitString("0123456789"));
    EXPECT_FALSE(IsDigitString("12a"));
    EXPECT_FALSE(IsDigitString("-1"));

    // A folder that is already there counts as success.
    EXPECT_TRUE(CreateFolderPath(m_dir.Path().string()));
    // Mixes both separators: "\" parts folders just as "/" does, so three nested folders have to
    // appear.
    std::string deep = m_dir / "a\\b/c";
    EXPECT_TRUE(CreateFolderPath(deep));
    EXPECT_TRUE(std::filesystem::is_directory(m_dir / "a/b/c"));
    // A name without any separator is refused, and a file in the path, as in the next check, makes
    // the call fail too.
    EXPECT_FALSE(CreateFolderPath("relative-without-separator"));
    EXPECT_FALSE(CreateFolderPath(m_file + "/under-a-file"));
}
