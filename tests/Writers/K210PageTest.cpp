// The K210 gang page against the simulated K210 box: the preparation from plain, merged and package
// objects and an SPI-flash file, the SPI flash 2 image with its information block, the download in
// its option combinations, its refusals and failures, the captures, the upload and the firmware
// update.
#include "Writers/CDialogWriterForQuadrixK210.h"

#include "WriterPageTestSupport.h"

#include "Common/ObjFile/C_CodeFileHeader.h"
#include "Common/ObjFile/C_MCPFile.h"
#include "Common/Strings/StringFormat.h"
#include "Platform/HelperProcess.h"
#include "Platform/MessageTarget.h"
#include "Platform/Prompt.h"
#include "Platform/Sleep.h"
#include "Platform/StopSource.h"
#include "Sim/CommandLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

using testsupport::ReadAll;
using writertest::Pattern;

namespace {

constexpr DWORD kK210ChipPID = 0x0021E05F;
constexpr DWORD kSPIFlashID = 0x00EF4016;
constexpr DWORD kIceID = 0x21;
constexpr DWORD kApRomSize = 0x8000;
constexpr DWORD kLdRomSize = 0x1000;
// Where the information block starts in the SPI flash 2 image: after the 2 MiB APROM area. The
// LDROM area follows at 0x201000 and runs to the image's end at 0x220000.
constexpr size_t kInfo = 0x200000;

// Describes the simulated box. `extra` is added as further lines of the same section, which is how
// tests put in a fault such as "Fault1=41 fail".
std::string K210Box(const std::string& extra = "") {
    return "[K210]\nKind=gangbox\nProfile=K210\nVendor=Veltrane\nProduct=K210 Gang "
           "Writer\nFirmware=01.02.03.04\n"
           "Flash1Id=EF 40\nFlash1Size=1M\nFlash2Id=EF 40\nFlash2Size=4M\nMaxTransfer=64K\n" +
           extra;
}

// Reads a word low byte first. The casts to uint8_t keep a char of 0x80 or more from being
// sign-extended over the higher bytes. The caller sees to it that four bytes are there.
uint32_t WordAt(const std::string& bytes, size_t offset) {
    return uint32_t(uint8_t(bytes[offset])) | uint32_t(uint8_t(bytes[offset + 1])) << 8 |
           uint32_t(uint8_t(bytes[offset + 2])) << 16 | uint32_t(uint8_t(bytes[offset + 3])) << 24;
}

std::string Text(const std::vector<BYTE>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Uses the program's own checksum, so expected images follow it; ChipInfoRecordsTest pins its
// values separately.
DWORD Checksum(const std::string& bytes) {
    return sPrepareData::Checksum({reinterpret_cast<const BYTE*>(bytes.data()), bytes.size()});
}

// An object file of the 30-byte-configuration format whose body names `chip`, with the
// configuration block `config` and an optional header tail ("SS:<n>").
std::string WriteObject(const testsupport::TempDir& dir, const std::string& name, const std::string& code,
                        std::string config, const char* chip = "K210T", const char* tail = nullptr) {
    C_CodeFileHeader header;
    header.format = 0x1100;
    header.variant = 0x3000;
    header.chipID = 0x05880000;
    std::memset(header.bodyName, ' ', sizeof header.bodyName);
    std::memcpy(header.bodyName, chip, std::strlen(chip));
    if (tail != nullptr) {
        std::memset(header.tail, ' ', sizeof header.tail);
        std::memcpy(header.tail, tail, std::strlen(tail));
    }
    // The format takes the last 30 bytes of the code for the configuration block, so a shorter
    // `config` is filled up with zeros to exactly that length. Left short, it would pull APROM
    // bytes into the block.
    config.resize(30, '\0');
    const std::string written = code + config;
    const std::string path = dir / name;
    EXPECT_TRUE(
        header.WriteFile(path.c_str(), written.data(), static_cast<DWORD>(written.size()), nullptr, nullptr));
    return path;
}

// A "MergeInfoV1" code area holding the parts in order.
std::string Merged(const std::vector<std::string>& parts) {
    // The explicit length of 12 makes the zero after the eleven letters part of the tag; without
    // it the string would end before the zero and all offsets would be one byte off.
    std::string area("MergeInfoV1\0", 12);
    const auto put32 = [&area](uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            area += static_cast<char>(v >> (8 * i));
        }
    };
    put32(static_cast<uint32_t>(parts.size()));
    // The tag and the count take 16 bytes and every part adds an offset and a length of 4 bytes
    // each. With three parts the first starts at 16 + 24 = 40, and after a part of 10 bytes the
    // second starts at 50.
    uint32_t offset = 16 + 8 * static_cast<uint32_t>(parts.size());
    for (const auto& part : parts) {
        put32(offset);
        put32(static_cast<uint32_t>(part.size()));
        offset += static_cast<uint32_t>(part.size());
    }
    for (const auto& part : parts) {
        area += part;
    }
    return area;
}

// The checksum word of an object file: the 16-bit sum of all its bytes but the last two.
WORD FileChecksum(const std::string& path) {
    const std::string bytes = ReadAll(path);
    WORD sum = 0;
    // Writing the bound as i + 2 < size leaves the stored word out and also ends at once for a
    // file shorter than two bytes, where size - 2 would wrap round.
    for (size_t i = 0; i + 2 < bytes.size(); ++i) {
        sum = static_cast<WORD>(sum + uint8_t(bytes[i]));
    }
    return sum;
}

class K210Page : public ::testing::Test {
protected:
    void SetUp() override {
        // The settings are process-wide; these two are kept here and put back in TearDown.
        m_savedProgramOption = g_GlobalSetting.ProgramOption;
        m_savedUIStyle = g_GlobalSetting.UIStyle;
        environment.Simulate(K210Box());
        // The box and the driver library have to be in place before the page is made at the end of
        // SetUp, since the page's constructor looks for the library and puts up a message when it
        // is missing.
        environment.InstallLibrary(FLASHPRESS_HALCYD_STANDIN, "Halcyd.so");
        g_GlobalSetting.Mode = 2;
        // The KVD UI of writer mode 2, which takes the K210T's series.
        g_GlobalSetting.UIStyle = 2;
        g_GlobalSetting.ProgramOption = 0;
        g_GlobalSetting.Erase = 1;
        sChipInfo chip;
        chip.ChipName = "K210T";
        chip.SeriesEnum = 0x90000E;
        chip.ChipPID = kK210ChipPID;
        chip.SPIFlashID = kSPIFlashID;
        chip.ApRomSize = kApRomSize;
        chip.LdRomSize = kLdRomSize;
        chip.ICE_ID = kIceID;
        // The second item's name does not occur in the default object's body name, so that object
        // can match only the K210T item.
        sChipInfo other = chip;
        other.ChipName = "K213A";
        other.SeriesEnum = 0x900001;
        g_ChipInfoList = {chip, other};
        g_GlobalSetting.CurrentChip = chip;
        // 0x5003 is no multiple of a word, so the end of the APROM data falls inside one.
        aprom = Pattern(0x5003, 1);
        // The first byte, 0x7E, has bit 7 clear, which allows boot-loader-only programming; the
        // four bytes together are the configuration word that reaches the image.
        config = std::string("\x7E\xFF\xFF\xFF\x11\x22\x33\x44", 8);
        // 0x9100 bytes need three 16 KiB transfers: two full ones and a last one of 0x1100 bytes.
        spiFlash = Pattern(0x9100, 2);
        writertest::SetFileRows(WriteObject(environment.dir, "code.obj", aprom, config), "", "",
                                environment.dir.Write("spi.bin", spiFlash));
        page = std::make_unique<CDialogWriterForQuadrixK210>();
    }
    void TearDown() override {
        // The page goes first, while the settings it was made with and the environment are still
        // there.
        page.reset();
        g_GlobalSetting.ProgramOption = m_savedProgramOption;
        g_GlobalSetting.UIStyle = m_savedUIStyle;
    }

