// The Sonavel2 gang page end to end against the simulated M4 box: the send buffer with its
// information block and CRCs, the limits of the chip-information manager, a console run that
// erases, programs and verifies, verify-only, a flipped bit, missing files, manager and box, the
// CRC report and the connection check of the window.
#include "Writers/CDialogWriterForQuadrixSonavel2.h"

#include "WriterPageTestSupport.h"

#include "Platform/MessageTarget.h"
#include "Platform/Sleep.h"
#include "Sim/CommandLog.h"

#include "Support/RecordedWaits.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using testsupport::ReadAll;
using writertest::Pattern;

namespace {

constexpr DWORD kSonavel2ChipPID = 0x00A33301;
// Bit 0 clear turns the data flash on; the limits test passes 0xFFFFFFFF to turn it off.
constexpr DWORD kSonavel2Config0 = 0xFFFFFFFE; // data flash on
// Start of the data flash and therefore the APROM's upper limit: 0x1F000 is the 126976 named in
// the size message, and the 0x1000 bytes from here to 0x20000 are what a DataFlash file may fill.
constexpr DWORD kDataFlashAddress = 0x1F000;

// Reads a 32-bit word stored low byte first, so the bytes 01 33 A3 00 give 0x00A33301. Nothing
// checks the range: offset + 3 must lie inside the span.
uint32_t WordAt(std::span<const BYTE> bytes, size_t offset) {
    // Each byte is widened to uint32_t before its shift; left as a promoted int, a top byte of
    // 0x80 or more would be shifted into the sign bit.
    return uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 | uint32_t(bytes[offset + 2]) << 16 |
           uint32_t(bytes[offset + 3]) << 24;
}
uint32_t WordAt(const std::string& bytes, size_t offset) {
    // Going through BYTE keeps values above 0x7F positive, where a signed char would spread its
    // sign over the higher bytes of the word.
    return WordAt(std::span<const BYTE>(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size()), offset);
}

// The expected CRCs come from zlib, so the page's own CRC code is measured against an independent
// result. The inner call with Z_NULL returns zlib's starting value.
uint32_t Crc(const std::string& bytes) {
    return static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()),
                                       static_cast<uInt>(bytes.size())));
}

// Fills up to length with 0xFF, the way the page pads a region. The bytes must not be longer than
// length: the subtraction is unsigned and would wrap to a huge count, which std::string refuses
// with an exception.
std::string Padded(const std::string& bytes, size_t length) {
    return bytes + std::string(length - bytes.size(), '\xFF');
}

// Fixture with one chip, four files and a page set up for them. A test usually calls Check first,
// because that is where the page measures the files; the information block, the CRC report and the
// send buffer are then examined against the strings kept here. Tests change g_GlobalSetting
// directly, and Prepare puts back the chip, the file rows and the library.
class Sonavel2Page : public ::testing::Test {
protected:
    void SetUp() override { Prepare(); }
    // A new page on the first simulation folder, the manager that answers, the test's chip.
    void Prepare() {
        // Prepare also runs in the middle of a test, once per case, so the old page goes before
        // the simulation, the library and the globals it was built on are replaced.
        page.reset();
        environment.Simulate(writertest::M4Box() + writertest::M0Box());
        environment.InstallLibrary(FLASHPRESS_HESPERON_FULL, "Hesperon.so");
        sChipInfo chip;
        chip.ChipName = "Q07333T";
        chip.SeriesEnum = 0x100001;
        chip.ChipPID = kSonavel2ChipPID;
        chip.ChipIDMask = 0xFFFFFF00;
        chip.UCID = {0x11111111, 0x22222222, 0x33333333, 0x44444444};
        chip.BYPASS = 0x5A;
        chip.SPIFlashID = 0x00EF4015;
        chip.EmbeddedSPIFSize = 0x100000;
        // The list and the current chip are separate copies. A test that alters
        // g_GlobalSetting.CurrentChip afterwards leaves the list entry as it was.
        g_ChipInfoList = {chip};
        g_GlobalSetting.CurrentChip = chip;
        // No size is a multiple of its block, so each region needs padding: 5000 bytes grow to
        // 0x2000, 0x300 to 0x400, 0x100 to 0x200 and 0x2345 to 0x2400.
        aprom = Pattern(5000, 1);
        ldrom = Pattern(0x300, 2);
        dataFlash = Pattern(0x100, 3);
        spiFlash = Pattern(0x2345, 4);
        // The rows are given in the order APROM, DataFlash, LDROM, SPI flash. An empty path turns
        // a row off.
        writertest::SetFileRows(
            environment.dir.Write("aprom.bin", aprom), environment.dir.Write("df.bin", dataFlash),
            environment.dir.Write("ldrom.bin", ldrom), environment.dir.Write("spi.bin", spiFlash));
        page = std::make_unique<CDialogWriterForQuadrixSonavel2>();
        // A failed ASSERT leaves only Prepare. GoogleTest then skips the test body when the call
        // came from SetUp, but a test that calls Prepare itself would go on.
        ASSERT_TRUE(page->SetCurrentChip("Q07333T"));
        page->SetConfigWords(kSonavel2Config0, kDataFlashAddress);
    }
    // The page is destroyed while the environment it works in still exists.
    void TearDown() override { page.reset(); }

