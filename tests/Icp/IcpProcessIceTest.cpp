// The emulator path's process flow against the stand-in driver, whose chip memory is read back
// from the simulation folder: program and verify, several SPI flashes, both configuration layouts
// with the object checksum check on both online paths, and the program log's entry per run.
#include "IcpFlowTestSupport.h"

#include "Common/ObjFile/C_CodeFile.h"

#include <cstdio>
#include <filesystem>
#include <sstream>

using icptest::Bytes;
using icptest::IcpFlowTest;
using icptest::Pattern;

namespace {

// Begins with plain keys and ends with the probe section. A fault line must therefore be put in
// front of this text; appended, it would belong to `[Probe.K210L]`.
const std::string kDriver = "PDID=0x00AB2101\nSpiId=0xEF4014\nAprSize=64K\n"
                            "[Probe.K210L]\nResult=0\nBoxFound=1\nBoardFound=1\nChipId=0x2101\n";

Bytes Slice(const Bytes& bytes, size_t from, size_t count) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                 bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
}

// The checksum a run is expected to store in the configuration. The callers pass a file they have
// just built; a failed `Open` is not reported.
WORD FileChecksum(const std::string& path) {
    C_CodeFile file;
    file.Open(path.c_str());
    WORD sum = 0;
    file.VerifyChecksum(&sum);
    return sum;
}

} // namespace

// Adds access to the emulator side. The driver keeps its chip memory in the `halcyd` folder, apart
// from the box's, so `Driven` and `State` can tell which of the two a run has written.
class IcpIceFlowTest : public IcpFlowTest {
protected:
    Bytes Driven(const std::string& name) const { return State(name, "halcyd"); }
    // Counts the driver calls that begin with `prefix`. Position 0 in `rfind` allows a match at
    // the start of the line only, so arguments after the call name do not matter.
    size_t Calls(const std::string& prefix) const {
        size_t count = 0;
        for (const std::string& line : DriverCalls()) {
            count += line.rfind(prefix, 0) == 0 ? 1 : 0;
        }
        return count;
    }
};

TEST_F(IcpIceFlowTest, EmulatorProgramsVerifiesAndVerifiesAgainWithoutErasing) {
    Simulate("[Simulation]\n", kDriver);
    // 0x8800 bytes are two full 16 KiB pieces and a short one of 0x800, so the last piece is
    // covered as well.
    const Bytes aprom = Pattern(0x8800, 6);
    const Bytes spi = Pattern(0x4100, 7);
    // The images are given by position: the first goes to the chip's flash, the third to the SPI
    // flash, and the second is left empty.
    const std::string object = Object("tone.obj", {aprom, {}, spi}, {0x21, 0x43, 0x65, 0x87});
    UseFile(object);
    ASSERT_EQ(Process(0), 1) << LastStatus();
    EXPECT_EQ(LastStatus().rfind("Information: All Process Success...", 0), 0u);
    for (const char* line : {"Information: Erasing End...", "Information: Enable LDO33 Success!!!",
                             "Information: Flash writing && verifying successfully",
                             "Information: SPIFlash(0x00EF4014) writing && verifying....",
                             "Information: SPIFlash writing && verifying successfully",
                             "Information: Configuration writing && verifying successfully"}) {
        EXPECT_TRUE(Printed(line)) << line;
    }
    EXPECT_EQ(Slice(Driven("aprom.bin"), 0, aprom.size()), aprom);
    // The byte right behind the image is still erased, so the short last piece was not written
    // past its end.
    EXPECT_EQ(Driven("aprom.bin")[aprom.size()], 0xFF);
    EXPECT_EQ(Slice(Driven("spiflash.bin"), 0, spi.size()), spi);
    EXPECT_EQ(Slice(Driven("config.bin"), 0, 12), ConfigByWord(0x87654321, FileChecksum(object)));

    const size_t erases = Calls("EraseWholeChip");
    // One run erases once. The count then serves as the baseline that the verify-only run must not
    // raise.
    EXPECT_EQ(erases, 1u);
    // Stays in force for the loop below, where a run that programmed again would repair the
    // changed byte and pass.
    Options(0, 0, 1);
    ASSERT_EQ(Process(0), 1) << LastStatus();
    EXPECT_TRUE(Printed("Information: Flash verifying successfully"));
    EXPECT_EQ(Calls("EraseWholeChip"), erases);

    // One changed byte fails the verify at its address: in either half of a 16 KiB piece and at
    // the image's last byte.
    const Bytes programmed = Driven("aprom.bin");
    // 0x8000 is the first byte of the third piece, 0x7FF0 lies in the second half of the second,
    // and the last byte is 0x87FF.
    for (const size_t at : {size_t{0x8000}, size_t{0x7FF0}, aprom.size() - 1}) {
        Bytes changed = programmed;
        changed[at] ^= 0x80;
        icptest::WriteBytes(env.SimFile("halcyd", "aprom.bin"), changed);
        EXPECT_EQ(Process(0), 0);
        char expected[64];
        std::snprintf(expected, sizeof expected, "Error: Flash verifying fail (address:0x%08zX)", at);
        EXPECT_EQ(LastStatus(), expected);
    }
}