    // Start's preparation and the run, on this thread.
    int Run() {
        // Gives -1 when Prepare refuses, as opposed to 0 for a run that started and failed and 1
        // for one that succeeded, so a test can tell where a run ended.
        CDialogWriterForQuadrixK210::sPrepared prepared;
        if (!page->Prepare(prepared)) {
            return -1;
        }
        return page->DoDownloadProcess(prepared);
    }
    void SetOptions(BYTE erase, BYTE download, BYTE verify) {
        g_GlobalSetting.Erase = erase;
        g_GlobalSetting.Download = download;
        g_GlobalSetting.Verify = verify;
    }

    // The configuration buffer of a chip without WriteCfgBySize: the object's word, 0xFFFFFFFF and
    // the object's checksum word.
    std::string WordConfig(const std::string& object) const {
        // Twelve bytes: 7E FF FF FF from the object, four of FF, then the sum's low byte, its high
        // byte and two zeros. The sum is taken from the file itself, so it follows whichever
        // object is passed.
        std::string bytes = config.substr(0, 4) + std::string(4, '\xFF') + std::string(4, '\0');
        const WORD sum = FileChecksum(object);
        bytes[8] = static_cast<char>(sum);
        bytes[9] = static_cast<char>(sum >> 8);
        return bytes;
    }

    // The image the plain object and the SPI-flash file give.
    std::string ExpectedImage() const {
        // The image starts as erased flash, so bytes that nothing fills are expected to stay 0xFF.
        std::string image(0x220000, '\xFF');
        image.replace(0, aprom.size(), aprom);
        // The object is read from the current setting at the time of the call, so this image
        // belongs to whatever FlashFile names then.
        const std::string cfg = WordConfig(g_GlobalSetting.FlashFile);
        // Word i goes to kInfo + 4 * i: the APROM length to 0x08, the configuration length to
        // 0x0C, the first configuration word to 0x24, the LDROM length (0 here) to 0x2C. The
        // further configuration words do not follow the first but start at 0x34.
        const DWORD words[] = {kK210ChipPID,
                               kSPIFlashID,
                               static_cast<DWORD>(aprom.size()),
                               static_cast<DWORD>(cfg.size()),
                               static_cast<DWORD>(spiFlash.size()),
                               0x07,
                               Checksum(aprom),
                               Checksum(cfg),
                               Checksum(spiFlash),
                               WordAt(cfg, 0),
                               kIceID,
                               0,
                               0,
                               WordAt(cfg, 4),
                               WordAt(cfg, 8)};
        for (size_t i = 0; i < std::size(words); ++i) {
            // Words are stored low byte first, the order WordAt reads them back in.
            for (int b = 0; b < 4; ++b) {
                image[kInfo + i * 4 + b] = static_cast<char>(words[i] >> (8 * b));
            }
        }
        const char tail[] =
            "\xA0\x10\xFF\xFF\xA9\x01\x8D\xAF\x0F\xA9\x01\x8D\x96\x0F\x80\xF9\xFF\x00\x00\xFF";
        // The length is passed because the bytes contain zeros, at which a plain C string would
        // end.
        image.replace(kInfo + 0x80, 20, tail, 20);
        return image;
    }

    // The sub-commands the box received since `from`.
    std::vector<uint8_t> Received(size_t from = 0) const {
        // The sub-command is the second byte of a logged block. As the tests use them, 0x27 and
        // 0x41 erase SPI flash 1 and 2, 0x32 and 0x43 write them, 0x30 and 0x42 read them; 0x36,
        // 0x37 and 0x38 write, read back and reset the firmware. `from` is a Logged() value taken
        // earlier, which limits the list to one run.
        std::vector<uint8_t> subs;
        const auto log = sim::CommandLog::Read(environment.SimFolder());
        for (size_t i = from; i < log.size(); ++i) {
            subs.push_back(log[i].block.at(1));
        }
        return subs;
    }
    size_t Logged() const { return sim::CommandLog::Read(environment.SimFolder()).size(); }
    static size_t Count(const std::vector<uint8_t>& subs, uint8_t sub) {
        return static_cast<size_t>(std::count(subs.begin(), subs.end(), sub));
    }
    const sGangPage& Record() { return page->Frame().Page(); }

    // Declared before the page, so it is also destroyed after it.
    writertest::PageEnvironment environment;
    std::string aprom, config, spiFlash;
    std::unique_ptr<CDialogWriterForQuadrixK210> page;

private:
    int32_t m_savedProgramOption = 0;
    int32_t m_savedUIStyle = 0;
};

} // namespace