    // Runs the file check and returns its message; an empty string means that every row in use
    // passed. The information block and the regions that tests read next are those of this check.
    std::string Check() {
        std::string text;
        page->CheckProgramFiles(text);
        return text;
    }
    // Collects the second byte of each command block the M4 box has logged, in log order. The log
    // grows through a test, so a test that wants one run's commands notes the size before it. A
    // block shorter than two bytes would make at(1) throw.
    std::vector<uint8_t> Received() const {
        std::vector<uint8_t> subs;
        for (const auto& command : sim::CommandLog::Read(environment.SimFolder())) {
            if (command.box == "M4") {
                subs.push_back(command.block.at(1));
            }
        }
        return subs;
    }

    writertest::PageEnvironment environment;
    std::string aprom, ldrom, dataFlash, spiFlash;
    std::unique_ptr<CDialogWriterForQuadrixSonavel2> page;
};

} // namespace

TEST_F(Sonavel2Page, CRC32IsTheStandardOne) {
    const std::string abc = "abc";
    // The published CRC-32 of "abc", a fixed value that does not depend on zlib being called
    // correctly by the helper above.
    EXPECT_EQ(CDialogWriterForQuadrixSonavel2::CRC32({reinterpret_cast<const BYTE*>(abc.data()), abc.size()}),
              0x352441C2u);
    EXPECT_EQ(CDialogWriterForQuadrixSonavel2::CRC32({}), 0u);
}

TEST_F(Sonavel2Page, BlockAndTotalCRCsPadTheFileWithFF) {
    std::vector<BYTE> crcs;
    std::string text;
    ASSERT_TRUE(page->GetFileCRCBlock(g_GlobalSetting.FlashFile, 0x1000, crcs, text));
    // Four bytes per block, low byte first: 5000 bytes in blocks of 0x1000 make two blocks, the
    // second holding 904 file bytes and 3192 bytes of 0xFF.
    ASSERT_EQ(crcs.size(), 8u);
    EXPECT_EQ(WordAt(crcs, 0), Crc(aprom.substr(0, 0x1000)));
    EXPECT_EQ(WordAt(crcs, 4), Crc(Padded(aprom.substr(0x1000), 0x1000)));

    DWORD total = 0;
    ASSERT_TRUE(page->GetFileTotalCRCBlock(g_GlobalSetting.FlashFile, 8192, total, text));
    EXPECT_EQ(total, Crc(Padded(aprom, 8192)));
    // Never more of the file than the total length.
    ASSERT_TRUE(page->GetFileTotalCRCBlock(g_GlobalSetting.FlashFile, 0x800, total, text));
    EXPECT_EQ(total, Crc(aprom.substr(0, 0x800)));

    // For a missing file the two methods return false with different texts, so a caller cannot
    // compare against one common message.
    EXPECT_FALSE(page->GetFileCRCBlock(environment.dir / "none.bin", 0x1000, crcs, text));
    EXPECT_EQ(text, "File is not exist!!!");
    EXPECT_FALSE(page->GetFileTotalCRCBlock(environment.dir / "none.bin", 0x1000, total, text));
    EXPECT_EQ(text, "Path is not exist");
}

