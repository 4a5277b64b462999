// The Sonavel1 gang page end to end against the simulated M0 box: a console run that erases,
// programs and verifies, verify-only on a programmed box, a flipped bit, a missing file, a missing
// box, the image with its information block, the DataFlash and size rules, upload, and the window
// run with the worker: firmware check, offer, update and a download from the Start button.
#include "Writers/CDialogWriterForQuadrixSonavel1.h"

#include "WriterPageTestSupport.h"

#include "Platform/MessageTarget.h"
#include "Platform/Prompt.h"
#include "Platform/Scsi/DeviceAccess.h"
#include "Settings/sInterruptRecord.h"
#include "Sim/CommandLog.h"
#include "Platform/StopSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

using testsupport::ReadAll;
using writertest::Pattern;

namespace {

constexpr DWORD kSonavel1ChipPID = 0x00243001;
constexpr DWORD kDataFlashStart = 0xC000;
constexpr DWORD kSonavel1Config0 = 0xFFFFFF7E;

// Joins four bytes with the lowest one first, the order in which ExpectedImage writes its words.
// Each byte is widened to 32 bits before the shift, so a top byte of 0x80 or more does not shift
// into a sign bit. There is no bounds check: offset + 3 must lie inside the span.
uint32_t WordAt(std::span<const BYTE> bytes, size_t offset) {
    return uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 | uint32_t(bytes[offset + 2]) << 16 |
           uint32_t(bytes[offset + 3]) << 24;
}

// The result is a view and owns nothing, so the string has to outlive it and stay unchanged.
// Callers pass a named string or a temporary that lasts to the end of the same expression.
std::span<const BYTE> Bytes(const std::string& text) {
    return {reinterpret_cast<const BYTE*>(text.data()), text.size()};
}

// The test framework builds a new fixture for each test, but the g_ settings are process-wide.
// SetUp therefore writes the settings the tests rely on again, and a test may change them freely
// before its run.
class Sonavel1Page : public ::testing::Test {
protected:
    void SetUp() override {
        // Both box kinds are present by default, so a run has to pick the M0 box itself, and
        // Received has to sort the log by box name.
        environment.Simulate(writertest::M0Box() + writertest::M4Box());
        sChipInfo chip;
        chip.ChipName = "K243T";
        chip.SeriesEnum = 0x500001;
        chip.ChipPID = kSonavel1ChipPID;
        chip.ApRomSize = 0x10000;
        chip.LdRomSize = 0x1000;
        chip.DefaultCfgSize = 8;
        chip.HasExtSPIFlash = 1;
        g_ChipInfoList = {chip};
        g_GlobalSetting.CurrentChip = chip;
        // The four lengths and seeds all differ, so data put in the wrong area or a swapped size
        // word shows up in a comparison. The lengths also fit the layout: the APROM ends at
        // 0x3000, below the DataFlash at 0xC000, which itself ends at 0xC800, inside the 0x10000
        // chip.
        aprom = Pattern(0x3000, 1);
        dataFlash = Pattern(0x800, 2);
        ldrom = Pattern(0x900, 3);
        spiFlash = Pattern(0x9100, 4);
        writertest::SetFileRows(
            environment.dir.Write("aprom.bin", aprom), environment.dir.Write("df.bin", dataFlash),
            environment.dir.Write("ldrom.bin", ldrom), environment.dir.Write("spi.bin", spiFlash));
        // The page is built after the chip and the file rows are in place. The configuration words
        // come last, once SetCurrentChip has accepted the chip name.
        page = std::make_unique<CDialogWriterForQuadrixSonavel1>();
        ASSERT_TRUE(page->SetCurrentChip("K243T"));
        page->SetConfigWords(kSonavel1Config0, kDataFlashStart);
    }
    // Releases the page while the simulated environment still stands.
    void TearDown() override { page.reset(); }