TEST_F(K210Page, EraseDownloadVerifyLeavesBothFlashesProgrammed) {
    environment.UseConsole();
    ASSERT_EQ(Run(), 1);
    const auto lines = environment.StatusLines();
    // The first eight lines are compared as a sequence, which pins the image being built before
    // the first erase; the lines in the loop below are only looked for, whatever their place.
    const std::vector<std::string> head(lines.begin(), lines.begin() + 8);
    EXPECT_EQ(
        head,
        (std::vector<std::string>{
            // The chip image is built whole before the erase.
            "Information: Check object file is compatible with current UI.",
            "Information: Process SPI-Flash2 Success!!!", "Information: Erase SPI Flash 1",
            "Information: Erase SPI Flash 2", "Information: Erase All SPI Flash OK",
            "Information: Load SPIFlash content from file...", "Information: SPIFlash 1 Writing...",
            "Information: SPIFlash 1 Writing Success!!!"}));
    for (const char* expected :
         {"Information: SPIFlash 1 Verifying...", "Information: SPIFlash 1 Verifying Success!!!",
          "Information: SPIFlash 2 Writing...", "Information: Flash Data Writing",
          "Information: Information Block Writing", "Information: SPIFlash 2 Writing Success!!!",
          "Information: SPIFlash 2 verifying", "Information: Information block verifying",
          "Information: SPIFlash 2 verifying successfully."}) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
    }
    EXPECT_EQ(lines.back(), "Information: All Process Success!!!");
    EXPECT_EQ(Record().dwStatusColor, sGangPage::kGreen);

    const std::string flash1 = ReadAll(environment.SimFile("K210", "flash1.bin"));
    EXPECT_EQ(flash1.substr(0, spiFlash.size()), spiFlash);
    // Past the file's 0x9100 bytes nothing but erased flash may follow, so the shorter last
    // transfer must not leave other bytes behind its end.
    EXPECT_EQ(flash1.find_first_not_of('\xFF', spiFlash.size()), std::string::npos);
    const std::string flash2 = ReadAll(environment.SimFile("K210", "flash2.bin"));
    const std::string expected = ExpectedImage();
    // Comparing inside EXPECT_TRUE keeps a failure from printing two texts of more than 2 MiB.
    EXPECT_TRUE(flash2.substr(0, expected.size()) == expected);
    // The information block field by field.
    EXPECT_EQ(WordAt(flash2, kInfo + 0x08), aprom.size());
    EXPECT_EQ(WordAt(flash2, kInfo + 0x14), 0x07u);
    // The configuration bytes 7E FF FF FF, read low byte first.
    EXPECT_EQ(WordAt(flash2, kInfo + 0x24), 0xFFFFFF7Eu);
    EXPECT_EQ(WordAt(flash2, kInfo + 0x28), kIceID);

    // A second run without Erase over the programmed box still verifies: nothing is erased.
    const size_t before = Logged();
    // Programming the same bytes again changes nothing in the flash, so the verify can pass
    // without an erase.
    SetOptions(0, 1, 1);
    ASSERT_EQ(Run(), 1);
    const auto second = Received(before);
    EXPECT_EQ(Count(second, 0x27) + Count(second, 0x41), 0u);
}

// A stop before the run leaves the box untouched; one during the erase ends the run when the erase
// is done: nothing is written after it, and no success is claimed.
TEST_F(K210Page, AStopEndsTheRunAtTheEndOfTheCommandInHand) {
    for (const bool before : {true, false}) {
        SCOPED_TRACE(before ? "stop before the run" : "stop during the erase of SPI flash 1");
        int result = 0;
        if (before) {
            environment.UseConsole();
            // The stop source belongs to the whole process. It is cleared after the run; left set,
            // it would end the next pass too.
            platform::StopSource::Process().Request(platform::StopCause::Other);
            result = Run();
            platform::StopSource::Process().Clear();
        } else {
            // The fault holds the box at the first 0x27, and the stop is asked for while that
            // command is in hand. A folder of its own gives this pass a fresh box and command log,
            // so Received() can count from 0.
            environment.Simulate(K210Box() + "Fault1=27#1 hold\n", "sim-hold");
            environment.UseConsole();
            result = environment.RunStoppedAtHold("K210", [&] { return Run(); });
        }
        EXPECT_EQ(result, 0);
        const auto subs = Received();
        // The erase that was in hand has been sent exactly once; a stop that came before the run
        // lets not even that through.
        EXPECT_EQ(Count(subs, 0x27), before ? 0u : 1u);
        // Neither the erase of SPI flash 2 nor a write to either flash may follow.
        EXPECT_EQ(Count(subs, 0x41) + Count(subs, 0x32) + Count(subs, 0x43), 0u);
        if (before) {
            EXPECT_TRUE(subs.empty()) << "the box was reached";
        }
        const auto lines = environment.StatusLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "Error: Exist external interrupt");
        // A stopped run counts as a failed one: the result is 0 and the status turns red.
        EXPECT_EQ(Record().dwStatusColor, sGangPage::kRed);
    }
}