TEST_F(Sonavel2Page, AFileThatCannotBeOpenedIsTriedFiveTimesASecondApart) {
    // A socket exists but cannot be opened as a file.
    const std::string path = environment.dir / "sock";
    // Binding the socket creates its file system entry, so the path passes a test for existence
    // while opening it for reading fails. That reaches the retry code without depending on file
    // permissions, which would not stop a test running as root.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less leaves room for the terminating zero, which the zero-initialised address
    // already holds.
    ASSERT_LT(path.size(), sizeof(address.sun_path));
    std::copy(path.begin(), path.end(), address.sun_path);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    std::vector<BYTE> crcs;
    std::string text;
    {
        // The recorder lives only inside this block, so its lists have to be examined before the
        // closing brace.
        testsupport::RecordedWaits waits;
        environment.UseConsole();
        EXPECT_FALSE(page->GetFileCRCBlock(path, 0x400, crcs, text));
        // Retrying its own file is the program's wait, not a box's pause.
        EXPECT_EQ(waits.Waits(), std::vector<DWORD>(5, 1000));
        EXPECT_TRUE(waits.Pauses().empty());
    }
    ::close(fd);
    // The final text carries the full path, while the retry lines carry only the file name.
    EXPECT_EQ(text, "Read File fail, " + path);
    EXPECT_EQ(environment.StatusLines(), (std::vector<std::string>{
                                             "Information: Retry to read file : sock...1 times",
                                             "Information: Retry to read file : sock...2 times",
                                             "Information: Retry to read file : sock...3 times",
                                             "Information: Retry to read file : sock...4 times",
                                             "Information: Retry to read file : sock...5 times",
                                         }));
}

