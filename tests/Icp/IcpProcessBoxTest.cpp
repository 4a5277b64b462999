// The online box's process flow against the simulated box, with the target's memories read back:
// program and verify, verify alone, the size limits, binary files, captures, the page access on
// whole pages, injected box faults, the SPI flash with its LDO enable images.
#include "IcpFlowTestSupport.h"

#include "Common/ObjFile/C_CodeFile.h"
#include "Common/ObjFile/C_MCPFile.h"
#include "Support/SealedChangeGate.h"

#include <cstdio>
#include <filesystem>

using icptest::Bytes;
using icptest::IcpFlowTest;
using icptest::Pattern;

namespace {

// Checksum as `C_CodeFile` computes it, used as the expected value in the configuration. The
// results of `Open` and `VerifyChecksum` are not looked at, so pass only a path that an object
// file was just built at.
WORD FileChecksum(const std::string& path) {
    C_CodeFile file;
    file.Open(path.c_str());
    WORD sum = 0;
    file.VerifyChecksum(&sum);
    return sum;
}

// Copies `count` bytes starting at `from`. There is no bounds check: `from + count` must not
// exceed the size of `bytes`.
Bytes Slice(const Bytes& bytes, size_t from, size_t count) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                 bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
}

} // namespace

TEST_F(IcpFlowTest, OnlineBoxProgramsVerifiesAndVerifiesAgainWithoutErasing) {
    Simulate(OnlineBox(), "");
    const Bytes aprom = Pattern(0x9001);
    // The four configuration bytes are stored low byte first: 78 56 34 12 reads as 0x12345678, the
    // word expected in `config.bin` below.
    const std::string object = Object("tone.obj", {aprom}, {0x78, 0x56, 0x34, 0x12});
    UseFile(object);
    ASSERT_EQ(Process(1), 1) << LastStatus();
    EXPECT_EQ(LastStatus().rfind("Information: All Process Success...", 0), 0u) << LastStatus();
    EXPECT_TRUE(Printed("Information: Flash writing && verifying..."));
    EXPECT_TRUE(Printed("Information: Flash writing && verifying successfully"));
    const Bytes chip = State("aprom.bin");
    EXPECT_EQ(Slice(chip, 0, aprom.size()), aprom);
    // The image is 0x9001 bytes long, so the remaining 0x6FFF bytes of the 64 KiB flash must still
    // be in the erased state, 0xFF.
    EXPECT_EQ(Slice(chip, aprom.size(), 0x10000 - aprom.size()), Bytes(0x10000 - aprom.size(), 0xFF));
    EXPECT_EQ(Slice(State("config.bin"), 0, 12), ConfigByWord(0x12345678, FileChecksum(object)));

    // Verify alone on the programmed chip passes and sends no erase.
    const size_t erases = CountOf(0xE9);
    // These options stay in force for the loop below as well. With erase or download on, each run
    // would restore the byte that was changed on purpose.
    Options(0, 0, 1);
    ASSERT_EQ(Process(1), 1) << LastStatus();
    EXPECT_TRUE(Printed("Information: Flash verifying successfully"));
    EXPECT_EQ(CountOf(0xE9), erases);

    // One byte changed on the chip fails the verify at its address, and the chip keeps it: in
    // either half of a 16 KiB piece and at the image's last byte.
    const Bytes programmed = State("aprom.bin");
    // With pieces of 0x4000 bytes, 0x4123 is offset 0x123 of the second piece, 0x7F00 is offset
    // 0x3F00 of the same piece, and the last byte, 0x9000, lies in the short third piece.
    for (const size_t at : {size_t{0x4123}, size_t{0x7F00}, aprom.size() - 1}) {
        // Starts from the good image each time, so exactly one byte differs and the reported
        // address is unambiguous.
        Bytes changed = programmed;
        changed[at] ^= 0x01;
        icptest::WriteBytes(env.SimFile("ICP", "aprom.bin"), changed);
        EXPECT_EQ(Process(1), 0);
        char expected[64];
        std::snprintf(expected, sizeof expected, "Error: Flash verifying fail (address:0x%08zX)", at);
        EXPECT_EQ(LastStatus(), expected);
        EXPECT_EQ(State("aprom.bin"), changed);
    }
}