TEST_F(K210Page, VerifyOnlyWritesSPIFlash1AndOnlyVerifiesSPIFlash2) {
    // The first run only programs; its verify is off so that the second run is the first to read
    // the flashes back.
    SetOptions(1, 1, 0);
    ASSERT_EQ(Run(), 1);
    const std::string flash2 = ReadAll(environment.SimFile("K210", "flash2.bin"));
    // SPI flash 1 erased behind the page's back: only a write before its verify brings it back.
    const std::string flash1Path = environment.SimFile("K210", "flash1.bin");
    const std::string erased(ReadAll(flash1Path).size(), '\xFF');
    // The file keeps its size and becomes all 0xFF, which is what an erased flash holds.
    std::ofstream(flash1Path, std::ios::binary | std::ios::trunc) << erased;
    const size_t before = Logged();
    SetOptions(0, 0, 1);
    environment.UseConsole();
    ASSERT_EQ(Run(), 1);
    const auto subs = Received(before);
    // One write for each started 16 KiB piece: (0x9100 + 0x3FFF) / 0x4000 = 3.
    EXPECT_EQ(Count(subs, 0x32), (spiFlash.size() + 0x3FFF) / 0x4000);
    // SPI flash 2 gets no write, and neither flash is erased.
    EXPECT_EQ(Count(subs, 0x43) + Count(subs, 0x27) + Count(subs, 0x41), 0u);
    EXPECT_GT(Count(subs, 0x30), 0u);
    EXPECT_GT(Count(subs, 0x42), 0u);
    EXPECT_EQ(ReadAll(flash1Path).substr(0, spiFlash.size()), spiFlash);
    // SPI flash 2 is still byte for byte what the first run left.
    EXPECT_TRUE(ReadAll(environment.SimFile("K210", "flash2.bin")) == flash2);
    // Only the write that reached the box claims its success.
    const auto lines = environment.StatusLines();
    const auto has = [&lines](const char* line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    EXPECT_TRUE(has("Information: SPIFlash 1 Writing Success!!!"));
    EXPECT_FALSE(has("Information: SPIFlash 2 Writing Success!!!"));
    EXPECT_TRUE(has("Information: SPIFlash 2 verifying successfully."));
    EXPECT_EQ(lines.back(), "Information: All Process Success!!!");
}

// A changed byte anywhere in what was written fails the verify at its address: in either half of
// a 16 KiB piece (the box's transfer unit) and at the last byte of each image.
TEST_F(K210Page, AFlippedBitInEitherFlashFailsTheVerifyAtItsAddress) {
    ASSERT_EQ(Run(), 1);
    // Erase and Download are off from here on, so SPI flash 2 is only read; the changed byte stays
    // in it until the verify meets it.
    SetOptions(0, 0, 1);
    struct Case {
        const char* file;
        size_t offset;
        const char* error;
    };
    // The box moves 0x4000 bytes at a time. 0x3001 lies in the second half of the first piece, and
    // kInfo + 0x3FF0 near the end of the information block's piece. In SPI flash 1, 0x5003 and
    // 0x7FFE are the two halves of the second piece, and 0x90FF is the last byte of the 0x9100.
    const Case cases[] = {
        {"flash2.bin", kInfo + 0x10, "Error: SPIFlash 2 verify unsuccessfully. (Address:0x00200010)"},
        {"flash2.bin", 0x3001, "Error: SPIFlash 2 verify unsuccessfully. (Address:0x00003001)"},
        {"flash2.bin", kInfo + 0x3FF0, "Error: SPIFlash 2 verify unsuccessfully. (Address:0x00203FF0)"},
        {"flash2.bin", CDialogWriterForQuadrixK210::kImageSize - 1,
         "Error: SPIFlash 2 verify unsuccessfully. (Address:0x0021FFFF)"},
        {"flash1.bin", 0x5003, "Error: SPIFlash 1 Verifying Fail (address:0x5003)!!!"},
        {"flash1.bin", 0x7FFE, "Error: SPIFlash 1 Verifying Fail (address:0x7FFE)!!!"},
        {"flash1.bin", 0x90FF, "Error: SPIFlash 1 Verifying Fail (address:0x90FF)!!!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const std::string path = environment.SimFile("K210", c.file);
        const std::string programmed = ReadAll(path);
        std::string flash = programmed;
        // SPI flash 1 is written again before its verify and programming only clears bits: there
        // a cleared bit shows, a set one would be put right.
        const auto byte = static_cast<uint8_t>(flash[c.offset]);
        const bool rewritten = std::string(c.file) == "flash1.bin";
        // A byte of 0 has no bit left to clear, so such an offset could not produce a mismatch in
        // SPI flash 1.
        ASSERT_TRUE(!rewritten || byte != 0) << c.file;
        // byte & (byte - 1) clears the lowest set bit, as 0x58 becomes 0x50; the other branch
        // flips bit 4, whichever way it stands.
        flash[c.offset] = static_cast<char>(rewritten ? byte & (byte - 1) : byte ^ 0x10);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << flash;
        environment.UseConsole();
        EXPECT_EQ(Run(), 0) << c.file;
        EXPECT_EQ(environment.StatusLines().back(), c.error);
        EXPECT_EQ(Record().dwStatusColor, sGangPage::kRed);
        // The programmed content goes back so that the next case finds its own changed byte and no
        // other; the verify reports the first mismatch.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << programmed;
    }
}

// An SPI-flash file that gives no data fails the run at SPI flash 1 before anything is written
// there, and the line after the failure names the file and why.
TEST_F(K210Page, AnSPIFlashFileWithoutDataIsNamedWithTheReason) {
    // No file of this name is ever made in the folder.
    const std::string missing = (environment.dir.Path() / "gone.bin").string();
    g_GlobalSetting.SPIFlashFile = missing;
    environment.UseConsole();
    EXPECT_EQ(Run(), 0);
    const auto lines = environment.StatusLines();
    ASSERT_GE(lines.size(), 2u);
    // The last two lines are compared in order: the general failure first, then the path with the
    // system's reason.
    EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
              (std::vector<std::string>{"Error: Failed to load SPIFlash content from the file.",
                                        "Error: cannot open " + missing + ": No such file or directory"}));
    EXPECT_EQ(Count(Received(), 0x32), 0u) << "nothing written to SPI flash 1";
}

TEST_F(K210Page, PreparationTakesPlainMergedAndPackageObjectsAndTheSPIFlashFile) {
    // The SPI-flash file may be an object itself. Its header and the 30-byte block are then
    // stripped, and the "SS:" text in the header's tail gives the number, 4096 here.
    const std::string spiObject =
        WriteObject(environment.dir, "spi.obj", Pattern(0x300, 5), "", "K210T", "SS:4096");
    g_GlobalSetting.SPIFlashFile = spiObject;
    CDialogWriterForQuadrixK210::sPrepared prepared;
    ASSERT_TRUE(page->Prepare(prepared));
    EXPECT_TRUE(prepared.bSPIFlashPresent);
    EXPECT_EQ(Text(prepared.Data.ApromData), aprom);
    EXPECT_EQ(Text(prepared.Data.SpiFlashData), Pattern(0x300, 5));
    EXPECT_EQ(prepared.Data.SpiFlashSSNumber, 4096u);
    // Without WriteCfgBySize only the first four bytes of the object's block get into the
    // configuration buffer.
    EXPECT_EQ(Text(prepared.Data.ConfigData), WordConfig(g_GlobalSetting.FlashFile));
    EXPECT_EQ(prepared.Data.ApromChecksum, Checksum(aprom));
    EXPECT_EQ(prepared.Data.SpiFlashChecksum, Checksum(Pattern(0x300, 5)));
    EXPECT_EQ(prepared.Data.ConfigChecksum, Checksum(WordConfig(g_GlobalSetting.FlashFile)));

    // A merged object: APROM, LDROM and SPI-flash parts; the object's SPI flash wins over the row.
    g_GlobalSetting.CurrentChip.IsObjFileMergeAPROMLDROM = 1;
    // The row for a separate SPI-flash file is off, so the SPI data expected below can come only
    // from the object's third part.
    g_GlobalSetting.UseSPIFlashFile = 0;
    g_GlobalSetting.FlashFile =
        WriteObject(environment.dir, "merged.obj", Merged({"APROM-part", "LDROM-part", "SPI-part"}), config);
    ASSERT_TRUE(page->Prepare(prepared));
    // The separators show a byte that ends up in the wrong part, which joining alone would hide.
    EXPECT_EQ(Text(prepared.Data.ApromData) + "|" + Text(prepared.Data.LdromData) + "|" +
                  Text(prepared.Data.SpiFlashData),
              "APROM-part|LDROM-part|SPI-part");
    EXPECT_TRUE(prepared.bSPIFlashPresent);
    EXPECT_EQ(prepared.Data.LdromChecksum, Checksum("LDROM-part"));

    // A package: the (0, 0) object is the APROM and the configuration, the (1, 3) object the SPI
    // flash with its "SS:" number, cut only by its own single range from 0.
    g_GlobalSetting.CurrentChip.IsObjFileMergeAPROMLDROM = 0;
    const std::string apromEntry = WriteObject(environment.dir, "a.obj", Pattern(0x40, 6), config);
    const std::string spiEntry =
        WriteObject(environment.dir, "s.obj", Pattern(0x200, 7), "", "K210T", "SS:7");
    const std::string other = WriteObject(environment.dir, "o.obj", Pattern(0x20, 8), "");
    struct Entry {
        std::string path;
        WORD a, b;
        std::optional<sAddressRange> range;
    };
    // Builds a package from the entries in the order given, selects it as the object file and
    // prepares it into the shared `prepared`. The order matters to the first case, where another
    // entry and its range come before the one that is wanted.
    const auto preparePackage = [&](const std::string& name, const std::vector<Entry>& entries) {
        C_MCPFile package;
        for (const Entry& entry : entries) {
            const int index = package.AddObjectFile(entry.path.c_str(), entry.a, entry.b, 0);
            ASSERT_GE(index, 0);
            if (entry.range) {
                package.AddEntryRange(index, *entry.range);
            }
        }
        const std::string path = environment.dir / name;
        ASSERT_TRUE(package.Save(path.c_str()));
        g_GlobalSetting.FlashFile = path;
        ASSERT_TRUE(page->Prepare(prepared));
    };
    // An earlier entry's range does not cut the SPI flash; other numbers are not taken.
    preparePackage("one.mcp", {{other, 2, 3, sAddressRange{0, 0x0F}},
                               {apromEntry, 0, 0, std::nullopt},
                               {spiEntry, 1, 3, std::nullopt},
                               {other, 1, 2, std::nullopt}});
    // The two `other` entries carry the pairs (2, 3) and (1, 2), each sharing one number with the
    // SPI flash's (1, 3), so a match on half a pair would pick the wrong object.
    EXPECT_EQ(Text(prepared.Data.ApromData), Pattern(0x40, 6));
    EXPECT_EQ(Text(prepared.Data.SpiFlashData), Pattern(0x200, 7));
    EXPECT_EQ(prepared.Data.SpiFlashSSNumber, 7u);
    EXPECT_EQ(Text(prepared.Data.ConfigData), WordConfig(apromEntry));
    // Its own single range from 0 cuts it; one that ends at 0xFFFFFFFF cuts nothing.
    preparePackage("cut.mcp", {{apromEntry, 0, 0, std::nullopt}, {spiEntry, 1, 3, sAddressRange{0, 0xFF}}});
    // The range's end is included: 0 to 0xFF keeps 0x100 of the 0x200 bytes.
    EXPECT_EQ(Text(prepared.Data.SpiFlashData), Pattern(0x200, 7).substr(0, 0x100));
    preparePackage("wide.mcp",
                   {{apromEntry, 0, 0, std::nullopt}, {spiEntry, 1, 3, sAddressRange{0, 0xFFFFFFFF}}});
    EXPECT_EQ(Text(prepared.Data.SpiFlashData), Pattern(0x200, 7));

    // Neither Download nor Verify: nothing is prepared, the run still starts.
    SetOptions(0, 0, 0);
    // The same record still holds the last package's data, so Prepare has to empty it even when
    // there is nothing to load.
    ASSERT_TRUE(page->Prepare(prepared));
    EXPECT_TRUE(prepared.Data.ApromData.empty() && prepared.Data.ConfigData.empty());
}

TEST_F(K210Page, ConfigurationBySizeCopiesBlocksOfAtMostTwentyBytes) {
    // With this flag the configuration buffer takes the object's block by its length and no longer
    // just its first word.
    g_GlobalSetting.CurrentChip.WriteCfgBySize = 1;
    CDialogWriterForQuadrixK210::sPrepared prepared;
    std::vector<BYTE> image;
    std::string text;
    // The 30-byte block of this format is not copied: 20 bytes of zeros, 0xFFFFFFFF and the
    // checksum word, and the run goes on.
    ASSERT_TRUE(page->Prepare(prepared));
    std::string zeros = std::string(12, '\0') + std::string(4, '\xFF') + std::string(4, '\0');
    const WORD objectSum = FileChecksum(g_GlobalSetting.FlashFile);
    // The checksum word follows the 12 block bytes and the four of 0xFF, so its low byte is at 16.
    zeros[16] = static_cast<char>(objectSum);
    zeros[17] = static_cast<char>(objectSum >> 8);
    EXPECT_EQ(Text(prepared.Data.ConfigData), zeros);
    ASSERT_TRUE(page->BuildSPIFlash2Image(prepared, image, text)) << text;
    // The information block's word at 0x0C is the configuration length: 12 + 4 + 4 = 20.
    EXPECT_EQ(WordAt(std::string(image.begin(), image.end()), kInfo + 0x0C), 20u);

    // A 12-byte block (the last twelve bytes of this format's code).
    C_CodeFileHeader header;
    header.format = 0x1100;
    header.variant = 0x1000;
    header.chipID = 0x00005280;
    std::memcpy(header.bodyName, "K210T           ", 16);
    // In this variant the last twelve bytes are the configuration block, so the letters are
    // appended straight to the APROM data.
    const std::string code = aprom + "ABCDEFGHIJKL";
    const std::string path = environment.dir / "small.obj";
    ASSERT_TRUE(
        header.WriteFile(path.c_str(), code.data(), static_cast<DWORD>(code.size()), nullptr, nullptr));
    g_GlobalSetting.FlashFile = path;
    ASSERT_TRUE(page->Prepare(prepared));
    // A block of twelve bytes is copied whole, so the letters stand where the zeros stood before.
    std::string expected = "ABCDEFGHIJKL" + std::string(4, '\xFF') + std::string(4, '\0');
    const WORD sum = FileChecksum(path);
    expected[16] = static_cast<char>(sum);
    expected[17] = static_cast<char>(sum >> 8);
    EXPECT_EQ(Text(prepared.Data.ConfigData), expected);
    ASSERT_TRUE(page->BuildSPIFlash2Image(prepared, image, text)) << text;
    const std::string built(image.begin(), image.end());
    EXPECT_EQ(WordAt(built, kInfo + 0x0C), 20u);
    // The first word, "ABCD", has its own place at 0x24; the remaining 16 bytes, from "EFGH" to
    // the checksum word, are stored together at 0x34.
    EXPECT_EQ(built.substr(kInfo + 0x34, 16), expected.substr(4, 16));
}

TEST_F(K210Page, ImageAreasAreBoundedByTheChipAndByTheImage) {
    struct Case {
        const char* name;
        DWORD apRomSize, ldRomSize;
        size_t apromLength, ldromLength;
        bool ok;
        const char* text;
    };
    // The limit is the smaller of the chip's size and the image's area. The APROM area ends at
    // 0x200000 where the information block begins, and the LDROM area holds 0x220000 - 0x201000 =
    // 0x1F000 bytes. The message names the limit that applied, not the chip's figure.
    const Case cases[] = {
        {"exactly ApRomSize", kApRomSize, kLdRomSize, kApRomSize, 0x10, true,
         "Process SPI-Flash2 Success!!!"},
        {"one byte more", kApRomSize, kLdRomSize, kApRomSize + 1, 0x10, false,
         "Flash data size(0x8001) is over chip flash size(0x8000)"},
        {"LDROM one byte more", kApRomSize, kLdRomSize, 0x10, kLdRomSize + 1, false,
         "LDROM data size(0x1001) is over chip LDROM size(0x1000)"},
        // A chip item larger than the image's areas never writes over the information block.
        {"APROM past its area", 0x400000, kLdRomSize, 0x200001, 0x10, false,
         "Flash data size(0x200001) is over chip flash size(0x200000)"},
        {"LDROM past its area", kApRomSize, 0x100000, 0x10, 0x1F001, false,
         "LDROM data size(0x1F001) is over chip LDROM size(0x1F000)"},
        {"LDROM fills its area", kApRomSize, 0x100000, 0x10, 0x1F000, true, "Process SPI-Flash2 Success!!!"},
    };
    g_GlobalSetting.CurrentChip.IsObjFileMergeAPROMLDROM = 1;
    for (const Case& c : cases) {
        g_GlobalSetting.CurrentChip.ApRomSize = c.apRomSize;
        g_GlobalSetting.CurrentChip.LdRomSize = c.ldRomSize;
        CDialogWriterForQuadrixK210::sPrepared prepared;
        // The data is filled in by hand and no file is read, so the lengths can be set to the
        // byte.
        prepared.Data.ApromData.assign(c.apromLength, 0x5A);
        prepared.Data.LdromData.assign(c.ldromLength, 0xA5);
        prepared.Data.ConfigData.assign(12, 0);
        std::vector<BYTE> image;
        std::string text;
        EXPECT_EQ(page->BuildSPIFlash2Image(prepared, image, text), c.ok) << c.name;
        EXPECT_EQ(text, c.text) << c.name;
        if (c.ok) {
            ASSERT_EQ(image.size(), 0x220000u);
            // The last byte of each part shows that it was copied to its full length.
            EXPECT_EQ(image[c.apromLength - 1], 0x5A) << c.name;
            EXPECT_EQ(image[0x201000 + c.ldromLength - 1], 0xA5) << c.name;
            // The first of the fixed bytes at 0x80 still stands, so neither part has run over the
            // information block.
            EXPECT_EQ(image[kInfo + 0x80], 0xA0) << c.name;
        }
    }
}

TEST_F(K210Page, BootLoaderOnlyLeavesTheAPROMAreaEmpty) {
    g_GlobalSetting.CurrentChip.IsObjFileMergeAPROMLDROM = 1;
    g_GlobalSetting.ProgramOption = CDialogWriterForQuadrixK210::kProgramBootLoaderOnly;
    g_GlobalSetting.UseSPIFlashFile = 0;
    // Bit 7 of the first configuration byte clear: boot-loader-only programming is allowed.
    g_GlobalSetting.FlashFile = WriteObject(environment.dir, "boot.obj", Merged({"APROM-part", "BOOT-part"}),
                                            std::string("\x7E\xFF\xFF\xFF\x00", 5));
    ASSERT_EQ(Run(), 1);
    const std::string flash2 = ReadAll(environment.SimFile("K210", "flash2.bin"));
    // The first byte that is not erased flash is the start of the information block, so nothing of
    // the object's APROM part was written although it was in the file.
    EXPECT_EQ(flash2.find_first_not_of('\xFF'), kInfo);
    EXPECT_EQ(WordAt(flash2, kInfo + 0x08), 0u);
    // The word at 0x14 differs from the 0x07 of an object with APROM and SPI-flash data.
    EXPECT_EQ(WordAt(flash2, kInfo + 0x14), 0x0Au);
    // "BOOT-part" has nine bytes; its length goes to 0x2C and the bytes to the LDROM area at
    // 0x201000.
    EXPECT_EQ(WordAt(flash2, kInfo + 0x2C), 9u);
    EXPECT_EQ(flash2.substr(0x201000, 9), "BOOT-part");
}

TEST_F(K210Page, RefusalsEndTheRunBeforeSPIFlash2IsWritten) {
    // The object's configuration forbids boot-loader-only programming: Start says so and stops.
    g_GlobalSetting.ProgramOption = CDialogWriterForQuadrixK210::kProgramBootLoaderOnly;
    g_GlobalSetting.FlashFile =
        WriteObject(environment.dir, "locked.obj", Merged({"APROM-part", "BOOT-part"}),
                    std::string("\x80\xFF\xFF\xFF\x00", 5));
    // The scripted prompt answers the message with OK and records it, so no window has to be
    // closed by hand.
    platform::ScriptedPrompt prompt({IDOK});
    platform::ScopedPrompt scoped(prompt);
    CDialogWriterForQuadrixK210::sPrepared prepared;
    // The first configuration byte is 0x80, so bit 7 is set and Prepare itself refuses; the run is
    // never entered.
    EXPECT_FALSE(page->Prepare(prepared));
    ASSERT_EQ(prompt.Questions().size(), 1u);
    EXPECT_EQ(
        prompt.Questions()[0].text,
        "Object file configuration doesn't support boot loader.\nPlease select valid program option.\n");
    // The style also carries button flags, so the icon bits are masked out before the comparison.
    EXPECT_EQ(prompt.Questions()[0].style & MB_ICONMASK, MB_ICONERROR);

    struct Case {
        const char* name;
        std::string object;
        const char* error;
    };
    // Back to ordinary programming; with the boot loader option still set, the cases below could
    // be refused for that reason instead of their own.
    g_GlobalSetting.ProgramOption = 0;
    const Case cases[] = {
        {"no chip item", WriteObject(environment.dir, "none.obj", aprom, config, "ZZZ"),
         "Error: Can't get obj file information."},
        {"too big", WriteObject(environment.dir, "big.obj", Pattern(kApRomSize + 1, 3), config),
         "Error: Flash data size(0x8001) is over chip flash size(0x8000)"},
    };
    for (const Case& c : cases) {
        g_GlobalSetting.FlashFile = c.object;
        const size_t before = Logged();
        environment.UseConsole();
        EXPECT_EQ(Run(), 0) << c.name;
        EXPECT_EQ(environment.StatusLines().back(), c.error) << c.name;
        const auto subs = Received(before);
        EXPECT_EQ(Count(subs, 0x43), 0u) << c.name;
    }
}

// Every kind of input the run cannot finish with is refused before the box is reached: nothing is
// erased or written, and the run fails with an error line.
TEST_F(K210Page, BadInputsAreRefusedBeforeTheBoxIsReached) {
    const std::string good = g_GlobalSetting.FlashFile;
    const std::string truncated = WriteObject(environment.dir, "truncated.obj", aprom, config);
    // Cutting off 0x40 bytes takes the checksum word at the end with it, while the header stays as
    // it was written.
    std::filesystem::resize_file(truncated, std::filesystem::file_size(truncated) - 0x40);
    const struct {
        const char* name;
        std::string object;
        std::string spiFlash; // empty: the good SPI-flash file
    } cases[] = {
        {"missing object", (environment.dir.Path() / "none.obj").string(), ""},
        {"empty object", environment.dir.Write("empty.obj", ""), ""},
        {"object without code", WriteObject(environment.dir, "nocode.obj", "", config), ""},
        {"truncated object", truncated, ""},
        {"too big", WriteObject(environment.dir, "big.obj", Pattern(kApRomSize + 1, 3), config), ""},
        {"object of another chip", WriteObject(environment.dir, "other.obj", aprom, config, "ZZZ"), ""},
        {"missing SPI-flash file", good, (environment.dir.Path() / "none.bin").string()},
    };
    const std::string spiPath = g_GlobalSetting.SPIFlashFile;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_GlobalSetting.FlashFile = c.object;
        // An empty text in the table stands for the good SPI-flash file, so every case has exactly
        // one bad input.
        g_GlobalSetting.SPIFlashFile = c.spiFlash.empty() ? spiPath : c.spiFlash;
        const size_t before = Logged();
        environment.UseConsole();
        EXPECT_EQ(Run(), 0);
        const auto lines = environment.StatusLines();
        ASSERT_FALSE(lines.empty());
        // rfind from position 0 is a test for the beginning of the line; the wording after "Error:
        // " is left open because the cases fail for different reasons.
        EXPECT_EQ(lines.back().rfind("Error: ", 0), 0u) << lines.back();
        // Erase is on in these runs, so an empty log also shows that the inputs are judged before
        // the first erase.
        EXPECT_TRUE(Received(before).empty()) << "the box was reached";
        EXPECT_EQ(Record().dwStatusColor, sGangPage::kRed);
    }
}