    // The SPI flash 2 image the run should leave in the box.
    std::string ExpectedImage() const {
        // Starts from 0x80000 bytes of 0xFF, so whatever no area covers is expected to read as
        // erased. Each replace swaps in as many bytes as it takes out, which keeps the image size
        // and the later offsets right.
        std::string image(0x80000, '\xFF');
        image.replace(0, aprom.size(), aprom);
        image.replace(kDataFlashStart, dataFlash.size(), dataFlash);
        image.replace(0x40000, ldrom.size(), ldrom);
        // The information block is built here by hand, not taken from the page, so a mistake in
        // the page's own builder cannot hide. Word i lies at 0x60000 + i * 4: the APROM size is
        // word 2, at 0x60008, and 0x3000 is stored there as 00 30 00 00.
        const DWORD words[] = {kSonavel1ChipPID,
                               0,
                               static_cast<DWORD>(aprom.size()),
                               static_cast<DWORD>(dataFlash.size()),
                               static_cast<DWORD>(ldrom.size()),
                               8,
                               static_cast<DWORD>(spiFlash.size()),
                               0x1F,
                               kSonavel1Config0,
                               kDataFlashStart};
        for (size_t i = 0; i < std::size(words); ++i) {
            for (int b = 0; b < 4; ++b) {
                image[0x60000 + i * 4 + b] = static_cast<char>(words[i] >> (8 * b));
            }
        }
        return image;
    }

    // The sub-commands the M0 box received.
    std::vector<uint8_t> Received() const {
        std::vector<uint8_t> subs;
        // The log covers everything sent since the current simulation folder was set up, not just
        // the last run. A test that wants one run out of several must note the size beforehand and
        // skip that many entries.
        for (const auto& command : sim::CommandLog::Read(environment.SimFolder())) {
            if (command.box == "M0") {
                // The sub-command is the second byte of the command block. at() throws on a block
                // shorter than two bytes, so a malformed entry fails the test instead of being
                // read past its end.
                subs.push_back(command.block.at(1));
            }
        }
        return subs;
    }

    // Declared first, so it is built before the other members and destroyed after them.
    writertest::PageEnvironment environment;
    std::string aprom, dataFlash, ldrom, spiFlash;
    std::unique_ptr<CDialogWriterForQuadrixSonavel1> page;
};

} // namespace

TEST_F(Sonavel1Page, ConsoleEraseProgramVerifyLeavesBothFlashesProgrammed) {
    environment.UseConsole();
    // The flags are erase, program and verify, in that order. The result is 1 for success and 0
    // for failure.
    ASSERT_EQ(page->RunOperation(true, true, true), 1);
    // The whole list is compared, so an extra, missing or reordered line fails as well as a
    // changed text.
    EXPECT_EQ(
        environment.StatusLines(),
        (std::vector<std::string>{
            // The chip image is built whole before the box is reached.
            "Information: Process APROM Data Success!!!", "Information: Process DataFlash Data Success!!!",
            "Information: Process LDROM Data Success!!!", "Information: Process Information Block Success!!!",
            "Information: SPIFlash Programming...", "Information: SPIFlash Programming Success!!!",
            "Information: SPIFlash Verifying...", "Information: SPIFlash Verifying Success!!!",
            "Information: SPIFlash 2 Write", "Information: APROM Data Programming",
            "Information: LDROM Data Programming", "Information: Information Block Programming",
            "Information: SPIFlash 2 Programming Success!!!", "Information: SPIFlash 2 Verifying",
            "Information: APROM Data Verifying", "Information: LDROM Data Verifying",
            "Information: Information Block Verifying", "Information: SPIFlash 2 Verifying successfully.",
            "Information: All Process Success!!!"}));
    const auto lines = environment.ConsoleLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Progress:  100 % "), lines.end());

    const std::string flash1 = ReadAll(environment.SimFile("M0", "flash1.bin"));
    EXPECT_EQ(flash1.substr(0, spiFlash.size()), spiFlash);
    // The SPI flash 1 file covers 0x9100 bytes. Everything behind it must still be 0xFF, which
    // shows that the last, partly filled piece wrote no stray data.
    EXPECT_EQ(flash1.find_first_not_of('\xFF', spiFlash.size()), std::string::npos);
    const std::string flash2 = ReadAll(environment.SimFile("M0", "flash2.bin"));
    // Flash 2 is compared twice: with the image this test builds and with the one the page holds.
    // EXPECT_TRUE on the comparison keeps a mismatch from printing half a megabyte of binary.
    EXPECT_TRUE(flash2 == ExpectedImage());
    EXPECT_TRUE(flash2 == std::string(page->Image().begin(), page->Image().end()));
}