TEST_F(Sonavel2Page, InformationBlockDescribesTheSendBuffer) {
    // Both settings feed the flag word at offset 360 and must be set before the check that builds
    // the block.
    g_GlobalSetting.Erase = 1;
    g_GlobalSetting.ProgramConfig = 0;
    ASSERT_EQ(Check(), "");
    const auto block = page->InfoBlock();
    // Building a string from the bare pointer stops at the first zero byte, so this also proves
    // that the text in the block is terminated.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data())), "Veltrane");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data()) + 16), "Q07333T");
    EXPECT_EQ(WordAt(block, 32), kSonavel2ChipPID);
    EXPECT_EQ(WordAt(block, 36), 0xFFFFFF00u);
    EXPECT_EQ(WordAt(block, 96), 0x11111111u);
    EXPECT_EQ(WordAt(block, 108), 0x44444444u);
    EXPECT_EQ(WordAt(block, 256), 0x00EF4015u);
    EXPECT_EQ(WordAt(block, 260), 0x100000u);
    EXPECT_EQ(WordAt(block, 264), 0xFFFFFF5Au); // BYPASS, then 0xFFFF and 0xFF
    // Aligned sizes and offsets: LDROM 0x400 at 0x4000, APROM 0x2000, DataFlash 0x200, SPI flash 0x2400.
    EXPECT_EQ(WordAt(block, 340), 0x400u);
    EXPECT_EQ(WordAt(block, 344), 0x4000u);
    // Regions follow each other without gaps, each offset being the one before plus that region's
    // aligned size: 0x4000 + 0x400 is the APROM's 0x4400, + 0x2000 gives 0x6400 for the DataFlash,
    // + 0x200 gives 0x6600 for the SPI flash.
    EXPECT_EQ(WordAt(block, 312), 0x4400u);
    EXPECT_EQ(WordAt(block, 324), 0x6400u);
    EXPECT_EQ(WordAt(block, 268), 0x2400u);
    EXPECT_EQ(WordAt(block, 272), 0x6600u);
    EXPECT_EQ(WordAt(block, 352), kSonavel2Config0);
    EXPECT_EQ(WordAt(block, 356), kDataFlashAddress);
    EXPECT_EQ(WordAt(block, 360), 0x37u); // every row, Whole Chip Erase, no Program Config
    // Block sizes of the APROM, DataFlash, LDROM and SPI flash, in that order. They set both the
    // alignment above and the spacing of the CRC tables below.
    EXPECT_EQ(WordAt(block, 368), 0x1000u);
    EXPECT_EQ(WordAt(block, 372), 0x200u);
    EXPECT_EQ(WordAt(block, 376), 0x400u);
    EXPECT_EQ(WordAt(block, 380), 0x400u);
    // The total CRCs cover the padding too, so they match what lies in the send buffer and not the
    // bare file.
    EXPECT_EQ(WordAt(block, 384), Crc(Padded(aprom, 0x2000)));
    EXPECT_EQ(WordAt(block, 388), Crc(Padded(ldrom, 0x400)));
    EXPECT_EQ(WordAt(block, 392), Crc(Padded(dataFlash, 0x200)));
    EXPECT_EQ(WordAt(block, 396), Crc(Padded(spiFlash, 0x2400)));
    // Block CRC tables: the APROM's two blocks, then 0xFF to the end of its 128 entries.
    EXPECT_EQ(WordAt(block, 512), Crc(aprom.substr(0, 0x1000)));
    EXPECT_EQ(WordAt(block, 516), Crc(Padded(aprom.substr(0x1000), 0x1000)));
    // Two used entries of 4 bytes put the first free one at 512 + 8 = 520; 128 entries end at 512
    // + 512 = 1024, where the DataFlash table begins.
    EXPECT_TRUE(std::all_of(block.begin() + 520, block.begin() + 1024, [](BYTE b) { return b == 0xFF; }));
    EXPECT_EQ(WordAt(block, 1024), Crc(Padded(dataFlash, 0x200)));
    EXPECT_EQ(WordAt(block, 1536), Crc(Padded(ldrom, 0x400)));
    // 0x2400 bytes in blocks of 0x400 are nine entries, so the tenth, at 2048 + 36, must still be
    // 0xFF.
    for (size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(WordAt(block, 2048 + 4 * i), Crc(Padded(spiFlash, 0x2400).substr(0x400 * i, 0x400))) << i;
    }
    EXPECT_EQ(WordAt(block, 2048 + 36), 0xFFFFFFFFu);

    char report[400];
    std::snprintf(
        report, sizeof report,
        "APROM Total Size CRC:0x%X, Size: 0x2000\r\nLDROM Total Size CRC:0x%X, Size: 0x400\r\n"
        "DataFlash Total Size CRC:0x%X, Size: 0x200\r\nSPIFlash Total Size CRC:0x%X, Size: 0x2400\r\n",
        Crc(Padded(aprom, 0x2000)), Crc(Padded(ldrom, 0x400)), Crc(Padded(dataFlash, 0x200)),
        Crc(Padded(spiFlash, 0x2400)));
    // The report lists the LDROM before the DataFlash, unlike the order of the file rows, and
    // prints CRCs without leading zeros.
    EXPECT_EQ(page->CrcReportText(), report);
}