// Which objects the page takes follows the UI style, whatever the writer mode: the speech UI (0)
// takes the older speech series, the KVD UI (2) the three KVD series, any other style every one.
TEST_F(K210Page, TheUIStyleDecidesWhichSeriesAnObjectMayBe) {
    // The added items are copies of the K210T item, so name and series are what tells the chips
    // apart.
    sChipInfo k210l = g_ChipInfoList[0];
    k210l.ChipName = "K210L";
    k210l.SeriesEnum = 0x900001;
    sChipInfo kvd = g_ChipInfoList[0];
    kvd.ChipName = "KVD05";
    kvd.SeriesEnum = 0x900005;
    // The braces copy item 0 before the old list is replaced, so it can appear on both sides.
    g_ChipInfoList = {g_ChipInfoList[0], k210l, kvd};
    const struct {
        int32_t uiStyle;
        const char* chip;
        bool accepted;
    } cases[] = {
        {0, "K210L", true}, {0, "KVD05", false}, {0, "K210T", false}, {2, "K210L", false},
        {2, "KVD05", true}, {2, "K210T", true},  {1, "K210L", true},  {1, "KVD05", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.chip) + " in UI style " + std::to_string(c.uiStyle));
        // Each run is a console run of its own: a refused one fails only itself.
        environment.UseConsole();
        g_GlobalSetting.UIStyle = c.uiStyle;
        g_GlobalSetting.FlashFile = WriteObject(environment.dir, std::string(c.chip) + ".obj", aprom, config, c.chip);
        const size_t before = Logged();
        // A series the UI style does not take is refused inside the run with 0; Prepare itself
        // lets the object through, or Run would give -1.
        EXPECT_EQ(Run(), c.accepted ? 1 : 0);
        const std::string refusal = std::string("Error: Forbidden: You are downloading a ") + c.chip +
                                    " obj file, but current UI is not compatible with this obj file.";
        // The comparison works both ways: a refused object must end with this line and an accepted
        // one must not.
        EXPECT_EQ(environment.StatusLines().back() == refusal, !c.accepted) << environment.StatusLines().back();
        // Writes to SPI flash 2 are seen for accepted objects alone.
        EXPECT_EQ(Count(Received(before), 0x43) > 0, c.accepted);
    }
}