TEST_F(IcpFlowTest, FlashImageUpToTheChipsSize) {
    struct Case {
        size_t size;
        int result;
        std::string last;
    };
    // The limit is inclusive: 0x10000 bytes fill the chip exactly and pass, one byte more is
    // refused.
    const std::vector<Case> cases = {
        {0x10000, 1, ""},
        {0x10001, 0, "Error: Flash data size(0x00010001) is over chip flash size(0x00010000)"},
    };
    int folder = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        Simulate(OnlineBox(), "", "sim" + std::to_string(folder++));
        UseFile(Object("size.obj", {Pattern(c.size)}, {0xFF, 0xFF, 0xFF, 0xFF}));
        EXPECT_EQ(Process(1), c.result) << LastStatus();
        if (c.result == 0) {
            EXPECT_EQ(LastStatus(), c.last);
            // 0xE6 is the write command, so a count of 0 shows that the size check comes before
            // the first write, not after a partly written image.
            EXPECT_EQ(CountOf(0xE6), 0u) << "refused before anything is written";
        }
    }
}

TEST_F(IcpFlowTest, BinaryFileProgramsTheFlashAndPutsTheChipsConfigurationBack) {
    Simulate(OnlineBox(), "");
    // The chip's own configuration is 16 recognisable bytes followed by 16 of 0xFF. It is put on
    // the chip before the run, so that the run has something to back up.
    Bytes config(32, 0xFF);
    const Bytes own = {0x7E, 0x01, 0x02, 0x03, 0x44, 0x55, 0x66, 0x77,
                       0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    std::copy(own.begin(), own.end(), config.begin());
    // The file is written before the simulated box has run, so its folder may not exist yet.
    std::filesystem::create_directories(
        std::filesystem::path(env.SimFile("ICP", "config.bin")).parent_path());
    icptest::WriteBytes(env.SimFile("ICP", "config.bin"), config);
    const Bytes image = Pattern(0x5000, 9);
    // A plain binary carries image bytes only and no configuration, which is why the chip's own
    // has to survive the erase.
    UseFile(env.dir.Write("image.bin", icptest::AsText(image)));
    ASSERT_EQ(Process(1), 1) << LastStatus();
    EXPECT_EQ(Slice(State("aprom.bin"), 0, image.size()), image);
    EXPECT_TRUE(Printed("Information: Write backup configuration successfully"));
    EXPECT_EQ(State("config.bin"), config) << "erased by the run, written back from the backup";
}

TEST_F(IcpFlowTest, CapturesOnlyWithStoreMiddleDataAndOnlyForTheSidesThatRun) {
    struct Case {
        BYTE store;
        BYTE download;
        BYTE verify;
        bool written;
        bool read;
    };
    // Columns are store, download, verify, then the two files expected. For example {1, 0, 1}
    // verifies only, so `flash_read.bin` appears and `flash_write.bin` does not.
    const std::vector<Case> cases = {
        {0, 1, 1, false, false}, {1, 1, 1, true, true}, {1, 0, 1, false, true}, {1, 1, 0, true, false}};
    const Bytes aprom = Pattern(0x4800, 3);
    int folder = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(folder);
        // The store folder is shared by the rows. Unless it is emptied, a capture from an earlier
        // row would make the `exists` checks pass or fail wrongly.
        std::filesystem::remove_all(env.dir.Path() / "StoreData");
        std::filesystem::create_directories(env.dir.Path() / "StoreData");
        Simulate(OnlineBox(), "", "sim" + std::to_string(folder++));
        UseFile(Object("cap.obj", {aprom}, {0xFF, 0xFF, 0xFF, 0xFF}));
        if (c.download == 0) {
            // Verify alone needs the chip programmed first.
            g_GlobalSetting.StoreCopy = 0;
            // This preparing run has captures switched off, otherwise its own `flash_write.bin`
            // would be taken for one from the verify-only run.
            Options(1, 1, 0);
            ASSERT_EQ(Process(1), 1) << LastStatus();
        }
        g_GlobalSetting.StoreCopy = c.store;
        // The first two options go together. In the verify-only row both are 0, so the run neither
        // erases nor rewrites what the preparing run put on the chip.
        Options(c.download, c.download, c.verify);
        ASSERT_EQ(Process(1), 1) << LastStatus();
        EXPECT_EQ(std::filesystem::exists(env.StoreFile("flash_write.bin")), c.written);
        EXPECT_EQ(std::filesystem::exists(env.StoreFile("flash_read.bin")), c.read);
        if (c.written) {
            EXPECT_EQ(icptest::ReadBytes(env.StoreFile("flash_write.bin")), aprom);
        }
        if (c.read) {
            EXPECT_EQ(icptest::ReadBytes(env.StoreFile("flash_read.bin")), aprom);
        }
    }
}