// The buffer is the 0x4000-byte information block followed by the regions at the offsets written
// in it. Two fillings meet here: a region is padded with 0xFF to its own alignment, the end of the
// file with zeros to the next 0x1000.
TEST_F(Sonavel2Page, SendBufferHoldsTheRegionsPaddedAndEndsOnA4KBoundary) {
    ASSERT_EQ(Check(), "");
    std::string text;
    ASSERT_TRUE(page->WritePrepareSendBuffer(text)) << text;
    EXPECT_EQ(CDialogWriterForQuadrixSonavel2::SendBufferPath(),
              environment.StoreFile("Temp_PrepareSendBuffer.bin"));
    const std::string buffer = ReadAll(environment.StoreFile("Temp_PrepareSendBuffer.bin"));
    // The regions end at 0x6600 + 0x2400 = 0x8A00, which rounds up to 0x9000 and leaves 0x600
    // bytes of zero.
    ASSERT_EQ(buffer.size(), 0x9000u);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 0x4000, page->InfoBlock().begin(),
                           [](char a, BYTE b) { return static_cast<BYTE>(a) == b; }));
    EXPECT_EQ(buffer.substr(0x4000, 0x400), Padded(ldrom, 0x400));
    EXPECT_EQ(buffer.substr(0x4400, 0x2000), Padded(aprom, 0x2000));
    EXPECT_EQ(buffer.substr(0x6400, 0x200), Padded(dataFlash, 0x200));
    EXPECT_EQ(buffer.substr(0x6600, 0x2400), Padded(spiFlash, 0x2400));
    EXPECT_EQ(buffer.substr(0x8A00), std::string(0x600, '\0'));

    // Rows that are off add nothing: the APROM alone makes whole 4 KB sectors, so no padding.
    writertest::SetFileRows(environment.dir.Write("a4k.bin", Pattern(0x1000, 5)), "", "", "");
    // The rows have changed, so the check must run again: the buffer is written from the sizes the
    // last check found.
    ASSERT_EQ(Check(), "");
    ASSERT_TRUE(page->WritePrepareSendBuffer(text)) << text;
    const std::string small = ReadAll(environment.StoreFile("Temp_PrepareSendBuffer.bin"));
    ASSERT_EQ(small.size(), 0x5000u);
    EXPECT_EQ(small.substr(0x4000), Pattern(0x1000, 5));
    // With the LDROM row off the APROM moves up to 0x4000, directly behind the information block.
    EXPECT_EQ(WordAt(small, 312), 0x4000u);
    // 0x01 is the APROM row and 0x08 Program Config, the bit that is missing from the 0x37 of the
    // test above. Whole Chip Erase, 0x20, is off here.
    EXPECT_EQ(WordAt(small, 360), 0x09u);
    char report[100];
    std::snprintf(report, sizeof report, "APROM Total Size CRC:0x%X, Size: 0x1000\r\n",
                  Crc(Pattern(0x1000, 5)));
    EXPECT_EQ(page->CrcReportText(), report);
}

TEST_F(Sonavel2Page, AFileThatChangedSinceItsCheckIsNotCopiedPastItsRegion) {
    ASSERT_EQ(Check(), "");
    // The appended bytes take the file from 5000 to 13192 bytes, past the 8192 its region was
    // given. The temporary stream closes at the end of the statement, so the page sees the grown
    // file.
    std::ofstream(g_GlobalSetting.FlashFile, std::ios::binary | std::ios::app) << Pattern(0x2000, 9);
    std::string text;
    EXPECT_FALSE(page->WritePrepareSendBuffer(text));
    EXPECT_EQ(text, "Data ReadFile Size No Match!!!");
    // A refused buffer must not stay on disk, where a later step could take it for a complete one.
    EXPECT_FALSE(std::filesystem::exists(environment.StoreFile("Temp_PrepareSendBuffer.bin")));
}

TEST_F(Sonavel2Page, CRCBlocksGrowSoThatNoRegionHasMoreThan128) {
    // At the usual 0x400 this file would need 513 blocks, far more than the table's 128 entries.
    // Dividing 0x80400 by 128 gives exactly 0x1008, the smallest block size that fits.
    const std::string big = Pattern(0x80400, 6);
    writertest::SetFileRows("", "", "", environment.dir.Write("big.bin", big));
    ASSERT_EQ(Check(), "");
    const auto& region = page->Region(CDialogWriterForQuadrixSonavel2::kSPIFlash);
    EXPECT_EQ(region.AlignedSize, 0x80400u);
    EXPECT_EQ(region.BlockSize, 0x1008u);
    EXPECT_EQ(region.BlockCRCs.size(), 128u * 4);
    EXPECT_EQ(WordAt(page->InfoBlock(), 380), 0x1008u);
    // The last entry covers the final 0x1008 bytes, showing that the larger blocks still reach the
    // end of the file.
    EXPECT_EQ(WordAt(page->InfoBlock(), 2048 + 127 * 4), Crc(big.substr(127 * 0x1008)));
}