TEST_F(K210Page, AFailedEraseNamesItsFlashAndIsNoSuccess) {
    // The fault fails sub-command 0x41, the erase of SPI flash 2; the erase of SPI flash 1 before
    // it goes through.
    environment.Simulate(K210Box("Fault1=41 fail\n"), "sim-erase");
    // With Download and Verify off, the erase is the whole run and its failure has to decide the
    // result.
    SetOptions(1, 0, 0);
    environment.UseConsole();
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(environment.StatusLines().back(), "Error: Erase SPI Flash 2 Fail!!!");
    EXPECT_EQ(Record().dwStatusColor, sGangPage::kRed);
}

TEST_F(K210Page, StoreMiddleDataKeepsThePreparedPartsAndEveryTransfer) {
    g_GlobalSetting.Store = 1;
    ASSERT_EQ(Run(), 1);
    const std::string cfg = WordConfig(g_GlobalSetting.FlashFile);
    // A prepared part's file name carries the part's checksum as eight hexadecimal digits, so the
    // expected name is worked out from the data.
    EXPECT_EQ(ReadAll(environment.StoreFile(FormatString("prepare_aprom_0x%.8X.bin", Checksum(aprom)))),
              aprom);
    EXPECT_EQ(ReadAll(environment.StoreFile(FormatString("prepare_spiflash_0x%.8X.bin", Checksum(spiFlash)))),
              spiFlash);
    EXPECT_EQ(ReadAll(environment.StoreFile(FormatString("prepare_config_0x%.8X.bin", Checksum(cfg)))), cfg);
    // A plain object has no LDROM part, so no file is left, not even an empty one under checksum
    // 0.
    EXPECT_FALSE(std::filesystem::exists(environment.StoreFile(FormatString("prepare_ldrom_0x%.8X.bin", 0))));
    EXPECT_EQ(ReadAll(environment.StoreFile("spi1_write.bin")), spiFlash);
    EXPECT_EQ(ReadAll(environment.StoreFile("spi1_read.bin")), spiFlash);
    // The SPI flash 2 captures hold the whole image with the erased gaps in it, in both
    // directions.
    EXPECT_TRUE(ReadAll(environment.StoreFile("spi2_write.bin")) == ExpectedImage());
    EXPECT_TRUE(ReadAll(environment.StoreFile("spi2_read.bin")) == ExpectedImage());

    // With a mismatch the read-back still captures the whole of SPI flash 1.
    const std::string path = environment.SimFile("K210", "flash1.bin");
    std::string flash = ReadAll(path);
    // The run writes SPI flash 1 again before it verifies, and programming can only clear bits.
    // The changed bit survives because it goes from 1 to 0; this rests on the pattern's byte at
    // 0x10 being odd.
    flash[0x10] = static_cast<char>(flash[0x10] ^ 1);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << flash;
    SetOptions(0, 0, 1);
    environment.UseConsole();
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(environment.StatusLines().back(), "Error: SPIFlash 1 Verifying Fail (address:0x10)!!!");
    // The capture is all 0x9100 bytes as they stood in the flash, changed byte included, although
    // the mismatch comes as early as 0x10.
    EXPECT_EQ(ReadAll(environment.StoreFile("spi1_read.bin")), flash.substr(0, spiFlash.size()));
}

