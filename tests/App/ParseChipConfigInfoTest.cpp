/*
 * Runs the chip database parser over INI-style files and checks the global chip list, the package
 * table, the message boxes and the console lines it leaves behind. A parse starts at the section
 * of its writer mode, follows AvailableSeries to the series sections and AvailableChips to the
 * chip sections, and adds one record per accepted chip to g_ChipInfoList. Since the results live
 * in globals, the fixture resets them around each test. Run wraps a parse with a scripted prompt
 * and captured output, and tests look at Boxes() and m_console afterwards. The text helpers and
 * the packet type table are tested first, without the fixture.
 */
#include "App/ParseChipConfigInfo.h"

#include "App/CConsoleLinePrompt.h"
#include "App/ChipConfigText.h"
#include "App/PacketTypeTable.h"
#include "Common/Log/GetAppLogger.h"
#include "Common/Strings/StringFormat.h"
#include "Platform/DebugOutput.h"
#include "Platform/Prompt.h"
#include "Settings/sGlobalSetting.h"
#include "Support/TempDir.h"
#include "Writers/ChipDatabase.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using testsupport::TempDir;

namespace {

// The folder comes from the build as a string macro. The closing slash lets tests append a bare
// file name.
const std::string kDataDir = std::string(FLASHPRESS_TEST_DATA_DIR) + "/chipdb/";

// Compared as a whole with the recorded style, so a box with another icon or other buttons fails
// the test.
constexpr UINT kStopBox = MB_OK | MB_ICONHAND;

// Holds the prompt, the captured output and a temporary folder for one test, and keeps the
// parser's globals from leaking between tests.
class ParseChipConfigInfoTest : public ::testing::Test {
protected:
    // The parser reports through these globals, so each test must start with them empty. ExeTitle
    // is set because it is the caption the boxes are checked against.
    void SetUp() override {
        g_GlobalSetting = sGlobalSetting();
        g_GlobalSetting.ExeTitle = "Flashpress";
        g_ChipInfoList.clear();
        g_PackageFormList.clear();
        g_PackageSymbols.clear();
    }
    // Clears the globals again, so that tests outside this fixture do not find chips or settings
    // left here.
    void TearDown() override {
        g_GlobalSetting = sGlobalSetting();
        g_ChipInfoList.clear();
        g_PackageFormList.clear();
        g_PackageSymbols.clear();
    }

    // Runs `parse` with the scripted prompt installed and the console flag on, keeping what went
    // to standard output.
    template <class Parse> bool Run(Parse parse) {
        // The flag goes on before the parse because the lines about skipped chips are checked on
        // standard output. It is switched off again before returning, so that code between two
        // runs sees the normal setting.
        g_GlobalSetting.CommandParam.Console = 1;
        platform::ScopedPrompt scope(m_prompt);
        ::testing::internal::CaptureStdout();
        const bool result = parse();
        // Assigned, not appended: m_console holds the text of the last run only. The capture has
        // to be closed before another one starts, so Run must not be called from inside `parse`.
        m_console = ::testing::internal::GetCapturedStdout();
        g_GlobalSetting.CommandParam.Console = 0;
        return result;
    }

    // Makes a new parser for each call, so two calls in one test share nothing but the globals and
    // the files on disk.
    bool ParseFile(int32_t uiType, const std::string& path) {
        return Run([&] { return ParseChipConfigInfo(uiType).Parse(path); });
    }

    // Returns a copy, which stays valid and unchanged if the test runs another parse.
    std::vector<platform::ScriptedPrompt::Question> Boxes() const { return m_prompt.Questions(); }

    // The names of the chip list, in order.
    static std::vector<std::string> ChipNames() {
        // Repeated names are kept, because several tests check that a chip is listed twice.
        std::vector<std::string> names;
        for (const sChipInfo& chip : g_ChipInfoList) {
            names.push_back(chip.ChipName);
        }
        return names;
    }

    // at() throws on a bad index instead of reading past the end. The reference points into the
    // global list, so it must not be used after another parse has refilled that list.
    static const sChipInfo& Chip(size_t index) { return g_ChipInfoList.at(index); }

    // Answers and records the message boxes in place of a real dialog, which would stop an
    // unattended run.
    platform::ScriptedPrompt m_prompt;
    std::string m_console;
    TempDir m_dir;
};

} // namespace

// ---- Texts and tables -------------------------------------------------------------------------

TEST(ChipConfigText, NumbersReadInTheirOwnBase) {
    // In base 16 the "0x" is optional and spaces around the number are ignored. The same text
    // gives different values by base: "100001" is 0x100001 in one and one hundred thousand and one
    // in the other.
    EXPECT_EQ(ConfigNumber("100001", 16), 0x100001u);
    EXPECT_EQ(ConfigNumber("0x1F", 16), 0x1Fu);
    EXPECT_EQ(ConfigNumber("0X1f", 16), 0x1Fu);
    EXPECT_EQ(ConfigNumber("  ef4016 ", 16), 0xEF4016u);
    EXPECT_EQ(ConfigNumber("100001", 10), 100001u);
    // Decimal stops at the first other character: "0x10" is 0 in base 10.
    EXPECT_EQ(ConfigNumber("0x10", 10), 0u);
    EXPECT_EQ(ConfigNumber("4096KB", 10), 4096u);
    // Text without a usable digit gives 0, so the result alone cannot tell a bad entry from a real
    // zero.
    EXPECT_EQ(ConfigNumber("", 16), 0u);
    EXPECT_EQ(ConfigNumber("zz", 16), 0u);
    EXPECT_EQ(ConfigNumber("0x", 16), 0u);
    EXPECT_EQ(ConfigNumber("0xG", 16), 0u);
    // 32-bit strtoul: too large is all ones, a minus sign negates.
    EXPECT_EQ(ConfigNumber("FFFFFFFF", 16), 0xFFFFFFFFu);
    // One more than 32 bits can hold is clamped to all ones, not wrapped to 0. "-1" gives the same
    // value by another way, through negation in 32 bits.
    EXPECT_EQ(ConfigNumber("100000000", 16), 0xFFFFFFFFu);
    EXPECT_EQ(ConfigNumber("99999999999999999999999", 10), 0xFFFFFFFFu);
    EXPECT_EQ(ConfigNumber("-1", 10), 0xFFFFFFFFu);
    EXPECT_EQ(ConfigNumber("+12", 10), 12u);
}

TEST(ChipConfigText, SizeCountsOnlyTheTextBeforeASemicolon) {
    // The space before the semicolon stays; it does no harm, since ConfigNumber stops there.
    EXPECT_EQ(TextBeforeSemicolon("65536 ; 64 KB"), "65536 ");
    EXPECT_EQ(TextBeforeSemicolon("65536"), "65536");
    EXPECT_EQ(TextBeforeSemicolon(";1"), "");
    EXPECT_EQ(ConfigNumber(TextBeforeSemicolon("8192;16384"), 10), 8192u);
}