TEST_F(Sonavel2Page, ALongChipNameIsCutToItsField) {
    // The name has 24 characters and its field 16 bytes, from 16 to 31, so 15 characters and the
    // terminating zero remain. An uncut name would run into the chip PID at offset 32.
    g_GlobalSetting.CurrentChip.ChipName = "Q07333T-ABCDEFGHIJKLMNOP";
    ASSERT_EQ(Check(), "");
    const auto block = page->InfoBlock();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data()) + 16), "Q07333T-ABCDEFG");
    EXPECT_EQ(WordAt(block, 32), kSonavel2ChipPID);
}

TEST_F(Sonavel2Page, FilesAreCheckedAgainstTheChipLimitsAndEveryFailingRowIsNamed) {
    struct Case {
        const char* name;
        size_t aprom, dataFlash, ldrom, spi;
        std::string text;
    };
    // Each limit is itself accepted and one byte more is refused. The SPI flash limit is the
    // chip's EmbeddedSPIFSize, 0x100000. Messages come in the order SPI flash, APROM, DataFlash,
    // LDROM, whatever the order of the rows, and one bad row does not hide the next.
    const std::vector<Case> cases = {
        {"all at their limits", 0x1F000, 0x1000, 0x1000, 0x100000, ""},
        {"APROM over", 0x1F001, 0x10, 0x10, 0x10, "APROM File size need smaller than 126976\n"},
        {"DataFlash over", 0x10, 0x1001, 0x10, 0x10,
         "DataFlash File size is too big. Please check the configuration setting\n"},
        {"LDROM and SPI flash over", 0x10, 0x10, 0x1001, 0x100001,
         "SPIFlash File size need smaller than 1048576\nLDROM File size need smaller than 4096\n"},
    };
    for (const Case& c : cases) {
        writertest::SetFileRows(environment.dir.Write("a.bin", Pattern(c.aprom, 1)),
                                environment.dir.Write("d.bin", Pattern(c.dataFlash, 2)),
                                environment.dir.Write("l.bin", Pattern(c.ldrom, 3)),
                                environment.dir.Write("s.bin", Pattern(c.spi, 4)));
        EXPECT_EQ(Check(), c.text) << c.name;
    }
    writertest::SetFileRows(environment.dir / "no_a.bin", environment.dir / "no_d.bin",
                            environment.dir / "no_l.bin", environment.dir / "no_s.bin");
    EXPECT_EQ(Check(), "SPIFlash File is not exist.\nAPROM File is not exist.\nDataFlash File is not exist.\n"
                       "LDROM File is not exist.\n");
    // With the data flash off in the configuration there is no room for a DataFlash file.
    page->SetConfigWords(0xFFFFFFFF, 0xFFFFFFFF);
    // Without a data flash the APROM may use all 0x20000 bytes, so only the DataFlash row is
    // named, and a single byte is already too much for it.
    writertest::SetFileRows(environment.dir.Write("a.bin", Pattern(0x20000, 1)),
                            environment.dir.Write("d.bin", Pattern(1, 2)), "", "");
    EXPECT_EQ(Check(), "DataFlash File size is too big. Please check the configuration setting\n");
}