TEST_F(K210Page, UploadReadsEitherFlashAndAFailedOneKeepsTheOldFile) {
    ASSERT_EQ(Run(), 1);
    struct Case {
        bool spiFlash1;
        const char* size;
        const char* start;
        std::string expected;
    };
    // The expected bytes are taken from the box's own file, so the upload is compared with the
    // flash and not with what the page meant to write.
    const std::string flash2 = ReadAll(environment.SimFile("K210", "flash2.bin"));
    // Size and start are hexadecimal text without a prefix. 0x4100 bytes take more than one 16 KiB
    // piece, and 200000 is the start of the information block.
    const Case cases[] = {
        {true, "4100", "0", spiFlash.substr(0, 0x4100)},
        {false, "1000", "200000", flash2.substr(kInfo, 0x1000)},
    };
    for (const Case& c : cases) {
        page->m_bUploadSPIFlash1 = c.spiFlash1;
        page->m_UploadSizeEdit.SetText(c.size);
        page->m_UploadStartEdit.SetText(c.start);
        environment.UseConsole();
        // OnUpload only leaves a command behind; RunCommand then carries it out on this thread.
        // The name is given without an extension and gets ".bin".
        page->OnUpload(environment.dir / "up");
        ASSERT_EQ(page->Frame().GetCommand(), CWriterPageFrame::kCommandUpload);
        page->RunCommand(page->Frame().TakeCommand());
        EXPECT_TRUE(ReadAll(environment.dir / "up.bin") == c.expected) << c.size;
        EXPECT_EQ(environment.StatusLines().back(), "Information: Store File to up.bin Success!!!");
    }

    environment.Simulate(K210Box("Fault1=42 fail\n"), "sim-upload");
    environment.UseConsole();
    // "up.bin" still holds the second case's bytes, and a read that fails must leave them alone.
    page->OnUpload(environment.dir / "up.bin");
    page->RunCommand(page->Frame().TakeCommand());
    EXPECT_EQ(environment.StatusLines().back(), "Error: SPIFlash2 Read Fail!!!");
    EXPECT_TRUE(ReadAll(environment.dir / "up.bin") == cases[1].expected);
}