// Sizes and addresses no chip can have: negative, or 2 GiB and more; other keys are never judged.
TEST(ChipConfigText, InvalidSizesAndAddresses) {
    // Each key is read in its own base: sizes in decimal, start addresses in hexadecimal. The
    // limit is 2147483648, or 0x80000000: one less still passes. "-0" passes too, as its value is
    // 0.
    const struct {
        const char* key;
        const char* text;
        bool invalid;
    } cases[] = {
        {"ApRomSize", "65536 ; 64 KB", false}, {"ApRomSize", "-65536", true},
        {"ApRomSize", "4294967295", true},     {"ApRomSize", "2147483647", false},
        {"ApRomSize", "2147483648", true},     {"ApRomSize", "-0", false},
        {"LdRomSize", "-1", true},             {"CfgSize", "99999999999", true},
        {"LdRomStartAddress", "100000", false}, {"CfgStartAddress", "0x80000000", true},
        {"ChipPID", "FFFFFFFF", false},        {"SeriesEnum", "-1", false},
    };
    for (const auto& c : cases) {
        // The key and the text are printed with a failure, since the loop alone would not say
        // which case broke.
        EXPECT_EQ(IsInvalidExtent(c.key, c.text), c.invalid) << c.key << " = " << c.text;
    }
}