TEST_F(IcpFlowTest, WritePagesKeepsTheRestOfEveryPageItTouches) {
    struct Case {
        DWORD address;
        Bytes data;
    };
    // A page is 4 bytes here. Address 0x106 with four bytes ends at 0x109 and so touches the pages
    // at 0x104 and 0x108, while 0x101 to 0x103 stays inside the page at 0x100.
    const std::vector<Case> cases = {
        {0x101, {0x11, 0x22, 0x33}},       // three bytes in mid-page
        {0x106, {0x44, 0x55, 0x66, 0x77}}, // across a page boundary, both ends partial
        {0x200, {0x01, 0x02, 0x03, 0x04}}, // one whole page
    };
    Simulate(OnlineBox(), "");
    // The page's paged writes are driven here outside a run, as a sealed run drives them.
    const testsupport::SealedChangeGate gate;
    // The range around all three writes gets non-blank bytes, for example 0x81 at 0x101, so that a
    // neighbour lost or altered by the page handling shows up. Blank neighbours would hide a page
    // that was not merged.
    Bytes before(0x10000, 0xFF);
    for (size_t i = 0x100; i < 0x208; ++i) {
        before[i] = static_cast<BYTE>(0x80 | i);
    }
    auto page = MakePage(0);
    ASSERT_EQ(page->OnlineCmd().OpenDevice(), 1);
    // The one-byte buffer is a temporary that lives until the end of this statement, long enough
    // for the call; the value read is thrown away.
    ASSERT_EQ(page->ReadPages(Bytes(1).data(), 1, 0), 1); // the image exists from here on
    icptest::WriteBytes(env.SimFile("ICP", "aprom.bin"), before);
    Bytes expected = before;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        ASSERT_EQ(page->WritePages(c.data.data(), static_cast<DWORD>(c.data.size()), c.address), 1);
        for (size_t i = 0; i < c.data.size(); ++i) {
            // At 0x101 the old 0x81 and the new 0x11 leave 0x01. `expected` carries over from row
            // to row, as the chip does.
            expected[c.address + i] &= c.data[i]; // the target's flash only clears bits
        }
        // Compares the whole 64 KiB, so a write that strays anywhere fails, not only one next to
        // the data.
        EXPECT_EQ(State("aprom.bin"), expected);
        Bytes back(c.data.size());
        ASSERT_EQ(page->ReadPages(back.data(), static_cast<DWORD>(back.size()), c.address), 1);
        // Compared with the cleared-bits result, not with `c.data`, because the old contents were
        // not erased first.
        EXPECT_EQ(back, Slice(expected, c.address, c.data.size()));
    }
    page->OnlineCmd().CloseDevice();
}

TEST_F(IcpFlowTest, VerifyAfterWriteAsksWhenTheFlashDoesNotHoldWhatWasWritten) {
    // The fault makes byte 1 of the first 0xE7 read come back as 0x00. No byte of the data below
    // is 0x00, so the comparison is bound to fail.
    Simulate(OnlineBox("disk", "FaultRead=E7#1 byte 1 0x00\n"), "");
    const testsupport::SealedChangeGate gate;
    auto page = MakePage(0);
    ASSERT_EQ(page->OnlineCmd().OpenDevice(), 1);
    // Switched on directly in the access block, since no process run happens here.
    page->OnlineCmd().GetAccessBlock().dwVerifyAfterWrite = 1;
    const Bytes data = {0xA1, 0xA2, 0xA3, 0xA4};
    // The failure is reported twice: by the return value 0 and by the question checked below.
    EXPECT_EQ(page->WritePages(data.data(), 4, 0x40), 0);
    ASSERT_FALSE(Questions().empty());
    EXPECT_EQ(Questions().back(), "Error: Verify download data fail. Flash may be broken.");
    page->OnlineCmd().CloseDevice();
}