TEST_F(K210Page, FirmwareUpdateWritesVerifiesAndResetsAsTheOptionsSay) {
    const std::string firmware =
        Pattern(0x5000, 9) + std::string("\x01\x02\x03\x09", 4) + std::string("\x59\x16\x88\xA6\xE9\x77", 6);
    // Four bytes follow the firmware block in the file. The box must receive the block without
    // them, 0x5000 + 4 + 6 = 0x500A bytes.
    const std::string firmwareFile = environment.dir.Write("exe/K210_Gang.bin", firmware + "tail");
    struct Case {
        const char* folder;
        BYTE download, verify;
        size_t writes, readBacks, resets;
        bool disconnected;
    };
    // With Download off the block is only captured: nothing reaches the box.
    const Case cases[] = {
        {"fw-both", 1, 1, 1, 2, 1, true},
        {"fw-download", 1, 0, 1, 0, 1, true},
        {"fw-verify", 0, 1, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        // Each case gets a box in its own folder, so its counts start from an empty log.
        environment.Simulate(K210Box(), c.folder);
        SetOptions(0, c.download, c.verify);
        page->Frame().Page().strFirmwareFile = firmwareFile;
        // Set beforehand so that the check after the run can show that the update switched it off.
        page->Frame().SetCheckRunning(true);
        environment.UseConsole();
        page->RunCommand(CWriterPageFrame::kCommandUpdate);
        EXPECT_EQ(environment.StatusLines().back(), "Information: Firmware Update Process Success.")
            << c.folder;
        const auto subs = Received();
        EXPECT_EQ(Count(subs, 0x36), c.writes) << c.folder;
        // Without a download the box has received no firmware to compare.
        if (c.writes != 0) {
            EXPECT_EQ(ReadAll(environment.SimFile("K210", "firmware.bin")), firmware) << c.folder;
        }
        EXPECT_EQ(Count(subs, 0x37), c.readBacks) << c.folder;
        EXPECT_EQ(Count(subs, 0x38), c.resets) << c.folder;
        // The reset takes the box away from the page, so a download ends disconnected; a run that
        // sends nothing keeps the connection.
        EXPECT_EQ(Record().bConnected.load(), !c.disconnected) << c.folder;
        EXPECT_FALSE(page->Frame().IsCheckRunning());
        if (c.verify == 1 && c.download == 1) {
            const auto lines = environment.StatusLines();
            EXPECT_NE(std::find(lines.begin(), lines.end(), "Information: Firmware block verifing..."),
                      lines.end());
            EXPECT_NE(std::find(lines.begin(), lines.end(),
                                "Information: Firmware block verifying successfully!!!"),
                      lines.end());
        }
    }
}

TEST_F(K210Page, ASecondProcessHoldingThePageLockRefusesEveryRun) {
    testsupport::HelperProcess holder({"lock", "QuadrixK210"});
    // The helper says "locked" once it holds the lock. Waiting for that line keeps the run from
    // getting there first.
    ASSERT_EQ(holder.ReadLine(), "locked");
    environment.UseConsole();
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(environment.StatusLines().back(), "Error: Already other process access");
    // The whole log is empty: the lock is asked for before the box is spoken to.
    EXPECT_EQ(Logged(), 0u);
    // The upload takes the same lock, so it is refused as well.
    EXPECT_EQ(page->DoUploadProcess(), 0);
    // The end of its input is the helper's sign to finish, and its exit code shows that it ended
    // in order.
    holder.CloseInput();
    EXPECT_EQ(holder.Wait(), 0);
}

TEST_F(K210Page, AMissingDriverIsSaidOnceWhenThePageIsMade) {
    // The page from SetUp was made while the library was there, so the one recorded message comes
    // from the page made below.
    std::filesystem::remove(environment.dir.Path() / "exe" / "Halcyd.so");
    platform::ScriptedPrompt prompt({IDOK});
    platform::ScopedPrompt scoped(prompt);
    CDialogWriterForQuadrixK210 second;
    ASSERT_EQ(prompt.Questions().size(), 1u);
    EXPECT_EQ(prompt.Questions()[0].text, "Can't find K210 ICE Library");
    // The loaders need no driver.
    CDialogWriterForQuadrixK210::sPrepared prepared;
    // Prepare works on files and settings alone, so objects can still be loaded on a page without
    // a driver.
    ASSERT_TRUE(second.Prepare(prepared));
    EXPECT_EQ(Text(prepared.Data.ApromData), aprom);
}

TEST_F(K210Page, StartIsRefusedWhileARunIsPendingAndTheRunKeepsItsData) {
    page->Frame().Page().bConnected = true;
    // OnStart prepares the data and leaves the program command pending; nothing runs until
    // WorkerStep is called further down.
    page->OnStart();
    ASSERT_EQ(page->Frame().GetCommand(), CWriterPageFrame::kCommandProgram);
    // Neither a second Start with another object nor an upload changes the pending run.
    g_GlobalSetting.FlashFile = WriteObject(environment.dir, "second.obj", Pattern(0x100, 4), config);
    // The second Start comes while the first command still waits, so the object chosen in between
    // must not be prepared over the first one's data.
    page->OnStart();
    page->OnUpload(environment.dir / "up");
    EXPECT_EQ(page->Frame().GetCommand(), CWriterPageFrame::kCommandProgram);
    EXPECT_TRUE(page->Frame().IsRunPendingOrRunning());
    // One step takes the pending command and carries the whole run out on this thread, so the
    // results can be checked right after it.
    page->Frame().WorkerStep();
    EXPECT_FALSE(page->Frame().IsRunPendingOrRunning());
    EXPECT_EQ(Record().strStatus, "All Process Success!!!");
    // The first object's 0x5003 bytes are in the flash although FlashFile has named the second
    // object since, so the run used what the first Start had read.
    EXPECT_EQ(ReadAll(environment.SimFile("K210", "flash2.bin")).substr(0, aprom.size()), aprom);
    // The refused upload was dropped and not queued behind the run.
    EXPECT_FALSE(std::filesystem::exists(environment.dir / "up.bin"));
}