TEST_F(IcpIceFlowTest, SeveralSpiFlashesAskBeforeEachNextOne) {
    struct Case {
        int answer;
        int result;
        size_t firstByteFrom; // which half of the object the flash holds at 0 afterwards
    };
    // The simulation has one SPI flash file, so after OK the second half overwrites the first at
    // address 0 and the flash holds the object from 0x1000 on. After Cancel the first half stays,
    // and the run fails.
    const std::vector<Case> cases = {{IDOK, 1, 0x1000}, {IDCANCEL, 0, 0}};
    const Bytes spi = Pattern(0x2000, 11);
    int folder = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        Simulate("[Simulation]\n", kDriver, "sim" + std::to_string(folder++));
        // `SS:4096` makes the flashes 0x1000 bytes each, which splits the 0x2000-byte image into
        // two halves.
        UseFile(Object("two.obj", {Pattern(0x100), {}, spi}, {0xFF, 0xFF, 0xFF, 0xFF}, "K210L", "SS:4096"));
        g_GlobalSetting.StoreCopy = 1;
        // The list of questions grows over the rows, so each row compares with the count before
        // its own run.
        const size_t asked = Questions().size();
        // The answer has to be queued before the run, because the question comes up in the middle
        // of `Process`.
        m_prompt.PushAnswer(c.answer);
        EXPECT_EQ(Process(0), c.result) << LastStatus();
        ASSERT_EQ(Questions().size(), asked + 1);
        EXPECT_EQ(m_prompt.Questions().back().caption, "SPIFlash");
        EXPECT_EQ(Questions().back().rfind("SPIFlash download completed.\nPlease manually switch", 0), 0u);
        EXPECT_EQ(Slice(Driven("spiflash.bin"), 0, 0x1000), Slice(spi, c.firstByteFrom, 0x1000));
        // The first half is captured in both rows: it is written before the question is asked.
        EXPECT_EQ(icptest::ReadBytes(env.StoreFile("spi_write_0.bin")), Slice(spi, 0, 0x1000));
        if (c.result == 1) {
            EXPECT_EQ(icptest::ReadBytes(env.StoreFile("spi_write_1.bin")), Slice(spi, 0x1000, 0x1000));
        } else {
            EXPECT_EQ(LastStatus(), "Error: Skip downloading to the next SPIFlash");
        }
        g_GlobalSetting.StoreCopy = 0;
    }
}

TEST_F(IcpIceFlowTest, BothConfigurationLayoutsOnBothOnlinePathsAndTheirChecksumCheck) {
    env.dir.Write("exe/Diag/FLASH_LDOEN.bin", "LDO-FLASH");
    env.dir.Write("exe/Diag/USRCFG_LDOEN.bin", "CFG!");
    struct Case {
        int path;
        bool bySize;
    };
    const std::vector<Case> cases = {{0, false}, {0, true}, {1, false}, {1, true}};
    // Six bytes tell the layouts apart. By word only the first four appear, as 0x44332211; by size
    // all six are copied.
    const Bytes info = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    int folder = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.path) + (c.bySize ? " by size" : " by word"));
        sChipInfo chip = Chip();
        chip.WriteCfgBySize = c.bySize ? 1 : 0;
        chip.CfgSize = c.bySize ? 20 : 16;
        SetChip(chip);
        Simulate(OnlineBox(), kDriver, "sim" + std::to_string(folder++));
        const std::string object = Object("cfg.obj", {Pattern(0x300)}, info);
        UseFile(object);
        ASSERT_EQ(Process(c.path), 1) << LastStatus();
        const WORD sum = FileChecksum(object);
        Bytes expected = ConfigByWord(0x44332211, sum);
        if (c.bySize) {
            // The 20 bytes by size are: 0 to 5 from the object, 6 to 11 zero, 12 to 15 0xFF, 16
            // and 17 the checksum with its low byte first, 18 and 19 zero. A checksum of 0x1234
            // would be stored as 34 12.
            expected = Bytes(20, 0);
            std::copy(info.begin(), info.end(), expected.begin());
            std::fill(expected.begin() + 12, expected.begin() + 16, 0xFF);
            expected[16] = static_cast<BYTE>(sum);
            expected[17] = static_cast<BYTE>(sum >> 8);
        }
        // Each path writes to its own simulated chip, so the configuration must be read from the
        // side that ran.
        const Bytes config = c.path == 0 ? Driven("config.bin") : State("config.bin");
        EXPECT_EQ(Slice(config, 0, expected.size()), expected);

        // A new page knows nothing of the run above, so the check has to read the configuration
        // from the chip. The path is set and the object loaded by `PrepareProgramData` before the
        // check is called.
        auto page = MakePage(0);
        page->SetICPMode(c.path);
        page->PrepareProgramData();
        EXPECT_EQ(page->CheckOBJFileWithConfigChecksum(), 1);
        EXPECT_EQ(LastStatus(), "Information: The checksums match the object and the configuration");
    }
}