TEST_F(IcpFlowTest, BoxFaultsFailTheRunWithTheirAddress) {
    struct Case {
        const char* name;
        std::string fault;
        std::string last;
    };
    // Receipt 1 of 0xE6 and 0xE7 is the configuration backup, then the blank checks read.
    const std::vector<Case> cases = {
        {"second flash write refused", "FaultWrite=E6#2 fail\n",
         "Error: Flash writing fail (address:0x00004000, size:0x00004000)"},
        {"a byte flipped in a read-back", "FaultRead=E7#7 byte 0x10 0x00\n",
         "Error: Flash verifying fail (address:0x00000010)"},
        {"box unplugged while writing", "FaultGone=E6#1 unplug\n",
         "Error: Flash writing fail (address:0x00000000, size:0x00004000)"},
    };
    int folder = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Simulate(OnlineBox("disk", c.fault), "", "sim" + std::to_string(folder++));
        // 0x8000 bytes go out as two writes of 0x4000, so refusing the second names address 0x4000
        // and unplugging at the first names address 0. The flipped read-back hits the seventh 0xE7
        // read: changing how many reads come before the verify moves that fault, and the pattern
        // must not hold 0x00 at offset 0x10 or nothing would differ.
        UseFile(Object("fault.obj", {Pattern(0x8000, 5)}, {0xFF, 0xFF, 0xFF, 0xFF}));
        EXPECT_EQ(Process(1), 0);
        EXPECT_EQ(LastStatus(), c.last);
        // Scans every status line rather than the last one, so a success message printed before
        // the error fails the test too.
        for (const auto& line : env.StatusLines()) {
            EXPECT_EQ(line.find("All Process Success"), std::string::npos) << line;
        }
    }
}

TEST_F(IcpFlowTest, ObjectForAnotherChipWritesNothingOnEitherOnlinePath) {
    // The emulator finds a K210L board, so path 0 is refused because of the object's chip name and
    // not for want of a chip.
    const std::string driver =
        "PDID=0x00AB2101\n[Probe.K210L]\nResult=0\nBoxFound=1\nBoardFound=1\nChipId=0x2101\n";
    int folder = 0;
    // Path 0 is the emulator and path 1 the box; both are simulated in each round and must end
    // with the same message.
    for (int path : {0, 1}) {
        SCOPED_TRACE(path);
        Simulate(OnlineBox(), driver, "sim" + std::to_string(folder++));
        UseFile(Object("other.obj", {Pattern(0x100)}, {0xFF, 0xFF, 0xFF, 0xFF}, "K210M"));
        EXPECT_EQ(Process(path), 0);
        EXPECT_EQ(LastStatus(), "Error: Target chip (K210L) is not compatible with this obj file (K210M)");
        // Both counts are unsigned, so a sum of 0 means that neither an erase nor a write was sent
        // to the box.
        EXPECT_EQ(CountOf(0xE9) + CountOf(0xE6), 0u);
        for (const std::string& call : DriverCalls()) {
            // `rfind` with position 0 matches only at the start of the line, so this is a test for
            // calls that begin with "Erase".
            EXPECT_EQ(call.rfind("Erase", 0), std::string::npos) << call;
            EXPECT_EQ(call.rfind("Write", 0), std::string::npos) << call;
        }
    }
}

TEST_F(IcpFlowTest, PackageEntriesGiveTheFlashTheSpiFlashAndTheConfiguration) {
    // This is a local copy; the changed field takes effect only through `SetChip`.
    sChipInfo chip = Chip();
    chip.IsSkipEnLDO33BeforeProgramSPIFlash = 1;
    SetChip(chip);
    Simulate(OnlineBox(), "");
    const Bytes aprom = Pattern(0x4100, 12);
    const Bytes spi = Pattern(0x2200, 13);
    const std::string inner = Object("inner.obj", {aprom}, {0x0D, 0x0C, 0x0B, 0x0A});
    const std::string spiObject = Object("spi.obj", {spi}, {0xFF, 0xFF, 0xFF, 0xFF});
    C_MCPFile package;
    // The expected returns are 0 for the first entry and 1 for the second, so 0 is not a failure
    // here.
    ASSERT_EQ(package.AddObjectFile(inner.c_str(), 0, 0, 0), 0);
    // The 3 picks the SPI flash: the data is read back from `flash3.bin` below.
    ASSERT_EQ(package.AddObjectFile(spiObject.c_str(), 1, 3, 0), 1);
    const std::string path = (env.dir.Path() / "pack.obj").string();
    ASSERT_TRUE(package.Save(path.c_str()));
    UseFile(path);
    ASSERT_EQ(Process(1), 1) << LastStatus();
    EXPECT_EQ(Slice(State("aprom.bin"), 0, aprom.size()), aprom);
    EXPECT_EQ(Slice(State("flash3.bin"), 0, spi.size()), spi);
    // The configuration carries the entry's own checksum, not the package's.
    EXPECT_EQ(Slice(State("config.bin"), 0, 12), ConfigByWord(0x0A0B0C0D, FileChecksum(inner)));
}