// A stop asked for before the run changes nothing: the box is not even opened. One that comes
// while SPI flash 1 is written ends the run when that step is done: SPI flash 2 is never written.
// Either way the run says why, fails, and claims no success.
TEST_F(Sonavel1Page, AStopEndsTheRunAtTheEndOfTheCommandInHand) {
    for (const bool before : {true, false}) {
        SCOPED_TRACE(before ? "stop before the run" : "stop during the first SPI flash 1 piece");
        int result = 0;
        if (before) {
            environment.UseConsole();
            platform::StopSource::Process().RequestFromSignal(SIGINT);
            result = page->RunOperation(true, true, true);
            // The stop request belongs to the process, not to the page. If it stayed set, the
            // second pass would be stopped before its run began.
            platform::StopSource::Process().Clear();
        } else {
            // The fault entry holds the box at its first 0x32 command, so the stop arrives at a
            // known point and not by timing. The separate folder gives this pass its own command
            // log, so the counts below do not include the other pass.
            environment.Simulate(writertest::M0Box() + "Fault1=32#1 hold\n" + writertest::M4Box(), "sim-hold");
            environment.UseConsole();
            result = environment.RunStoppedAtHold("M0", [&] { return page->RunOperation(true, true, true); });
        }
        EXPECT_EQ(result, 0);
        const auto subs = Received();
        // The file of 0x9100 bytes goes out in pieces of 0x4000: two full ones and one of 0x1100.
        // A full run would send 0x32 three times, so a count of 1 shows that the held command
        // finished and the next was not sent.
        EXPECT_EQ(std::count(subs.begin(), subs.end(), 0x32), before ? 0 : 1) << "SPI flash 1 has three pieces";
        EXPECT_EQ(std::count(subs.begin(), subs.end(), 0x43), 0);
        if (before) {
            EXPECT_TRUE(subs.empty()) << "the box was reached";
        }
        const auto lines = environment.StatusLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "Error: Exist external interrupt");
        EXPECT_EQ(std::find(lines.begin(), lines.end(), "Information: All Process Success!!!"), lines.end());
        // The colour is read from the page state directly, so this also holds for a console run
        // with no window.
        EXPECT_EQ(page->Frame().Page().dwStatusColor, sGangPage::kRed);
    }
}

TEST_F(Sonavel1Page, VerifyOnlyOnAProgrammedBoxWritesNothing) {
    // This run puts the data into the box. Its commands stay in the log, so their number is taken
    // next as the starting point of the verify run.
    ASSERT_EQ(page->RunOperation(false, true, false), 1);
    const size_t before = Received().size();
    environment.UseConsole();
    ASSERT_EQ(page->RunOperation(false, false, true), 1);
    const auto after = Received();
    const std::vector<uint8_t> verifyRun(after.begin() + static_cast<ptrdiff_t>(before), after.end());
    EXPECT_EQ(std::count(verifyRun.begin(), verifyRun.end(), 0x32), 0);
    EXPECT_EQ(std::count(verifyRun.begin(), verifyRun.end(), 0x43), 0);
    // The two zero counts would also hold for a run that sent nothing at all. Requiring at least
    // one 0x42 rules that out.
    EXPECT_GT(std::count(verifyRun.begin(), verifyRun.end(), 0x42), 0);
    const auto lines = environment.StatusLines();
    EXPECT_EQ(lines.back(), "Information: All Process Success!!!");
    // Writes that were not sent claim no success, nor that they program anything; a step that
    // ends with no text prints no line.
    for (const char* claim :
         {"Information: SPIFlash Programming Success!!!", "Information: SPIFlash 2 Programming Success!!!"}) {
        EXPECT_EQ(std::find(lines.begin(), lines.end(), claim), lines.end()) << claim;
    }
    for (const std::string& line : environment.ConsoleLines()) {
        EXPECT_EQ(line.find("Programming"), std::string::npos) << line;
        // Looks for a character other than a space after the first colon. For a line without a
        // colon, find gives npos, and adding 1 wraps to 0, so the whole line is searched.
        EXPECT_NE(line.find_first_not_of(' ', line.find(':') + 1), std::string::npos) << "a line without a text";
    }
}