TEST_F(Sonavel2Page, WithoutTheChipInformationManagerTheCheckFails) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    // The first two cases spoil the library, the last two the current chip. All must end in the
    // same message, because the page cannot know the limits of a chip it gets no information for.
    const Case cases[] = {
        {"no library", [&] { std::filesystem::remove(environment.dir.Path() / "exe" / "Hesperon.so"); }},
        {"no manager", [&] { environment.InstallLibrary(FLASHPRESS_HESPERON_NO_MANAGER, "Hesperon.so"); }},
        {"series without words", [] { g_GlobalSetting.CurrentChip.SeriesEnum = 0x900001; }},
        {"chip refused", [] { g_GlobalSetting.CurrentChip.ChipPID = 0; }},
    };
    for (const Case& c : cases) {
        // Each case starts from a working setup again, which puts back the library or chip the
        // previous case spoiled. The change comes after it, or Prepare would undo it.
        Prepare();
        c.arrange();
        environment.UseConsole();
        EXPECT_EQ(page->RunOperation(false, true, true), 0) << c.name;
        EXPECT_EQ(environment.StatusLines(), std::vector<std::string>{"Error: Can't get chip information.\n"})
            << c.name;
        EXPECT_FALSE(std::filesystem::exists(environment.StoreFile("Temp_PrepareSendBuffer.bin"))) << c.name;
    }
}

TEST_F(Sonavel2Page, ConsoleEraseProgramVerifyWritesTheSendBufferIntoTheBox) {
    environment.UseConsole();
    // The arguments are erase, program and verify, in that order.
    ASSERT_EQ(page->RunOperation(true, true, true), 1);
    EXPECT_EQ(environment.StatusLines(),
              (std::vector<std::string>{
                  "Information: Erase Sector...", "Information: Erase All Sector Success!!!",
                  "Information: SPIFlash Programming...", "Information: SPIFlash Programming Success!!!",
                  "Information: Verify SPIFlash Sector...", "Information: SPIFlash File Verify Success!!!",
                  "Information: All Process Success!!!"}));
    const std::string buffer = ReadAll(environment.StoreFile("Temp_PrepareSendBuffer.bin"));
    // Bit 0x20 is Whole Chip Erase. The test leaves the erase setting alone, so the bit follows
    // from the first argument of the run.
    EXPECT_EQ(WordAt(buffer, 360) & 0x20u, 0x20u);
    const std::string flash = ReadAll(environment.SimFile("M4", "flash1.bin"));
    EXPECT_TRUE(flash.substr(0, buffer.size()) == buffer);
    // Beyond the buffer the flash must still read as erased; anything else there would mean that
    // the run wrote too far.
    EXPECT_EQ(flash.find_first_not_of('\xFF', buffer.size()), std::string::npos);
    const auto received = Received();
    // The 0x9000-byte buffer is nine sectors of 4 KB, one 0x28 command for each.
    EXPECT_EQ(std::count(received.begin(), received.end(), 0x28), 9);
}

TEST_F(Sonavel2Page, VerifyOnlyFlippedBitMissingFileAndMissingBox) {
    ASSERT_EQ(page->RunOperation(false, true, false), 1);
    // Marks the end of the programming run in the log, so that only the commands of the
    // verify-only run are judged. Neither 0x28 nor 0x32 may be among them.
    const size_t before = Received().size();
    environment.UseConsole();
    ASSERT_EQ(page->RunOperation(false, false, true), 1);
    const auto after = Received();
    EXPECT_TRUE(std::none_of(after.begin() + static_cast<ptrdiff_t>(before), after.end(),
                             [](uint8_t sub) { return sub == 0x28 || sub == 0x32; }));

    // One changed byte fails it wherever it lies: in either half of a verify piece, and at the
    // last byte the box was sent.
    const std::string path = environment.SimFile("M4", "flash1.bin");
    const std::string programmed = ReadAll(path);
    const size_t sent = ReadAll(environment.StoreFile("Temp_PrepareSendBuffer.bin")).size();
    // Keeps the offset 0x5000 well inside what was sent; a change beyond the sent bytes would
    // prove nothing about the verify.
    ASSERT_GT(sent, 0x6000u);
    for (const size_t offset : {size_t{0x5000}, size_t{0x5000 + CQuadrixM4Cmd::kVerifyPieceSize - 0x10}, sent - 1}) {
        SCOPED_TRACE(offset);
        // Each pass starts from the programmed contents, so exactly one byte differs and no pass
        // inherits the change of the one before.
        std::string flash = programmed;
        flash[offset] = static_cast<char>(flash[offset] ^ 0x80);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << flash;
        environment.UseConsole();
        EXPECT_EQ(page->RunOperation(false, false, true), 0);
        EXPECT_EQ(environment.StatusLines().back(), "Error: SPIFlash Verify Fail!!!");
    }
    // Puts the flash back, so that the failures that follow come from the file and the missing box
    // alone.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << programmed;

    g_GlobalSetting.LDROMFile = environment.dir / "none.bin";
    // Starts the captured lines afresh, which lets the comparison below expect this run's single
    // error and nothing from earlier runs.
    environment.UseConsole();
    EXPECT_EQ(page->RunOperation(false, true, true), 0);
    EXPECT_EQ(environment.StatusLines(), std::vector<std::string>{"Error: LDROM File is not exist.\n"});

    // The files are judged before the box is looked for: with them right, no box is the error.
    g_GlobalSetting.UseLDROMFile = 0;
    // A folder of its own with only the M0 box, so no M4 box is there to be opened.
    environment.Simulate(writertest::M0Box(), "sim-m0");
    environment.UseConsole();
    EXPECT_EQ(page->RunOperation(false, true, true), 0);
    EXPECT_EQ(environment.StatusLines(), std::vector<std::string>{"Error: Open Device Fail!!!"});
}