TEST_F(IcpIceFlowTest, ChecksumCheckMismatchAndReadFailure) {
    struct Case {
        const char* name;
        int path;
        std::string driverFault;
        std::string boxFault;
        bool changeChip;
        std::string last;
    };
    const std::vector<Case> cases = {
        {"emulator, other checksum", 0, "", "", true,
         "Error: The checksums do not match the object and the configuration"},
        {"emulator, read fails", 0, "Fail=ReadConfigBlock\n", "", false, "Error: Configuration reading fail"},
        {"box, other checksum", 1, "", "", true,
         "Error: The checksums do not match the object and the configuration"},
        {"box, read fails", 1, "", "FaultRead=E7 fail\n", false, "Error: Configuration reading fail"},
    };
    int folder = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The driver's fault goes in front of `kDriver` so that it stays outside the probe
        // section.
        Simulate(OnlineBox("disk", c.boxFault), c.driverFault + kDriver, "sim" + std::to_string(folder++));
        UseFile(Object("cfg.obj", {Pattern(0x300)}, {0x01, 0x02, 0x03, 0x04}));
        // The two chips keep configuration files of different sizes, 256 bytes for the emulator
        // and 32 for the box. A single byte other than 0xFF is enough here to disagree with the
        // object.
        Bytes config(c.path == 0 ? 256 : 32, 0xFF);
        config[8] = 0x5A;
        const std::string file =
            c.path == 0 ? env.SimFile("halcyd", "config.bin") : env.SimFile("ICP", "config.bin");
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        // No run has programmed these chips. The rows with a failing read need no contents, since
        // the check never gets to compare them.
        if (c.changeChip) {
            icptest::WriteBytes(file, config);
        }
        auto page = MakePage(0);
        page->SetICPMode(c.path);
        page->PrepareProgramData();
        // A mismatch and a failed read both return 0; only the status line below tells them apart.
        EXPECT_EQ(page->CheckOBJFileWithConfigChecksum(), 0);
        EXPECT_EQ(LastStatus(), c.last);
    }
}

TEST_F(IcpIceFlowTest, EveryProcessRunWritesOneProgramLogEntry) {
    // The library has to be in place before `LoadProgramLog` is called on either page.
    env.InstallLibrary(FLASHPRESS_QUILLSTAND_FULL, "Quillstand.so");
    g_GlobalSetting.IsSupportProgramLogToExcel = 1;
    std::filesystem::create_directories(g_GlobalSetting.ProgramLogFolder);
    Simulate("[Simulation]\n", kDriver);
    UseFile(Object("Tone.obj", {Pattern(0x200)}, {0xFF, 0xFF, 0xFF, 0xFF}));

    // Must be built like the image in the object above, because the expected checksum in the log
    // is computed from it.
    const Bytes aprom = Pattern(0x200);
    {
        auto page = MakePage(0);
        ASSERT_EQ(page->LoadProgramLog(), 1);
        ASSERT_EQ(page->ConsoleProcess(0), 1) << LastStatus();
        // Each page is closed and gone before the next one opens the same log, and both before the
        // file is read.
        page->OnDestroy();
    }
    // The second run fails: the driver refuses to erase.
    env.dir.Write("sim/halcyd.ini", "[Driver]\nFail=EraseWholeChip\n" + kDriver);
    {
        // The driver's settings were replaced as a whole, which is why that text carries its own
        // `[Driver]` header, with the fault placed before the probe section.
        auto page = MakePage(0);
        ASSERT_EQ(page->LoadProgramLog(), 1);
        EXPECT_EQ(page->ConsoleProcess(0), 0);
        page->OnDestroy();
    }
    // The log is named after the object, `Tone.obj` giving `Tone.xlsx`. The library used here
    // writes plain text, one line per entry, so it can be split with `getline`.
    std::istringstream log(ReadFile(g_GlobalSetting.ProgramLogFolder + "/Tone.xlsx"));
    std::vector<std::string> entries;
    for (std::string line; std::getline(log, line);) {
        entries.push_back(line);
    }
    unsigned sum = 0;
    for (BYTE b : aprom) {
        sum += b;
    }
    char head[64];
    // The logged checksum is the byte sum cut to 16 bits. 512 bytes can add up to 0x1FE00, which
    // would be logged as 0xFE00.
    std::snprintf(head, sizeof head, "0,0x%.4X,0,All Process Success...", sum & 0xFFFF);
    ASSERT_EQ(entries.size(), 2u);
    // Only the start of the successful entry is compared; anything after the message is left open.
    EXPECT_EQ(entries[0].rfind(head, 0), 0u) << entries[0];
    // The entry number goes on from 0 to 1 although a new page wrote it. The failed run logs
    // checksum 0x0000 and the erase error.
    EXPECT_EQ(entries[1], "1,0x0000,0,Erasing All Flash Fail!!!");
}