// One changed byte fails the verify wherever it lies: in either half of a 16 KiB piece (the box's
// transfer unit) and at the last byte of each flash's image.
TEST_F(Sonavel1Page, AFlippedBitFailsTheVerify) {
    ASSERT_EQ(page->RunOperation(false, true, false), 1);
    struct Case {
        const char* file;
        size_t offset;
        const char* error;
    };
    // The first two offsets lie in the two halves of the piece 0x40000 to 0x43FFF, so both give
    // the same address in the error. For flash 1, 0x5000 and 0x7FF0 are the two halves of the
    // piece at 0x4000, and 0x90FF is the last byte of the 0x9100 byte file.
    const Case cases[] = {
        {"flash2.bin", 0x40010,
         "Error: SPIFlash 2 verify unsuccessfully.Address:0x00040000, Size:0x00004000"},
        {"flash2.bin", 0x43FF0,
         "Error: SPIFlash 2 verify unsuccessfully.Address:0x00040000, Size:0x00004000"},
        {"flash2.bin", CQuadrixK2XXCmd::kSPIFlash2Size - 1,
         "Error: SPIFlash 2 verify unsuccessfully.Address:0x0007C000, Size:0x00004000"},
        {"flash1.bin", 0x5000, "Error: SPIFlash Verifying Fail!!!"},
        {"flash1.bin", 0x7FF0, "Error: SPIFlash Verifying Fail!!!"},
        {"flash1.bin", 0x90FF, "Error: SPIFlash Verifying Fail!!!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.offset));
        const std::string path = environment.SimFile("M0", c.file);
        const std::string programmed = ReadAll(path);
        std::string flash = programmed;
        // XOR with a nonzero mask changes the byte whatever it held, so the case does not depend
        // on the pattern at that offset.
        flash[c.offset] = static_cast<char>(flash[c.offset] ^ 0x04);
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the run reads the file.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << flash;
        environment.UseConsole();
        EXPECT_EQ(page->RunOperation(false, false, true), 0) << c.file;
        EXPECT_EQ(environment.StatusLines().back(), c.error);
        EXPECT_EQ(page->Frame().Page().dwStatusColor, sGangPage::kRed);
        // Puts the good content back. Otherwise a flip from an earlier case could stop a later
        // verify first and give the wrong error.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << programmed;
    }
}

TEST_F(Sonavel1Page, AMissingFileOrBoxEndsTheRunWithItsText) {
    environment.UseConsole();
    // This file is never created, while its row stays switched on.
    g_GlobalSetting.FlashFile = environment.dir / "none.bin";
    EXPECT_EQ(page->RunOperation(false, true, true), 0);
    EXPECT_EQ(environment.StatusLines().back(), "Error: APROM File is not exist!!!");
    // Nothing reached SPI flash 2.
    const auto received = Received();
    EXPECT_EQ(std::count(received.begin(), received.end(), 0x43), 0);

    // The files are judged before the box is looked for: with them right, no box is the error.
    g_GlobalSetting.UseFlashFile = 0;
    g_GlobalSetting.UseDataFlashFile = 0;
    environment.Simulate(writertest::M4Box(), "sim-m4");
    environment.UseConsole();
    EXPECT_EQ(page->RunOperation(false, true, true), 0);
    const auto lines = environment.StatusLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Error: Open Device Fail!!!");
    // rfind with position 0 matches only at the start of the line, so this counts real error lines
    // and not texts that mention an error. One failure must give one error, not a second one from
    // a later step.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.rfind("Error: ", 0) == 0; }),
              1);
    // The console prints the fuller text for this failure, while the status line checked above
    // keeps the short one.
    EXPECT_EQ(environment.ConsoleLines().back(), "Error: " + platform::NoBoxFoundText());
}