TEST_F(Sonavel2Page, WindowShowsTheCRCReportAndTheConnectionCheck) {
    ASSERT_EQ(page->RunOperation(false, true, true), 1);
    // The run reports to the window by messages. Without handling them here the frame would still
    // show its state from before the run.
    platform::PumpThreadMessages();
    // A reference to the frame's state, so the later expectations read what the check has changed
    // and not a copy taken now.
    const auto& shown = page->Frame().Shown();
    EXPECT_TRUE(shown.CrcReportShown);
    EXPECT_EQ(shown.CrcReport, page->CrcReportText());
    EXPECT_EQ(shown.Status, "All Process Success!!!");
    EXPECT_EQ(shown.StatusColor, sGangPage::kGreen);

    platform::MessageRecorder notify;
    page->SetOpenNotifyWindow(&notify);
    page->RunCommand(CWriterPageFrame::kCommandCheck);
    platform::PumpThreadMessages();
    EXPECT_EQ(shown.Status, "Connect");
    EXPECT_EQ(shown.FirmwareLine, "Firmware Version: 03.00.00.01");
    // The window that asked to be told hears of the connection exactly once.
    EXPECT_EQ(notify.MessagesWithId(WM_USER + 2).size(), 1u);
    EXPECT_TRUE(page->Frame().Page().bConnected);

    // Commands 3 and 4 are taken and do nothing.
    page->RunCommand(CWriterPageFrame::kCommandUpdate);
    page->RunCommand(CWriterPageFrame::kCommandUpload);

    environment.Simulate(writertest::M0Box(), "sim-m0");
    page->RunCommand(CWriterPageFrame::kCommandCheck);
    platform::PumpThreadMessages();
    // A box is present but of the wrong kind, which gives its own message and clears the connected
    // state left by the earlier check.
    EXPECT_EQ(shown.Status, "Current chip is not match with this board.");
    EXPECT_FALSE(page->Frame().Page().bConnected);
}

TEST_F(Sonavel2Page, AnEmptyWriteReportsAWholeTransfer) {
    environment.UseConsole();
    std::string text;
    // The test drives the command object directly, past the page's file check, so it has to open
    // and close the device itself.
    ASSERT_EQ(page->M4Cmd().OpenDevice(), 1);
    EXPECT_TRUE(page->M4Cmd().WriteSPIFlash(environment.dir.Write("empty.bin", ""), text));
    page->M4Cmd().CloseDevice();
    EXPECT_EQ(text, "SPIFlash Programming Success!!!");
    const auto lines = environment.ConsoleLines();
    // With nothing to send, no share of the total can be worked out, yet the progress must still
    // end at 100.
    EXPECT_EQ(lines.back(), "Progress:  100 % ");
}
