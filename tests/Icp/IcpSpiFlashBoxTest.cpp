// The target's SPI flash on the online box: the LDO enable images that must precede it, the erase
// that must follow them, the flash left with exactly the object, and the runs refused before the
// chip is touched.
#include "IcpFlowTestSupport.h"

#include <filesystem>

using icptest::Bytes;
using icptest::IcpFlowTest;
using icptest::Pattern;

namespace {

// Runs SPI flash objects through whole online-box runs against a simulated chip, then checks what
// is left behind: the last status line, the commands the box logged and the memory files the chip
// kept. Each test sets up the box, the object and sometimes the options before it calls Process,
// and reads logs and memory only afterwards. Folded reduces a command log to its milestones so
// that order can be compared, and Slice cuts out the range to compare. Slice checks no bounds, so
// from + count must stay within the given bytes.
Bytes Slice(const Bytes& bytes, size_t from, size_t count) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                 bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
}

// The box's programming commands in the order received, repeats of one command folded.
std::vector<BYTE> Folded(const std::vector<BYTE>& codes) {
    std::vector<BYTE> kept;
    for (BYTE code : codes) {
        // Other codes are dropped before the comparison with the last one kept, so repeats fold
        // even with such a command between them: E9, 11, E9, E6 becomes E9, E6.
        if ((code == 0xE9 || code == 0xE6 || code == 0xAE || code == 0x23 || code == 0x32 || code == 0x30) &&
            (kept.empty() || kept.back() != code)) {
            kept.push_back(code);
        }
    }
    return kept;
}

} // namespace

TEST_F(IcpFlowTest, LdoImagesMissingEmptyOrWrittenBeforeTheSpiFlash) {
    struct Case {
        const char* name;
        const char* flash; // null: no file
        const char* config;
        std::string last; // "@" stands for the program folder's Diag path
    };
    // Each failing row has one fault only, so its message can have no other cause. A missing file
    // is reported with its full path, an empty one by its bare name.
    const std::vector<Case> cases = {
        {"flash image missing", nullptr, "CFG!", "Error: LDOEN flash file not exist. (@/FLASH_LDOEN.bin)"},
        {"flash image empty", "", "CFG!", "Error: LDOEN flash file size is 0. (FLASH_LDOEN.bin)"},
        {"config image missing", "LDO-FLASH", nullptr,
         "Error: LDOEN config file not exist. (@/USRCFG_LDOEN.bin)"},
        {"config image empty", "LDO-FLASH", "", "Error: LDOEN config file size is 0. (USRCFG_LDOEN.bin)"},
        {"both present", "LDO-FLASH", "CFG!", ""},
    };
    const Bytes aprom = Pattern(0x2000, 4);
    const Bytes spi = Pattern(0x6100, 8);
    const std::string diag = (env.dir.Path() / "exe" / "Diag").string();
    int folder = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Images of the row before would hide a missing file. Removing a file that is not there is
        // no error, so the first row passes here too.
        std::filesystem::remove(diag + "/FLASH_LDOEN.bin");
        std::filesystem::remove(diag + "/USRCFG_LDOEN.bin");
        // Null leaves the file out, while "" still writes one of zero length; the two cases must
        // end in different messages.
        if (c.flash != nullptr) {
            env.dir.Write("exe/Diag/FLASH_LDOEN.bin", c.flash);
        }
        if (c.config != nullptr) {
            env.dir.Write("exe/Diag/USRCFG_LDOEN.bin", c.config);
        }
        Simulate(OnlineBox(), "", "sim" + std::to_string(folder++));
        UseFile(Object("spi.obj", {aprom, {}, spi}, {0xFF, 0xFF, 0xFF, 0xFF}));
        if (!c.last.empty()) {
            EXPECT_EQ(Process(1), 0);
            std::string expected = c.last;
            if (const size_t at = expected.find('@'); at != std::string::npos) {
                expected.replace(at, 1, diag);
            }
            EXPECT_EQ(LastStatus(), expected);
            // 0x32 comes twice in the full order below, so a count of zero shows that the refused
            // run ended before the first of them.
            EXPECT_EQ(CountOf(0x32), 0u);
            continue;
        }
        ASSERT_EQ(Process(1), 1) << LastStatus();
        EXPECT_TRUE(Printed("Information: Enable LDO33 and get SPIFlash ID: 0x001440EF"));
        // Erase, both images, reset high, the id, the SPI flash, reset low, then the second
        // erase: the images would spoil the flash programmed over them.
        const std::vector<BYTE> order = {0xE9, 0xE6, 0xAE, 0x23, 0x32, 0x30, 0x32, 0x30, 0xAE, 0xE9, 0xE6};
        const std::vector<BYTE> seen = Folded(DiskCommands());
        // Fewer than 11 folded codes would put the end iterator below past the end of the vector.
        // Codes after the eleventh are not compared.
        ASSERT_GE(seen.size(), order.size());
        EXPECT_EQ(std::vector<BYTE>(seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(order.size())),
                  order);
        EXPECT_EQ(Slice(State("flash3.bin"), 0, spi.size()), spi);
        EXPECT_EQ(Slice(State("aprom.bin"), 0, aprom.size()), aprom);
        // The object fills 0 to 0x1FFF, so this byte at 0x309C lies outside it and must read as
        // erased.
        EXPECT_EQ(State("aprom.bin")[0x109C + aprom.size()], 0xFF);
    }
}