TEST(ChipConfigText, ChipNameListsAndSectionNames) {
    // Spaces around names and empty entries between commas are dropped, and one pair of braces
    // around the list is optional.
    EXPECT_EQ(SplitChipNameList(" A , B,,C , "), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(SplitChipNameList(""), std::vector<std::string>{});
    EXPECT_EQ(SplitChipNameList(" {A, B ,} "), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(SplitChipNameList("{}"), std::vector<std::string>{});
    // A name may stand with or without brackets; both forms lead to the same section.
    EXPECT_EQ(SectionNameOf("[KVD Series]"), "KVD Series");
    EXPECT_EQ(SectionNameOf(" K210 Series "), "K210 Series");
    EXPECT_EQ(SectionNameOf("[]"), "");
    EXPECT_EQ(FormatString("[%s] 0x%.8X", "a", 0x1Fu), "[a] 0x0000001F");
    // A long result must come back whole, not cut to the size of a fixed buffer.
    EXPECT_EQ(FormatString("%s", std::string(5000, 'x').c_str()).size(), 5000u);
}

TEST(PacketTypeTable, NamesMatchIgnoringCase) {
    EXPECT_EQ(GetPacketTypeByName("DIE"), 0);
    EXPECT_EQ(GetPacketTypeByName("lqfp48"), 1);
    EXPECT_EQ(GetPacketTypeByName("Sop8"), 4);
    EXPECT_EQ(GetPacketTypeByName("TSSOP28"), 11);
    EXPECT_EQ(GetPacketTypeByName("qfn32"), 12);
    EXPECT_EQ(GetPacketTypeByName("BGA256"), kPacketTypeUnknown);
    EXPECT_EQ(GetPacketTypeByName(""), kPacketTypeUnknown);
    // The word itself is no entry of the table, so it gets the same code as any other unknown
    // name.
    EXPECT_EQ(GetPacketTypeByName("unknown"), kPacketTypeUnknown);
    // A code equals its row number. A row added in the middle therefore has to renumber the rows
    // after it, or this loop fails.
    for (size_t i = 0; i < g_PacketTypeTable.size(); ++i) {
        EXPECT_EQ(g_PacketTypeTable[i].Code, static_cast<int32_t>(i));
    }
}

// ---- Start and failures ------------------------------------------------------------------------

TEST_F(ParseChipConfigInfoTest, MissingFileSaysSoAndFails) {
    // Two stale items are put in first, to show that a parse that fails on a missing file still
    // empties the list.
    g_ChipInfoList.resize(2);
    EXPECT_FALSE(ParseFile(0, m_dir / "ChipProperty.cfg"));
    EXPECT_TRUE(g_ChipInfoList.empty());
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Can't find the chip config!!!");
    EXPECT_EQ(boxes[0].caption, "Flashpress");
    EXPECT_EQ(boxes[0].style, kStopBox);
}

TEST_F(ParseChipConfigInfoTest, MissingFileInAConsoleRunIsAnErrorLine) {
    CConsoleLinePrompt consolePrompt;
    // Run is not used here because it installs the scripted prompt, while this test needs the
    // prompt that prints lines. The flag is therefore set and reset by hand.
    g_GlobalSetting.CommandParam.Console = 1;
    // Starts as true, so that the false expected below can only come from the parser.
    bool result = true;
    {
        platform::ScopedPrompt scope(consolePrompt);
        ::testing::internal::CaptureStdout();
        result = ParseChipConfigInfo(1).Parse(m_dir / "nothing.cfg");
        m_console = ::testing::internal::GetCapturedStdout();
    }
    g_GlobalSetting.CommandParam.Console = 0;
    EXPECT_FALSE(result);
    // The system's line, then ours naming the path looked for.
    EXPECT_EQ(m_console, "Error: Can't find the chip config!!!\r\nError: No chip database at \"" +
                             (m_dir / "nothing.cfg") + "\".\r\n");
}

TEST_F(ParseChipConfigInfoTest, ParseReadsChipPropertyBesideTheProgram) {
    // Parse() without a path builds one from this folder and the name ChipProperty.cfg, so the
    // folder must be set before the call.
    g_GlobalSetting.ExeFolder = m_dir.Path().string();
    m_dir.Write("ChipProperty.cfg", "[QuadrixOTP]\nAvailableSeries = {S}\n[S]\nAvailableChips = {C1}\n"
                                    "[C1]\nSeriesEnum = 900006\n");
    EXPECT_TRUE(Run([] { return ParseChipConfigInfo(3).Parse(); }));
    ASSERT_EQ(ChipNames(), std::vector<std::string>{"C1"});
    EXPECT_EQ(Chip(0).SeriesEnum, 0x900006u);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(ParseChipConfigInfoTest, UnknownUiTypeFails) {
    // Only 0 to 3 are writer modes. The data file is a good one, so the failure comes from the
    // mode, and it raises no message box.
    EXPECT_FALSE(ParseFile(4, kDataDir + "Sonavel.cfg"));
    EXPECT_FALSE(ParseFile(-1, kDataDir + "Sonavel.cfg"));
    EXPECT_TRUE(g_ChipInfoList.empty());
    EXPECT_TRUE(Boxes().empty());
    // The constructor takes the mode as given; the check of its range shows up only when parsing.
    EXPECT_EQ(ParseChipConfigInfo(2).GetUiType(), 2);
}

TEST_F(ParseChipConfigInfoTest, ModeSectionsWithoutChipsFailSilently) {
    const std::string path = kDataDir + "Broken.cfg";
    // Each of the four modes has to fail here without a box or a console line, so the return value
    // is the caller's only sign.
    for (int32_t uiType = 0; uiType <= 3; ++uiType) {
        EXPECT_FALSE(ParseFile(uiType, path)) << uiType;
        EXPECT_TRUE(g_ChipInfoList.empty()) << uiType;
    }
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(m_console, "");
    // A mode section the file does not hold at all.
    std::vector<std::string> names;
    // Called directly to see the list of names itself, which must stay untouched when the mode
    // section is missing.
    ParseChipConfigInfo parser(0);
    EXPECT_FALSE(parser.CollectChipNames(kDataDir + "Otp.cfg", "QuadrixSonavel1", names));
    EXPECT_FALSE(parser.CollectChipNames(m_dir / "none.cfg", "QuadrixOTP", names));
    EXPECT_TRUE(names.empty());
}

TEST_F(ParseChipConfigInfoTest, CollectChipNamesWalksSeriesInFileOrder) {
    // The entry already there shows that names are added at the end and the vector is not cleared.
    // A caller that wants a new list clears it first, as done below.
    std::vector<std::string> names{"Before"};
    ParseChipConfigInfo parser(1);
    EXPECT_TRUE(parser.CollectChipNames(kDataDir + "Icp.cfg", "ICPToolSpeech", names));
    // Appended; "[KVD Series]" names the section "KVD Series"; a chip of two series comes twice.
    EXPECT_EQ(names, (std::vector<std::string>{"Before", "K210L313", "K210L313Old", "K210Bad", "K210Shared",
                                               "KVD8610", "K210Shared"}));
    // Missing series sections are skipped.
    names.clear();
    EXPECT_TRUE(parser.CollectChipNames(kDataDir + "Sonavel.cfg", "QuadrixSonavel1", names));
    // Collecting does not look at the chip sections: the OTP chip, the alias and even NoSuchChip
    // are returned, and it is the later parse that sorts them out.
    EXPECT_EQ(names, (std::vector<std::string>{"Q07333A", "Q07333B", "Q07OTP", "Q07Alias", "NoSuchChip"}));
}

// ---- Voice gang modes (writer mode 0) ------------------------------------------------------------

TEST_F(ParseChipConfigInfoTest, Sonavel1AndSonavel2ReadTheirKeys) {
    GetAppLogger(); // its debugger-output hook first, so that this test's hook stays
    std::vector<std::string> debugLines;
    platform::SetDebugOutputHook([&](std::string_view text) { debugLines.emplace_back(text); });
    const std::string path = kDataDir + "Sonavel.cfg";
    const bool result = ParseFile(0, path);
    // Removed before the first assertion, because a failing ASSERT leaves the function, and the
    // hook would then hold a reference to the dead debugLines.
    platform::SetDebugOutputHook({});
    ASSERT_TRUE(result);

    // Of the five Sonavel1 names, the OTP chip, the alias and the missing chip drop out. The
    // Sonavel2 chip is added after the remaining two.
    ASSERT_EQ(ChipNames(), (std::vector<std::string>{"Q07333A", "Q07333B", "K248B397"}));
    const sChipInfo& a = Chip(0);
    EXPECT_EQ(a.ApRomSize, 65536u);
    EXPECT_EQ(a.ChipPID, 0x00100001u);
    EXPECT_EQ(a.ChipIDMask, 0xFFFF0000u);
    EXPECT_EQ(a.DefaultCfg[0], 0xFFFFFF7Fu);
    EXPECT_EQ(a.DefaultCfg[1], 0x0000FFFFu);
    // Counted in bytes: two 32-bit words make 8, and the single word of the next chip makes 4.
    EXPECT_EQ(a.DefaultCfgSize, 8u);
    EXPECT_EQ(a.EmbeddedSPIFSize, 1024u);
    EXPECT_EQ(a.SPIFlashID, 0xEF4016u);
    EXPECT_EQ(a.HasExtSPIFlash, 1);
    EXPECT_EQ(a.HasDataFlash, 1);
    EXPECT_EQ(a.LdRomSize, 4096u);
    EXPECT_EQ(a.BYPASS, 3);
    // Hexadecimal without "0x".
    EXPECT_EQ(a.SeriesEnum, 0x100001u);
    EXPECT_EQ(a.ErasePageSize, 512);
    EXPECT_EQ(a.N0N1Rule, 1);
    EXPECT_EQ(a.IsOTP, 0);
    // Keys of other modes are not read.
    EXPECT_EQ(a.CfgStartAddress, 0u);
    EXPECT_EQ(a.CfgSize, 0u);
    // All ones is the reset value of a UCID word, which shows that the key was not read in this
    // mode.
    EXPECT_EQ(a.UCID[0], 0xFFFFFFFFu);

    const sChipInfo& b = Chip(1);
    EXPECT_EQ(b.ApRomSize, 32768u);
    EXPECT_EQ(b.DefaultCfg[0], 0x12345678u);
    EXPECT_EQ(b.DefaultCfg[1], 0u);
    EXPECT_EQ(b.DefaultCfgSize, 4u);
    EXPECT_EQ(b.EmbeddedSPIFSize, 2048u);
    // Embedded flash of 2048 without an id leaves this at 0 and causes the debugger line checked
    // at the end.
    EXPECT_EQ(b.SPIFlashID, 0u);
    EXPECT_EQ(b.HasDataFlash, 0);
    EXPECT_EQ(b.SeriesEnum, 0x100001u);
    // Missing keys keep the reset values; a missing chip id is reported but the chip is kept.
    EXPECT_EQ(b.ChipPID, 0u);
    EXPECT_EQ(b.ChipIDMask, 0xFFFFFFFFu);
    EXPECT_EQ(b.BYPASS, 255);
    EXPECT_EQ(b.LdRomSize, 0u);

    // Sonavel2: the first four of six UCID words, hexadecimal with or without "0x".
    const sChipInfo& c = Chip(2);
    EXPECT_EQ(c.ChipPID, 0x200001u);
    EXPECT_EQ(c.UCID[0], 0x11111111u);
    EXPECT_EQ(c.UCID[1], 0x22222222u);
    EXPECT_EQ(c.UCID[2], 0x33333333u);
    EXPECT_EQ(c.UCID[3], 0x44444444u);
    EXPECT_EQ(c.SeriesEnum, 0x200001u);
    EXPECT_EQ(c.BYPASS, 1);
    EXPECT_EQ(c.DefaultCfgSize, 0u);

    // The alias of a chip already in the list (case ignored) and the OTP chip are skipped with a
    // console line each, in file order.
    EXPECT_EQ(m_console, "Chip [Q07OTP] is OTP type, skip to parse and save to data center.\n"
                         "Chip alias name is [q07333a] from chip [Q07Alias] and already exist same chip "
                         "item [q07333a], skip to parse and save to data center.\n");
    // One report box for Sonavel1 (series first, then the chips); Sonavel2 has nothing to report.
    const auto boxes = Boxes();
    // Problems are gathered during a mode and shown together, so three of them make a single box.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Can't find series [MissingSeries] information from setting file. [" + path +
                                 "]\r\n\r\n"
                                 "Can't find [Q07333B] chip id information from setting file. [" +
                                 path +
                                 "]\r\n\r\n"
                                 "Can't find chip [NoSuchChip] information from setting file. [" +
                                 path + "]\r\n\r\n");
    EXPECT_EQ(boxes[0].caption, "Flashpress");
    EXPECT_EQ(boxes[0].style, kStopBox);
    // An embedded SPI flash without its id is noted in the debugger output.
    EXPECT_EQ(debugLines, std::vector<std::string>{"Q07333B no SPIFlashID\n"});
}

TEST_F(ParseChipConfigInfoTest, Sonavel1FailingStopsBeforeSonavel2) {
    // The Sonavel1 series has no section and so yields no chip. The Sonavel2 part is complete, so
    // only the order of the two steps can keep its chip out.
    const std::string path = m_dir.Write("chips.cfg", "[QuadrixSonavel1]\nAvailableSeries = {Gone}\n"
                                                      "[QuadrixSonavel2]\nAvailableSeries = {S2}\n"
                                                      "[S2]\nAvailableChips = {M4Chip}\n"
                                                      "[M4Chip]\nChipPID = 0x243A16\n");
    EXPECT_FALSE(ParseFile(0, path));
    EXPECT_TRUE(g_ChipInfoList.empty());
    EXPECT_TRUE(Boxes().empty());
    // Sonavel2 alone would have found its chip.
    EXPECT_TRUE(Run([&] { return ParseChipConfigInfo(0).ParseSonavel2(path); }));
    EXPECT_EQ(ChipNames(), std::vector<std::string>{"M4Chip"});
}

TEST_F(ParseChipConfigInfoTest, Sonavel2FailingFailsTheParseButKeepsSonavel1Chips) {
    // There is no Sonavel2 section at all. The failure does not undo what Sonavel1 added, so a
    // caller must go by the return value and not by whether the list is empty.
    const std::string path = m_dir.Write("chips.cfg", "[QuadrixSonavel1]\nAvailableSeries = {S1}\n"
                                                      "[S1]\nAvailableChips = {K2Chip}\n"
                                                      "[K2Chip]\nChipPID = 1\n");
    EXPECT_FALSE(ParseFile(0, path));
    EXPECT_EQ(ChipNames(), std::vector<std::string>{"K2Chip"});
}

TEST_F(ParseChipConfigInfoTest, GangChipUnderTwoSeriesIsListedTwice) {
    const std::string path =
        m_dir.Write("chips.cfg", "[QuadrixSonavel1]\nAvailableSeries = {S1, S2, S1}\n"
                                 "[S1]\nAvailableChips = {Twice}\n"
                                 "[S2]\nAvailableChips = {Other, Twice}\n"
                                 "[Twice]\nChipPID = 5\n[Other]\nChipPID = 6\n"
                                 "[QuadrixSonavel2]\nAvailableSeries = {S3}\n"
                                 "[S3]\nAvailableChips = {Third}\n[Third]\nChipPID = 7\n");
    EXPECT_TRUE(ParseFile(0, path));
    // Nothing removes repeats, neither of series nor of chips: S1 gives Twice, S2 gives Other and
    // Twice, S1 again gives Twice, and Sonavel2 adds Third.
    EXPECT_EQ(ChipNames(), (std::vector<std::string>{"Twice", "Other", "Twice", "Twice", "Third"}));
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(ParseChipConfigInfoTest, AliasOfAChipParsedLaterDoesNotSkip) {
    // Only items already in the list count; the Sonavel2 chip sees the Sonavel1 items too.
    const std::string path = m_dir.Write("chips.cfg", "[QuadrixSonavel1]\nAvailableSeries = {S1}\n"
                                                      "[S1]\nAvailableChips = {First, Second}\n"
                                                      "[First]\nAliasName = Second\nChipPID = 1\n"
                                                      "[Second]\nAliasName = Nobody\nChipPID = 2\n"
                                                      "[QuadrixSonavel2]\nAvailableSeries = {S2}\n"
                                                      "[S2]\nAvailableChips = {Third}\n"
                                                      "[Third]\nAliasName = FIRST\nChipPID = 3\n");
    // Sonavel2 names a chip, so the parse succeeds although that chip is skipped.
    EXPECT_TRUE(ParseFile(0, path));
    // First names Second, which is not in the list yet, so it stays. Second names a chip that
    // never comes, so it stays too. Third names First, which is listed by then, and is skipped.
    EXPECT_EQ(ChipNames(), (std::vector<std::string>{"First", "Second"}));
    EXPECT_EQ(Chip(0).AliasName, "Second");
    EXPECT_EQ(m_console, "Chip alias name is [FIRST] from chip [Third] and already exist same chip item "
                         "[FIRST], skip to parse and save to data center.\n");
}

TEST_F(ParseChipConfigInfoTest, DefaultCfgWithMoreThanTwoWordsTakesTheFirstTwo) {
    const std::string path = m_dir.Write("chips.cfg", "[QuadrixSonavel2]\nAvailableSeries = {S}\n"
                                                      "[S]\nAvailableChips = {Three, None, Bad}\n"
                                                      "[Three]\nChipPID = 1\nDefaultCfg = {1, 0x2, 3}\n"
                                                      "[None]\nChipPID = 1\nDefaultCfg = {}\n"
                                                      "[Bad]\nChipPID = 1\nDefaultCfg = {zz, 10h}\n");
    // ParseSonavel2 is called by itself because the file has no Sonavel1 section, and the full
    // mode 0 parse would stop there.
    EXPECT_TRUE(Run([&] { return ParseChipConfigInfo(0).ParseSonavel2(path); }));
    ASSERT_EQ(g_ChipInfoList.size(), 3u);
    // The third word is ignored, and the size counts the stored words only: 2 * 4 = 8. An empty
    // list gives size 0.
    EXPECT_EQ(Chip(0).DefaultCfg[0], 1u);
    EXPECT_EQ(Chip(0).DefaultCfg[1], 2u);
    EXPECT_EQ(Chip(0).DefaultCfgSize, 8u);
    EXPECT_EQ(Chip(1).DefaultCfgSize, 0u);
    // A list item that is no number is left out.
    EXPECT_EQ(Chip(2).DefaultCfg[0], 0x10u);
    // "zz" takes no slot, so "10h" moves up to the first one. It reads as 0x10 because the number
    // ends at the "h", and one word makes 4 bytes.
    EXPECT_EQ(Chip(2).DefaultCfgSize, 4u);
}

// ---- ICP tool speech (writer mode 1) -------------------------------------------------------------

TEST_F(ParseChipConfigInfoTest, IcpToolSpeechReadsItsKeysAndPackageForms) {
    const std::string path = kDataDir + "Icp.cfg";
    ASSERT_TRUE(ParseFile(1, path));

    // K210Bad is in the series but not here, as its chip id of 0 gets it rejected. K210Shared
    // stays twice because two series name it.
    ASSERT_EQ(ChipNames(),
              (std::vector<std::string>{"K210L313", "K210L313Old", "K210Shared", "KVD8610", "K210Shared"}));
    const sChipInfo& a = Chip(0);
    EXPECT_EQ(a.AliasName, "K210L313A");
    EXPECT_EQ(a.GeneralMainBodyName, "MAINBODY_L093");
    EXPECT_EQ(a.MainBodyChip, "K210L");
    EXPECT_EQ(a.ICE_Name, "K210ICE");
    EXPECT_EQ(a.ApRomSize, 131072u);
    EXPECT_EQ(a.LdRomSize, 4096u);
    EXPECT_EQ(a.LdRomStartAddress, 0x100000u); // hexadecimal without "0x"
    // This mode fills in 0x200000 and 4 when the two keys are missing. The next chip gives
    // 0x300000 and 8 itself, which shows that the defaults do not override the file.
    EXPECT_EQ(a.CfgStartAddress, 0x200000u);   // missing
    EXPECT_EQ(a.CfgSize, 4u);                  // missing
    EXPECT_EQ(a.ChipPID, 0x1Fu);
    EXPECT_EQ(a.ICE_ID, 0x21u);
    EXPECT_EQ(a.SeriesEnum, 0x900001u);
    EXPECT_EQ(a.MainBodySize, 8192u);
    EXPECT_EQ(a.HasExtSPIFlash, 1);
    EXPECT_EQ(a.DefaultCfg[0], 0xFFFFFFFEu);
    EXPECT_EQ(a.DefaultCfgSize, 4u);
    EXPECT_EQ(a.IsLapisChip, 1);
    EXPECT_EQ(a.IsObjFileMergeAPROMLDROM, 1);
    EXPECT_EQ(a.IsSkipEnLDO33BeforeProgramSPIFlash, 1);
    EXPECT_EQ(a.WriteCfgBySize, 1);
    EXPECT_EQ(a.SkipCompareSize, 1);
    EXPECT_EQ(a.SpiFlashBypassMode, 1);
    EXPECT_EQ(a.SpiFlashVssCtrl, 1);
    EXPECT_EQ(a.N0N1Rule, 1);
    EXPECT_EQ(a.CfgType, 2);
    EXPECT_EQ(a.Package, "LQFP48");
    EXPECT_EQ(a.ProgramTimes, 3);
    EXPECT_EQ(a.ChipEraseTimes, 2);
    EXPECT_EQ(a.GroupName, "L-Group");
    // Known packet names by code, case ignored; "Bogus" skipped.
    EXPECT_EQ(a.PacketSupportSPIM, (std::vector<DWORD>{1, 4}));
    // Gang-mode keys are not read here.
    EXPECT_EQ(a.BYPASS, 255);

    // Compatible chips: full copies, also of a chip parsed later; an unknown name keeps only its name.
    ASSERT_EQ(a.CompatibleChips.size(), 3u);
    EXPECT_EQ(a.CompatibleChips[0].ChipName, "K210L313Old");
    EXPECT_EQ(a.CompatibleChips[0].ChipPID, 0x0Fu);
    EXPECT_EQ(a.CompatibleChips[0].CfgStartAddress, 0x300000u);
    EXPECT_EQ(a.CompatibleChips[0].CfgSize, 8u);
    EXPECT_EQ(a.CompatibleChips[1].ChipName, "Nowhere");
    EXPECT_EQ(a.CompatibleChips[1].ChipPID, 0u);
    // The reset value of a series, so this entry holds nothing but its name. A user of the list
    // has to expect such unresolved entries.
    EXPECT_EQ(a.CompatibleChips[1].SeriesEnum, 0xFFFFFFu);
    EXPECT_EQ(a.CompatibleChips[2].ChipName, "KVD8610");
    EXPECT_EQ(a.CompatibleChips[2].ChipPID, 0x3Fu);
    EXPECT_EQ(a.CompatibleChips[2].ApRomSize, 262144u);
    EXPECT_EQ(a.CompatibleChips[2].MainBodyChip, "KVDSpecial");

    const sChipInfo& old = Chip(1);
    EXPECT_EQ(old.CfgStartAddress, 0x300000u);
    EXPECT_EQ(old.CfgSize, 8u);
    EXPECT_EQ(old.ProgramTimes, 1);
    EXPECT_EQ(old.ChipEraseTimes, 1);
    EXPECT_TRUE(old.CompatibleChips.empty());
    // Series 0x900005: "MainBodyKVDChip" replaces "MainBodyChip".
    EXPECT_EQ(Chip(3).MainBodyChip, "KVDSpecial");

    // Package forms: the unknown packet is left out, longest packet name first.
    ASSERT_EQ(g_PackageFormList.size(), 3u);
    EXPECT_EQ(g_PackageFormList[0].ItemName, "PkgLqfp48");
    EXPECT_EQ(g_PackageFormList[0].PackageForm, "LQFP 48");
    EXPECT_EQ(g_PackageFormList[0].PackageSymbol, "L");
    EXPECT_EQ(g_PackageFormList[0].GeneralPacketName, "LQFP");
    EXPECT_EQ(g_PackageFormList[0].PacketName, "LQFP48");
    EXPECT_EQ(g_PackageFormList[0].PrefixedPacketName, "_LQFP48");
    EXPECT_EQ(g_PackageFormList[0].PacketType, 1);
    EXPECT_EQ(g_PackageFormList[1].PacketName, "sop8");
    EXPECT_EQ(g_PackageFormList[1].PrefixedPacketName, "_sop8");
    EXPECT_EQ(g_PackageFormList[1].PacketType, 4);
    EXPECT_EQ(g_PackageFormList[2].PacketName, "DIE");
    EXPECT_EQ(g_PackageFormList[2].PacketType, 0);
    // Every distinct symbol once, the unknown packet's included.
    EXPECT_EQ(g_PackageSymbols, "SLQ");

    const auto boxes = Boxes();
    // The package box comes before the chip box, so the two reports are shown separately and in a
    // fixed order.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Unknown packet type by packet string \"BGA256\"\r\n");
    EXPECT_EQ(boxes[0].style, kStopBox);
    // The invalid chip, then the size check of every item in list order (K210Shared twice).
    const std::string sizeLine = "Information Invalid\r\nChip Name:K210Shared\r\nSizeFromPDID:0x8000\r\n"
                                 "FlashSize:0x10000\r\n\r\n";
    // A rejected chip is reported with its id, series and size. The size check comes afterwards
    // over the finished list and only reports: K210Shared, with 0x10000 against 0x8000, stays
    // listed and has a line for each copy.
    EXPECT_EQ(boxes[1].text, "Information Invalid\r\nChip Name:K210Bad\r\nChip ID:0x00000000\r\n"
                             "Series Enum:0x00900001\r\nFlashSize:0x00001000\r\n\r\n" +
                                 sizeLine + sizeLine);
    EXPECT_EQ(boxes[1].caption, "Flashpress");
    EXPECT_EQ(boxes[1].style, kStopBox);
    EXPECT_EQ(m_console, "");
}

TEST_F(ParseChipConfigInfoTest, IcpSizeCheckOfSeries90000FUsesTheFlashGeometry) {
    // For id 0x95 the upper four bits, 9, stand for 0x40000 bytes, which is the 262144 of KvmGood.
    // KvmWrong has the same id but states 4096, or 0x1000, and is the only one reported.
    const std::string path =
        m_dir.Write("chips.cfg", "[ICPToolSpeech]\nAvailableSeries = {S}\n"
                                 "[S]\nAvailableChips = {KvmGood, KvmWrong, KvmNoGeometry, K211Free, L8Z3}\n"
                                 // Bits 4-7 = 9: 0x40000; bits 0-3 = 5: first size 0x8000.
                                 "[KvmGood]\nChipPID = 0x95\nSeriesEnum = 0x90000F\nApRomSize = 262144\n"
                                 "[KvmWrong]\nChipPID = 0x95\nSeriesEnum = 0x90000F\nApRomSize = 4096\n"
                                 // Bits 0-3 = 11: no first size, so no check.
                                 "[KvmNoGeometry]\nChipPID = 0x9B\nSeriesEnum = 0x90000F\nApRomSize = 1\n"
                                 // Not an ICP chip: no check.
                                 "[K211Free]\nChipPID = 0x01\nSeriesEnum = 0x900009\nApRomSize = 1\n"
                                 "[L8Z3]\nChipPID = 0x0F\nSeriesEnum = 0x90000E\nApRomSize = 1114112\n"
                                 "GeneralMainBodyName = mainbody_l8z3\n");
    EXPECT_TRUE(ParseFile(1, path));
    // The mismatch is a warning, not a rejection: KvmWrong is still in the list.
    EXPECT_EQ(g_ChipInfoList.size(), 5u);
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(
        boxes[0].text,
        "Information Invalid\r\nChip Name:KvmWrong\r\nSizeFromPDID:0x40000\r\nFlashSize:0x1000\r\n\r\n");
}

TEST_F(ParseChipConfigInfoTest, IcpInvalidChipsAreReportedAndLeftOut) {
    const std::string path =
        m_dir.Write("chips.cfg", "[ICPToolSpeech]\nAvailableSeries = {S}\n"
                                 "[S]\nAvailableChips = {NoId, NoSeries, NoSize, Gone, Ok}\n"
                                 "[NoId]\nSeriesEnum = 0x900009\nApRomSize = 1\n"
                                 "[NoSeries]\nChipPID = 0x1\nApRomSize = 2\n"
                                 "[NoSize]\nChipPID = 0x2\nSeriesEnum = 900009\n"
                                 "[Ok]\nChipPID = 0x3\nSeriesEnum = 900009\nApRomSize = 3;x\n");
    EXPECT_TRUE(ParseFile(1, path));
    // In this mode a chip needs an id, a series and a flash size. Each of the first three lacks
    // one of them, and Gone has no section.
    ASSERT_EQ(ChipNames(), std::vector<std::string>{"Ok"});
    // "3;x" is cut at the semicolon before the number is read.
    EXPECT_EQ(Chip(0).ApRomSize, 3u);
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    // A missing value shows as what the record holds after its reset: 0 for the id and the size,
    // 0x00FFFFFF for the series. Rejected and missing chips share one box.
    EXPECT_EQ(boxes[0].text,
              "Information Invalid\r\nChip Name:NoId\r\nChip ID:0x00000000\r\nSeries Enum:0x00900009\r\n"
              "FlashSize:0x00000001\r\n\r\n"
              "Information Invalid\r\nChip Name:NoSeries\r\nChip ID:0x00000001\r\nSeries Enum:0x00FFFFFF\r\n"
              "FlashSize:0x00000002\r\n\r\n"
              "Information Invalid\r\nChip Name:NoSize\r\nChip ID:0x00000002\r\nSeries Enum:0x00900009\r\n"
              "FlashSize:0x00000000\r\n\r\n"
              "Can't find chip [Gone] information from setting file. [" +
                  path + "]\r\n\r\n");
}

// A chip with a size or address no chip can have stays listed, marked with the first such key and
// its text, so that no run takes it.
TEST_F(ParseChipConfigInfoTest, IcpChipWithAnImpossibleSizeIsMarked) {
    const std::string path =
        m_dir.Write("chips.cfg", "[ICPToolSpeech]\nAvailableSeries = {S}\n"
                                 "[S]\nAvailableChips = {Bad, Ok}\n"
                                 "[Bad]\nChipPID = 0x1\nSeriesEnum = 900009\nApRomSize = 4096\n"
                                 "LdRomStartAddress = 80000000\nCfgSize = -4\n"
                                 "[Ok]\nChipPID = 0x3\nSeriesEnum = 900009\nApRomSize = 3\n");
    // The mark does not fail the parse or remove the chip, so code that uses a chip has to look at
    // InvalidValue itself.
    EXPECT_TRUE(ParseFile(1, path));
    ASSERT_EQ(ChipNames(), (std::vector<std::string>{"Bad", "Ok"}));
    // 80000000 is read as hexadecimal and is just at the 2 GiB limit. CfgSize = -4 is invalid as
    // well, but only one key is kept, with its text as written in the file.
    EXPECT_EQ(Chip(0).InvalidValue, "LdRomStartAddress = 80000000");
    // An empty text means that no value was found impossible.
    EXPECT_EQ(Chip(1).InvalidValue, "");
}

TEST_F(ParseChipConfigInfoTest, CompatibleChipMayNameItselfOrADuplicate) {
    const std::string path =
        m_dir.Write("chips.cfg", "[ICPToolSpeech]\nAvailableSeries = {S}\n"
                                 "[S]\nAvailableChips = {Self, Pair, Pair}\n"
                                 "[Self]\nChipPID = 0x1\nSeriesEnum = 900009\nApRomSize = 1\n"
                                 "CompatibleChip = Self, pair, Pair\n"
                                 "[Pair]\nChipPID = 0x2\nSeriesEnum = 900009\nApRomSize = 2\n"
                                 "CompatibleChip = Self\n");
    EXPECT_TRUE(ParseFile(1, path));
    // Pair is named twice by the series and is therefore listed twice; looking it up as a
    // compatible chip still gives one entry per name.
    ASSERT_EQ(g_ChipInfoList.size(), 3u);
    const sChipInfo& self = Chip(0);
    // One entry for each name in the list, found or not, in the order written.
    ASSERT_EQ(self.CompatibleChips.size(), 3u);
    // A copy of the item as it stood before its own entry was filled.
    EXPECT_EQ(self.CompatibleChips[0].ChipPID, 1u);
    ASSERT_EQ(self.CompatibleChips[0].CompatibleChips.size(), 3u);
    EXPECT_EQ(self.CompatibleChips[0].CompatibleChips[0].ChipPID, 0u);
    // Names compare with case.
    EXPECT_EQ(self.CompatibleChips[1].ChipName, "pair");
    // No chip is called "pair" in small letters, so the entry keeps its name and an id of 0, while
    // "Pair" next to it gets id 2.
    EXPECT_EQ(self.CompatibleChips[1].ChipPID, 0u);
    EXPECT_EQ(self.CompatibleChips[2].ChipPID, 2u);
    // Entries are copies of the items as read: an item resolved earlier is copied with its own
    // entries still holding names only.
    ASSERT_EQ(Chip(1).CompatibleChips.size(), 1u);
    EXPECT_EQ(Chip(1).CompatibleChips[0].ChipPID, 1u);
    ASSERT_EQ(Chip(1).CompatibleChips[0].CompatibleChips.size(), 3u);
    // Self was resolved before Pair, yet its copy inside Pair has no id for its own entry "Pair".
    // The copies are thus made from the items as first read, so the order of resolving does not
    // matter.
    EXPECT_EQ(Chip(1).CompatibleChips[0].CompatibleChips[2].ChipName, "Pair");
    EXPECT_EQ(Chip(1).CompatibleChips[0].CompatibleChips[2].ChipPID, 0u);
}

TEST_F(ParseChipConfigInfoTest, ChipsThatAllNameEachOtherStayOneLevelDeep) {
    // Forty chips, each compatible with all forty: nested copies of copies would not fit in memory.
    constexpr int kCount = 40;
    // Becomes "C0, C1, ... C39", used both as the series' chip list and as the compatible list of
    // each chip.
    std::string names;
    for (int i = 0; i < kCount; ++i) {
        names += (i != 0 ? ", C" : "C") + std::to_string(i);
    }
    std::string text = "[ICPToolSpeech]\nAvailableSeries = {S}\n[S]\nAvailableChips = {" + names + "}\n";
    for (int i = 0; i < kCount; ++i) {
        // ChipPID is read as hexadecimal, hence %X: C9 gets "A", which is 10. Counting starts at 1
        // because an id of 0 would have the chip rejected in this mode.
        text += "[C" + std::to_string(i) + "]\nChipPID = " + FormatString("%X", i + 1) +
                "\nSeriesEnum = 900009\nApRomSize = 1\nCompatibleChip = " + names + "\n";
    }
    EXPECT_TRUE(ParseFile(1, m_dir.Write("chips.cfg", text)));
    ASSERT_EQ(g_ChipInfoList.size(), static_cast<size_t>(kCount));
    for (const sChipInfo& chip : g_ChipInfoList) {
        ASSERT_EQ(chip.CompatibleChips.size(), static_cast<size_t>(kCount));
        for (int i = 0; i < kCount; ++i) {
            const sChipInfo& entry = chip.CompatibleChips[static_cast<size_t>(i)];
            EXPECT_EQ(entry.ChipPID, static_cast<DWORD>(i + 1));
            // A copied entry still lists its forty names, but the names below it go no deeper.
            // That makes 40 * 40 * 40 = 64000 records at the lowest level, and each further level
            // would multiply this by 40.
            ASSERT_EQ(entry.CompatibleChips.size(), static_cast<size_t>(kCount));
            EXPECT_TRUE(entry.CompatibleChips.back().CompatibleChips.empty());
            EXPECT_EQ(entry.CompatibleChips.back().ChipPID, 0u);
        }
    }
}

// ---- Speech (writer mode 2) ----------------------------------------------------------------------

TEST_F(ParseChipConfigInfoTest, SpeechReadsItsOwnKeySet) {
    const std::string path = kDataDir + "Speech.cfg";
    ASSERT_TRUE(ParseFile(2, path));
    // K211Zero is missing because it has no flash size; the box checked at the end names it.
    ASSERT_EQ(ChipNames(), (std::vector<std::string>{"K211A", "K211B"}));
    const sChipInfo& a = Chip(0);
    EXPECT_EQ(a.GeneralMainBodyName, "MAINBODY_K211");
    EXPECT_EQ(a.ChipPID, 0x1234u);
    EXPECT_EQ(a.SeriesEnum, 0x900009u);
    EXPECT_EQ(a.ApRomSize, 8192u);
    EXPECT_EQ(a.WriteCfgBySize, 1);
    EXPECT_EQ(a.Package, "SOP8");
    // Keys outside the speech key set are not read, and no ICP defaults are put in.
    EXPECT_EQ(a.AliasName, "");
    // The ICP mode would put 0x200000 and 4 here for missing keys. This mode leaves the reset
    // value of 0.
    EXPECT_EQ(a.CfgStartAddress, 0u);
    EXPECT_EQ(a.CfgSize, 0u);
    EXPECT_EQ(a.IsLapisChip, 0);
    // Compatible chips are resolved as in the ICP mode: K211B comes after K211A in the list, yet
    // its values are already filled in here.
    ASSERT_EQ(a.CompatibleChips.size(), 1u);
    EXPECT_EQ(a.CompatibleChips[0].ChipName, "K211B");
    EXPECT_EQ(a.CompatibleChips[0].ChipPID, 0x5678u);
    EXPECT_EQ(a.CompatibleChips[0].SeriesEnum, 0x90000Au);
    EXPECT_EQ(a.CompatibleChips[0].ApRomSize, 16384u);

    // No package-form section: the table stays empty.
    EXPECT_TRUE(g_PackageFormList.empty());
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    // The id and the series are valid, so a size of 0 alone is enough to reject a chip.
    EXPECT_EQ(boxes[0].text, "Information Invalid\r\nChip Name:K211Zero\r\nChip ID:0x00000009\r\n"
                             "Series Enum:0x00900009\r\nFlashSize:0x00000000\r\n\r\n");
}

// ---- OTP (writer mode 3) -------------------------------------------------------------------------

TEST_F(ParseChipConfigInfoTest, OtpSortsNamesAndReadsTheSeriesOnly) {
    const std::string path = kDataDir + "Otp.cfg";
    ASSERT_TRUE(ParseFile(3, path));
    // Ascending, case-sensitive: capitals first; the missing chip is reported.
    ASSERT_EQ(ChipNames(), (std::vector<std::string>{"Beta", "Zeta", "alpha"}));
    // The series belong to the names and not to the positions: after sorting, Beta comes first
    // with 0x300003.
    EXPECT_EQ(Chip(0).SeriesEnum, 0x300003u);
    EXPECT_EQ(Chip(1).SeriesEnum, 0x300001u);
    // An id of 0 does not get a chip rejected here, unlike in the ICP mode.
    EXPECT_EQ(Chip(1).ChipPID, 0u);
    EXPECT_EQ(Chip(2).SeriesEnum, 0x300002u);
    ASSERT_EQ(g_PackageFormList.size(), 1u);
    // The package forms are loaded in this mode as well, next to the chips.
    EXPECT_EQ(g_PackageFormList[0].PacketType, 10);
    EXPECT_EQ(g_PackageSymbols, "T");
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              "Can't find chip [Missing] information from setting file. [" + path + "]\r\n\r\n");
}

// ---- Package forms -----------------------------------------------------------------------------

TEST_F(ParseChipConfigInfoTest, PackageFormsSortLongestPacketNameFirstKeepingFileOrderOtherwise) {
    // The file has no mode section, so it can only be used with LoadPackageForms. P2 is written in
    // brackets to show that the list accepts them.
    const std::string path = m_dir.Write("chips.cfg", "[SupportPackageForm]\n"
                                                      "AvailablePackageForm = {P1, [P2], P3, P4, P5}\n"
                                                      "[P1]\nPackageSymbol = A\nPacketName = SOP8\n"
                                                      "[P2]\nPackageSymbol = B\nPacketName = TSSOP20\n"
                                                      "[P3]\nPackageSymbol = AB\nPacketName = sop16\n"
                                                      "[P4]\nPackageSymbol = C\nPacketName = sop14\n"
                                                      "[P5]\nPackageSymbol = D\nPacketName = Unknown\n");
    ParseChipConfigInfo parser(1);
    EXPECT_TRUE(Run([&] { return parser.LoadPackageForms(path); }));
    ASSERT_EQ(g_PackageFormList.size(), 4u);
    // The lengths are 7 for TSSOP20, 5 for sop16 and sop14, and 4 for SOP8. P3 and P4 are equal
    // and keep their file order, so the sort has to be a stable one.
    EXPECT_EQ(g_PackageFormList[0].ItemName, "P2");
    EXPECT_EQ(g_PackageFormList[1].ItemName, "P3");
    EXPECT_EQ(g_PackageFormList[2].ItemName, "P4");
    EXPECT_EQ(g_PackageFormList[3].ItemName, "P1");
    EXPECT_EQ(g_PackageFormList[1].PacketType, 6);
    // "AB" is already contained in "AB..." once A and B are there.
    EXPECT_EQ(g_PackageSymbols, "ABCD");
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    // P5 is left out of the table and named in the box, yet its symbol D is in the string above:
    // symbols are gathered before the packet name is judged.
    EXPECT_EQ(boxes[0].text, "Unknown packet type by packet string \"Unknown\"\r\n");
    EXPECT_EQ(boxes[0].style, kStopBox);

    // A file without the section leaves the table as it is.
    const std::string other = m_dir.Write("other.cfg", "[QuadrixOTP]\nAvailableSeries = {}\n");
    // The result says whether the table holds entries, not whether this file had the section. It
    // is true here thanks to the first load, and false below once the table has been emptied.
    EXPECT_TRUE(parser.LoadPackageForms(other));
    EXPECT_EQ(g_PackageFormList.size(), 4u);
    EXPECT_EQ(g_PackageSymbols, "ABCD");
    g_PackageFormList.clear();
    EXPECT_FALSE(parser.LoadPackageForms(other));
    // A second load of the section rebuilds the table rather than adding to it.
    EXPECT_TRUE(Run([&] { return parser.LoadPackageForms(path); }));
    EXPECT_EQ(g_PackageFormList.size(), 4u);
    EXPECT_EQ(g_PackageSymbols, "ABCD");
}

// ---- Repeated parses -----------------------------------------------------------------------------

TEST_F(ParseChipConfigInfoTest, SecondParseOfAChangedFileReadsTheNewContent) {
    const std::string path =
        m_dir.Write("ChipProperty.cfg", "[QuadrixOTP]\nAvailableSeries = {S}\n"
                                        "[S]\nAvailableChips = {One}\n"
                                        "[One]\nSeriesEnum = 111111\n"
                                        "[SupportPackageForm]\nAvailablePackageForm = {P}\n"
                                        "[P]\nPackageSymbol = X\nPacketName = DIE\n");
    // The first parse fills both the chip list and the package table, so that the second one has
    // old content to replace.
    ASSERT_TRUE(ParseFile(3, path));
    EXPECT_EQ(ChipNames(), std::vector<std::string>{"One"});
    EXPECT_EQ(Chip(0).SeriesEnum, 0x111111u);

    // Same length, new content.
    m_dir.Write("ChipProperty.cfg", "[QuadrixOTP]\nAvailableSeries = {S}\n"
                                    "[S]\nAvailableChips = {Two}\n"
                                    "[Two]\nSeriesEnum = 222222\n"
                                    "[SupportPackageForm]\nAvailablePackageForm = {P}\n"
                                    "[P]\nPackageSymbol = Y\nPacketName = DIE\n");
    // The path and the length are unchanged, so a copy kept from the first parse and compared by
    // those alone would give One again.
    ASSERT_TRUE(ParseFile(3, path));
    EXPECT_EQ(ChipNames(), std::vector<std::string>{"Two"});
    EXPECT_EQ(Chip(0).SeriesEnum, 0x222222u);
    ASSERT_EQ(g_PackageFormList.size(), 1u);
    // "Y" and not "XY": the symbols of the first parse are dropped before the new ones are added.
    EXPECT_EQ(g_PackageSymbols, "Y");

    // And a file that went away is missing again.
    std::filesystem::remove(path);
    // The file was read twice before, so success here would mean that old content was still in
    // use. The chips of the last good parse go as well.
    EXPECT_FALSE(ParseFile(3, path));
    EXPECT_TRUE(g_ChipInfoList.empty());
}