TEST_F(Sonavel1Page, OffRowsAreNeitherLoadedNorFlagged) {
    // An empty path switches a row off, so just the APROM row remains.
    writertest::SetFileRows(g_GlobalSetting.FlashFile, "", "", "");
    ASSERT_EQ(page->RunOperation(false, true, true), 1);
    const auto image = page->Image();
    // These are words 2, 3, 4, 6 and 7 of the block. The sizes of the three rows that are off must
    // be 0, and word 7 drops from the 0x1F of a full run to 0x09.
    EXPECT_EQ(WordAt(image, 0x60008), aprom.size());
    EXPECT_EQ(WordAt(image, 0x6000C), 0u);
    EXPECT_EQ(WordAt(image, 0x60010), 0u);
    EXPECT_EQ(WordAt(image, 0x60018), 0u);
    EXPECT_EQ(WordAt(image, 0x6001C), 0x09u);
    EXPECT_TRUE(
        std::all_of(image.begin() + 0x40000, image.begin() + 0x60000, [](BYTE b) { return b == 0xFF; }));
    // Without SPI flash 1 selected nothing is sent to it.
    const auto received = Received();
    EXPECT_EQ(std::count(received.begin(), received.end(), 0x32), 0);
}

TEST_F(Sonavel1Page, ConfigurationWordsFollowTheSeries) {
    struct Case {
        DWORD series;
        DWORD word0, word1;
    };
    // Each configuration source gets a value of its own, so the word found in the image tells
    // which source was read.
    g_K248B392Config.CONFIG = 0x11111111;
    g_K248Config.CONFIG = 0x22222222;
    g_K242Config.FillFromConfigWords(0x33333333, 0x4400);
    // The two 0x2 series share their leading digit but read different sources, and neither has a
    // second word, which stays 0xFFFFFFFF. The 0x4 and 0x5 series share the words set in SetUp.
    // The 0x8 series has no source here, so both words stay erased.
    const Case cases[] = {
        {0x200001, 0x11111111, 0xFFFFFFFF},    {0x200002, 0x22222222, 0xFFFFFFFF},
        {0x400001, kSonavel1Config0, kDataFlashStart}, {0x500001, kSonavel1Config0, kDataFlashStart},
        {0x600001, 0x33333333, 0x4400},        {0x800001, 0xFFFFFFFF, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        g_GlobalSetting.CurrentChip.SeriesEnum = c.series;
        // A new page per case starts with a new image, so a word left from the previous series
        // cannot pass for the right one. It still finds the words SetUp gave to the other page, so
        // they are not kept in the page object.
        CDialogWriterForQuadrixSonavel1 fresh;
        std::string text;
        ASSERT_TRUE(fresh.BuildInformationBlock(text));
        EXPECT_EQ(text, "Process Information Block Success!!!");
        EXPECT_EQ(WordAt(fresh.Image(), 0x60020), c.word0) << std::hex << c.series;
        EXPECT_EQ(WordAt(fresh.Image(), 0x60024), c.word1) << std::hex << c.series;
    }
    g_GlobalSetting.CurrentChip.SeriesEnum = 0x600001;
    // The same page answers differently after the series changes, so the address is worked out at
    // each call. A series without a DataFlash address gives 0.
    EXPECT_EQ(page->DataFlashStartAddress(), 0x4400u);
    g_GlobalSetting.CurrentChip.SeriesEnum = 0x200001;
    EXPECT_EQ(page->DataFlashStartAddress(), 0u);
}

TEST_F(Sonavel1Page, DataFlashMustLieAboveTheAPROMAndInsideTheChip) {
    struct Case {
        const char* name;
        bool apromRow;
        DWORD start;
        size_t length;
        bool ok;
        const char* text;
    };
    // The APROM fills 0 to 0x2FFF, so a start of 0x3000 just fits and 0x2FFF hits its last byte.
    // At the top, 0xC000 + 0x4000 is exactly 0x10000 and one more byte is too many. Near
    // 0xFFFFFFFF, 0xFFFFF000 + 0x2000 would come out as 0x1000 in 32 bits and seem to fit.
    const Case cases[] = {
        {"fits", true, kDataFlashStart, 0x800, true, "Process DataFlash Data Success!!!"},
        {"ends at the chip's end", true, kDataFlashStart, 0x4000, true, "Process DataFlash Data Success!!!"},
        {"one byte past", true, kDataFlashStart, 0x4001, false, "DataFlash is too big!!!"},
        {"starts right after the APROM", true, 0x3000, 0x10, true, "Process DataFlash Data Success!!!"},
        {"inside the APROM", true, 0x2FFF, 0x10, false,
         "DataFlash Start Address is overlapping with APROM Data!!!"},
        {"no APROM row", false, kDataFlashStart, 0x10, false,
         "DataFlash Start Address is overlapping with APROM Data!!!"},
        {"start past the chip", true, 0x10001, 0x10, false, "DataFlash is too big!!!"},
        // start + length wraps past 0xFFFFFFFF in 32 bits.
        {"start near the top", true, 0xFFFFF000, 0x2000, false, "DataFlash is too big!!!"},
        // The row ticked with no file: what is missing is said, whatever the start address.
        {"no file chosen", true, kDataFlashStart, 0, false, CDialogWriterForQuadrixSonavel1::kNoDataFlashFile},
        {"no file chosen, no APROM row", false, kDataFlashStart, 0, false,
         CDialogWriterForQuadrixSonavel1::kNoDataFlashFile},
        {"no file chosen, start inside the APROM", true, 0x10, 0, false,
         CDialogWriterForQuadrixSonavel1::kNoDataFlashFile},
    };
    for (const Case& c : cases) {
        g_GlobalSetting.UseFlashFile = c.apromRow;
        // The current series reads its DataFlash start from this field, so each case can move it
        // without rebuilding the page.
        g_K243Config.DataFlashAddress = c.start;
        g_GlobalSetting.DataFlashFile =
            c.length == 0 ? std::string() : environment.dir.Write("df_case.bin", Pattern(c.length, 7));
        std::string text;
        // Loaded first, as in a run, because the DataFlash check compares its start with the APROM
        // data. It returns true with the row off as well.
        ASSERT_TRUE(page->LoadAPROM(text));
        text.clear();
        EXPECT_EQ(page->LoadDataFlash(text), c.ok) << c.name;
        EXPECT_EQ(text, c.text) << c.name;
        if (c.length == 0) {
            // A run refuses it with the same text before the box is touched.
            environment.UseConsole();
            EXPECT_EQ(page->RunOperation(false, true, true), 0) << c.name;
            EXPECT_EQ(environment.StatusLines().back(), std::string("Error: ") + c.text) << c.name;
        }
        // The image is compared only for accepted cases. A refused start such as 0xFFFFF000 lies
        // outside the image and would put the iterators out of range.
        if (c.ok) {
            const std::string expected = Pattern(c.length, 7);
            EXPECT_TRUE(std::equal(page->Image().begin() + c.start,
                                   page->Image().begin() + c.start + c.length, Bytes(expected).begin()))
                << c.name;
        }
    }
}

TEST_F(Sonavel1Page, EachFileIsBoundedByTheChipAndByItsAreaOfTheImage) {
    struct Case {
        const char* name;
        DWORD apRomSize, ldRomSize;
        size_t apromLength, ldromLength;
        const char* apromText;
        const char* ldromText;
    };
    // The limit is the smaller of the chip size and the image area. The areas hold 0x40000 bytes
    // of APROM and 0x20000 of LDROM, so with a chip size of 0x80000 the area decides, and with
    // 0x10000 and 0x1000 the chip does.
    const Case cases[] = {
        {"exactly the chip", 0x10000, 0x1000, 0x10000, 0x1000, "Process APROM Data Success!!!",
         "Process LDROM Data Success!!!"},
        {"one byte over the chip", 0x10000, 0x1000, 0x10001, 0x1001, "APROM File Size is too big!!!",
         "LDROM File Size is too big!!!"},
        // A chip item larger than the image's areas never writes past them.
        {"exactly the areas", 0x80000, 0x80000, 0x40000, 0x20000, "Process APROM Data Success!!!",
         "Process LDROM Data Success!!!"},
        {"over the areas", 0x80000, 0x80000, 0x40001, 0x20001, "APROM File Size is too big!!!",
         "LDROM File Size is too big!!!"},
    };
    for (const Case& c : cases) {
        g_GlobalSetting.CurrentChip.ApRomSize = c.apRomSize;
        g_GlobalSetting.CurrentChip.LdRomSize = c.ldRomSize;
        g_GlobalSetting.FlashFile = environment.dir.Write("a_case.bin", Pattern(c.apromLength, 8));
        g_GlobalSetting.LDROMFile = environment.dir.Write("l_case.bin", Pattern(c.ldromLength, 9));
        std::string text;
        page->LoadAPROM(text);
        EXPECT_EQ(text, c.apromText) << c.name;
        text.clear();
        page->LoadLDROM(text);
        EXPECT_EQ(text, c.ldromText) << c.name;
    }
    // The LDROM area ends at 0x60000, where the information block begins. This test never builds
    // that block, so any byte there other than 0xFF would come from a load that ran over.
    EXPECT_TRUE(
        std::all_of(page->Image().begin() + 0x60000, page->Image().end(), [](BYTE b) { return b == 0xFF; }));
}

TEST_F(Sonavel1Page, UploadReadsTheChosenFlashIntoTheFile) {
    ASSERT_EQ(page->RunOperation(false, true, false), 1);
    environment.UseConsole();
    page->m_bUploadSPIFlash1 = false;
    // Both fields are read as hexadecimal without a prefix: 0x1000 bytes from 0x40000, the start
    // of the LDROM area. The file has 0x900 bytes, so the last 0x700 bytes read back as 0xFF.
    page->m_UploadSizeEdit.SetText("1000");
    page->m_UploadStartEdit.SetText("40000");
    // A name without an extension gets .bin added. OnUpload only leaves a command in the frame. No
    // worker runs in this test, so the test takes the command and runs it itself.
    page->OnUpload(environment.dir / "up");
    ASSERT_EQ(page->Frame().GetCommand(), CWriterPageFrame::kCommandUpload);
    page->RunCommand(page->Frame().TakeCommand());
    EXPECT_EQ(ReadAll(environment.dir / "up.bin"), ldrom + std::string(0x1000 - ldrom.size(), '\xFF'));
    EXPECT_EQ(environment.StatusLines().back(), "Information: Store File to up.bin Success!!!");

    page->m_bUploadSPIFlash1 = true;
    page->m_UploadSizeEdit.SetText("100");
    page->m_UploadStartEdit.SetText("0");
    // The extension is matched without regard to case, so this name is kept as it is and does not
    // become one.BIN.bin.
    page->OnUpload(environment.dir / "one.BIN");
    page->RunCommand(page->Frame().TakeCommand());
    EXPECT_EQ(ReadAll(environment.dir / "one.BIN"), spiFlash.substr(0, 0x100));
}

namespace {

// Handles the page's messages on this thread until the condition holds or 20 s pass.
bool PumpUntil(const std::function<bool()>& condition) {
    // The steady clock keeps the limit right even if the system time is changed during the wait.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        platform::PumpThreadMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // One more pass after the condition holds, so messages posted together with the awaited change
    // are handled before the caller checks anything else.
    platform::PumpThreadMessages();
    return true;
}

} // namespace

TEST_F(Sonavel1Page, WindowRunChecksTheBoxUpdatesItsFirmwareAndDownloadsFromStart) {
    // A newer box firmware shipped beside the program, and one of another box kind.
    std::string firmware =
        Pattern(0x2000, 5) + std::string("\x02\x01\x00\x09", 4) + std::string("\x59\x16\x88\xA6\xE9\x77", 6);
    // The string pieces of the firmware carry explicit lengths because the version contains a zero
    // byte, which would end a plain literal early. The trailer must be cut off: the box is later
    // expected to hold the firmware without it.
    environment.dir.Write("exe/K243_Gang.bin", firmware + "trailer");
    // Its version is higher than the right one's, so choosing by version alone would offer the
    // wrong file. The question checked below must name 02.01.00.09.
    environment.dir.Write("exe/K210_Gang.bin", Pattern(0x100, 6) + std::string("\x09\x09\x09\x09", 4) +
                                                   std::string("\x59\x16\x88\xA6\xE9\x77", 6));
    // The answers are used in order: yes to the firmware offer, then OK to the question raised by
    // the first Start.
    platform::ScriptedPrompt prompt({IDYES, IDOK});
    platform::ScopedPrompt scoped(prompt);
    platform::MessageRecorder parent;
    page->Frame().SetParent(&parent);
    std::vector<std::string> statusLines;
    page->Frame().SetListener([&](WPARAM code) {
        if (code == CWriterPageFrame::kCodeStatus) {
            statusLines.push_back(page->Frame().Shown().StatusLine);
        }
    });
    // A reference, not a copy, so the conditions below see the current state each time they are
    // evaluated.
    const auto& shown = page->Frame().Shown();
    page->InitializeDialog();
    ASSERT_TRUE(page->Frame().IsWorkerRunning());

    page->Frame().SetCommand(CWriterPageFrame::kCommandCheck);
    ASSERT_TRUE(PumpUntil([&] { return shown.Status == "Firmware Update Process Success."; }))
        << shown.StatusLine;
    ASSERT_EQ(prompt.Questions().size(), 1u);
    EXPECT_EQ(prompt.Questions()[0].text,
              "Current F/W Version is 02.01.00.03\nHave F/W Version is 02.01.00.09\n"
              "Do you want to update F/W now ?\n");
    EXPECT_EQ(ReadAll(environment.SimFile("M0", "firmware.bin")), firmware);
    // The line still shows the version found by the check. The update does not refresh it; the
    // next check does.
    EXPECT_EQ(shown.FirmwareLine, "Firmware Version: 02.01.00.03");
    // The success text can appear before the check has fully ended. Start is pressed only after
    // the controls are back and no check is running.
    EXPECT_TRUE(PumpUntil([&] { return shown.ControlsEnabled && !page->Frame().IsCheckRunning(); }));

    // The reset dropped the box: Start checks it again first, which now finds the new version.
    page->OnStart();
    // The second question is counted right after OnStart, before any pumping, so it is asked
    // inside that call.
    EXPECT_EQ(prompt.Questions().size(), 2u);
    ASSERT_TRUE(PumpUntil(
        [&] { return shown.FirmwareLine == "Firmware Version: 02.01.00.09" && shown.ControlsEnabled; }));
    EXPECT_EQ(shown.Status, "Connect");
    // The first Start was used up by the new check. This second one finds the box connected and
    // runs the download.
    page->OnStart();
    ASSERT_TRUE(PumpUntil([&] { return shown.Status == "All Process Success!!!" && shown.ControlsEnabled; }))
        << shown.StatusLine;
    EXPECT_EQ(shown.StatusColor, sGangPage::kGreen);
    EXPECT_EQ(shown.ProgressPos, 100);
    EXPECT_TRUE(ReadAll(environment.SimFile("M0", "flash2.bin")) == ExpectedImage());
    // While data moved the line carried the percentage.
    EXPECT_NE(std::find_if(statusLines.begin(), statusLines.end(),
                           [](const std::string& line) {
                               return line.find("...") != std::string::npos &&
                                      line.find(" %") != std::string::npos;
                           }),
              statusLines.end());
    // The main dialog heard of every disable and enable.
    const auto toParent = parent.MessagesWithId(CWriterPageFrame::kParentControlsMessage);
    // Three rounds have run: the check with its update, the second check and the download. Each
    // sends at least one disable (0) and one enable (1), which gives six, starting with a disable
    // and ending with an enable.
    ASSERT_GE(toParent.size(), 6u);
    EXPECT_EQ(toParent.front().wParam, 0u);
    EXPECT_EQ(toParent.back().wParam, 1u);
    // Ends the worker while the recorder and the list of status lines, both used through the
    // frame, still exist.
    page->StopAll();
    EXPECT_FALSE(page->Frame().IsWorkerRunning());
}

TEST_F(Sonavel1Page, ABoxOfTheOtherKindIsNamed) {
    environment.Simulate(writertest::M4Box(), "sim-m4");
    platform::ScriptedPrompt prompt({IDYES});
    platform::ScopedPrompt scoped(prompt);
    // The check runs directly on this thread, with no worker started. The messages are then pumped
    // before the shown state is read.
    page->RunCommand(CWriterPageFrame::kCommandCheck);
    platform::PumpThreadMessages();
    EXPECT_EQ(page->Frame().Shown().Status, "Current chip is not match with this board.");
    EXPECT_FALSE(page->Frame().Page().bConnected);
    // The scripted yes must stay unused: a box of the wrong kind gets no firmware offer.
    EXPECT_TRUE(prompt.Questions().empty());
}