TEST_F(IcpFlowTest, EraseUncheckedLeavesExactlyTheObjectInTheSpiFlash) {
    sChipInfo chip = Chip();
    // With the LDO step skipped the run needs no images, so none are written to Diag here.
    chip.IsSkipEnLDO33BeforeProgramSPIFlash = 1;
    SetChip(chip);
    Simulate(OnlineBox(), "");
    // 0x5100 bytes fill five sectors of 0x1000 and 0x100 bytes of a sixth, so the last erase has
    // to reach up to 0x6000.
    const Bytes spi = Pattern(0x5100, 2);
    UseFile(Object("spi.obj", {Pattern(0x100), {}, spi}, {0xFF, 0xFF, 0xFF, 0xFF}));
    // The flash holds an older, longer image.
    std::filesystem::create_directories(
        std::filesystem::path(env.SimFile("ICP", "flash3.bin")).parent_path());
    // Zeros differ from the erased value 0xFF, which lets the checks below tell an erased sector
    // from one never touched.
    icptest::WriteBytes(env.SimFile("ICP", "flash3.bin"), Bytes(0x100000, 0x00));
    Options(0, 1, 1);
    ASSERT_EQ(Process(1), 1) << LastStatus();
    EXPECT_TRUE(Printed("Information: Skip to enable LDO33 function"));
    EXPECT_EQ(CountOf(0xE9), 0u);
    const Bytes flash = State("flash3.bin");
    EXPECT_EQ(Slice(flash, 0, spi.size()), spi);
    // The rest of the last sector written is erased, what lies beyond it is left alone.
    EXPECT_EQ(Slice(flash, 0x5100, 0xF00), Bytes(0xF00, 0xFF));
    EXPECT_EQ(Slice(flash, 0x6000, 0x1000), Bytes(0x1000, 0x00));
}

TEST_F(IcpFlowTest, SpiFlashRunsRefusedBeforeTheChipIsTouched) {
    struct Case {
        const char* name;
        std::string faces;
        BYTE download;
        std::string last;
    };
    const std::vector<Case> cases = {
        {"verify alone where the LDO step erases", "disk", 0,
         "Error: SPIFlash can't be verified alone: enabling its LDO erases the chip, check Download"},
        {"box over HID", "hid", 1, "Error: SPIFlash programming needs the box attached as a USB disk"},
    };
    // Both images are present and filled, so neither refusal can come from a missing or empty one.
    env.dir.Write("exe/Diag/FLASH_LDOEN.bin", "LDO-FLASH");
    env.dir.Write("exe/Diag/USRCFG_LDOEN.bin", "CFG!");
    int folder = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Simulate(OnlineBox(c.faces), "", "sim" + std::to_string(folder++));
        UseFile(Object("spi.obj", {Pattern(0x100), {}, Pattern(0x100, 3)}, {0xFF, 0xFF, 0xFF, 0xFF}));
        Options(0, c.download, 1);
        EXPECT_EQ(Process(1), 0);
        EXPECT_EQ(LastStatus(), c.last);
        for (const auto& command : sim::CommandLog::Read(env.SimFolder())) {
            // The code sits at index 1 of a disk block but at index 2 on other faces. A shorter
            // block there counts as 0, which matches neither code below.
            const BYTE code = command.face == "disk"     ? command.block.at(1)
                              : command.block.size() > 2 ? command.block[2]
                                                         : 0;
            // The log need not be empty: a refused run may still talk to the box, as long as
            // neither of these codes goes out.
            EXPECT_NE(code, 0xE9) << command.face;
            EXPECT_NE(code, 0xE6) << command.face;
        }
    }
}
