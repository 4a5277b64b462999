// The offline box's process flow (its two SPI flashes read back) and the upload flows of all three
// paths: the ranges each accepts, wrapping and locked requests, and an older file kept when a read
// fails.
#include "IcpFlowTestSupport.h"

#include <filesystem>
#include <functional>

using icptest::Bytes;
using icptest::IcpFlowTest;
using icptest::Pattern;

namespace {

// The range must lie inside the vector: from + count is not checked against the size, and going
// past the end is undefined behaviour, not a short result.
Bytes Slice(const Bytes& bytes, size_t from, size_t count) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                 bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
}

// These sizes are the limits the refusals below quote: 32M is 0x02000000 for the first flash, 4M
// is 0x00400000 for the second.
const std::string kOfflineBox = "Flash1Size=32M\nFlash2Size=4M\n";
// Simulate puts this text straight after a "[Driver]" line, so PDID and AprSize belong to that
// section until the probe section opens. PDID and ChipId match kK210LPdid and kK210LId, and 128K
// is the 0x20000 that the emulator refusal quotes.
const std::string kDriver = "PDID=0x00AB2101\nAprSize=128K\n"
                            "[Probe.K210L]\nResult=0\nBoxFound=1\nBoardFound=1\nChipId=0x2101\n";

// Turns a region word into the request's four flags by exact comparison, so at most one is set. A
// misspelt word sets none of them and raises no error here.
sIcpUploadRequest Request(const char* region, DWORD start, DWORD size, std::string file) {
    sIcpUploadRequest request;
    const std::string name = region;
    request.Flash = name == "flash";
    request.SPIFlash = name == "spi";
    request.Config = name == "config";
    request.ProtectionPage = name == "protect";
    request.Start = start;
    request.Size = size;
    request.File = std::move(file);
    return request;
}

} // namespace

TEST_F(IcpFlowTest, OfflineBoxGetsTheSpiFlashAndTheChipImage) {
    Simulate(icptest::IcpBox("disk", kOfflineBox), "");
    // Three different lengths and pattern seeds, so that a part written to the wrong place or cut
    // short shows up in the comparisons below.
    const Bytes aprom = Pattern(0x4400, 1);
    const Bytes ldrom = Pattern(0x300, 2);
    const Bytes spi = Pattern(0x4800, 3);
    sChipInfo chip = Chip();
    chip.IsObjFileMergeAPROMLDROM = 1;
    SetChip(chip);
    UseFile(Object("off.obj", {aprom, ldrom, spi}, {0x01, 0x02, 0x03, 0x04}));
    Options(0, 1, 1);
    ASSERT_EQ(Process(2), 1) << LastStatus();
    EXPECT_TRUE(Printed("Information: SPIFlash 1 writing && verifying successfully"));
    EXPECT_TRUE(Printed("Information: Reserved Block writing && verifying..."));
    EXPECT_EQ(Slice(State("flash1.bin"), 0, spi.size()), spi);
    // The second flash is checked as one layout: APROM at 0, the four config bytes at 0x200000,
    // LDROM at 0x201000, and a record in the last 0x1000 bytes of the 4M, at 0x3FF000. After its
    // four letters the record holds the APROM length with the low byte first: 0x4400 is 00 44 00
    // 00.
    const Bytes image = State("flash2.bin");
    EXPECT_EQ(Slice(image, 0, aprom.size()), aprom);
    EXPECT_EQ(Slice(image, 0x200000, 4), Bytes({0x01, 0x02, 0x03, 0x04}));
    EXPECT_EQ(Slice(image, 0x201000, ldrom.size()), ldrom);
    EXPECT_EQ(Slice(image, 0x3FF000, 8), Bytes({'F', 'P', 'S', '2', 0x00, 0x44, 0x00, 0x00}));

    // An object of the other UI's family is refused before the box's flashes are touched.
    g_GlobalSetting.UIStyle = 1;
    // The successful run above has already added to these counts, so the refusal is checked
    // against a count taken now and not against zero.
    const size_t writes = CountOf(0x45) + CountOf(0x42);
    EXPECT_EQ(Process(2), 0);
    EXPECT_EQ(LastStatus(), "Error: Forbidden: You are downloading a K210L obj file, but current UI is not "
                            "compatible with this obj "
                            "file.");
    EXPECT_EQ(CountOf(0x45) + CountOf(0x42), writes);
}

TEST_F(IcpFlowTest, UploadRangesOnEveryPath) {
    struct Case {
        const char* name;
        int path;
        const char* region;
        DWORD start;
        DWORD size;
        // Otherwise the whole text of the last status, compared exactly.
        std::string last; // "" the upload succeeds
    };
    // The refused rows sit right at the limits. 0x1FF00 + 0x101 and 0x1FFFF + 2 both give 0x20001,
    // one byte past the 0x20000 main body. In the wrapping rows 0xFFFFFF00 + 0x200 overflows 32
    // bits to 0x100, which looks small enough, so a check of the end address alone would let them
    // through. The protection page row asks for size 0 and is still accepted.
    const std::vector<Case> cases = {
        {"offline 2nd flash, whole", 2, "flash", 0, 0x400000, ""},
        {"offline 2nd flash, one byte over", 2, "flash", 0, 0x400001,
         "Error: Forbidden: You are access from targe chip size [0x00400001], but the chip real size "
         "[0x00400000]"},
        {"offline 1st flash, wrapping", 2, "spi", 0xFFFFFF00, 0x200,
         "Error: Forbidden: You are access from targe chip size [0x00000100], but the chip real size "
         "[0x02000000]"},
        {"offline, size 0", 2, "spi", 0, 0,
         "Error: Forbidden: You are access from targe chip size [0x00000000], but the chip real size "
         "[0x02000000]"},
        {"box flash", 1, "flash", 0x100, 0x8000, ""},
        {"box LDROM section", 1, "flash", 0x100000, 0x1000, ""},
        {"box over the flash", 1, "flash", 0x1FF00, 0x101,
         "Error: Forbidden: You are access over the chip flash section"},
        {"box wrapping", 1, "flash", 0xFFFFFF00, 0x200,
         "Error: Forbidden: You are access over the chip flash section"},
        {"box protection page", 1, "protect", 0, 0, ""},
        {"emulator flash", 0, "flash", 0, 0x8000, ""},
        {"emulator over the flash", 0, "flash", 0x1FFFF, 2,
         "Error: Forbidden: You are access from targe chip size [0x00020001], but the chip real size "
         "[0x00020000]"},
    };
    int folder = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a simulation folder of its own, so nothing an earlier case stored can
        // satisfy a later one. The counter has already moved on when the upload file is named:
        // sim0 goes with up1.bin.
        Simulate(c.path == 2 ? icptest::IcpBox("disk", kOfflineBox) : OnlineBox("disk", "ProtectSize=0x200\n"),
                 c.path == 0 ? kDriver : "",
                 "sim" + std::to_string(folder++));
        auto page = MakePage(0);
        page->SetICPMode(c.path);
        // The box and emulator cases look for their device first. The assertion stops the case if
        // that moved the page to another path, because the upload method below is picked by c.path
        // and not by the page's mode.
        if (c.path != 2) {
            page->CheckDevice();
            ASSERT_EQ(page->GetICPMode(), c.path);
        }
        const std::string file = (env.dir.Path() / ("up" + std::to_string(folder) + ".bin")).string();
        const sIcpUploadRequest request = Request(c.region, c.start, c.size, file);
        const int result = c.path == 0   ? page->ProcessOnlineICEUploadThread(request)
                           : c.path == 1 ? page->ProcessOnlineICPUploadThread(request)
                                         : page->ProcessOfflineICPUploadThread(request);
        // The file name is new for each case, so a file found here could only come from the
        // refused upload.
        if (!c.last.empty()) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(LastStatus(), c.last);
            EXPECT_FALSE(std::filesystem::exists(file));
            continue;
        }
        ASSERT_EQ(result, 1) << LastStatus();
        const Bytes uploaded = icptest::ReadBytes(file);
        const std::string region = c.region;
        // Addresses from 0x100000 up are the LDROM section, which the simulation keeps in a file
        // of its own starting at 0. The LDROM row's start of 0x100000 becomes offset 0, while the
        // box flash row's 0x100 stays as it is.
        const DWORD offset = c.start >= 0x100000 ? c.start - 0x100000 : c.start;
        // The protection request carries size 0, so its length comes from the ProtectSize=0x200
        // given to the box. For the box flash row the end is 0x100 + 0x8000 = 0x8100.
        const size_t end = offset + (region == "protect" ? 0x200 : c.size);
        // Path 2 is compared with flash2.bin whatever the region. That fits the table, whose "spi"
        // rows all end in a refusal; an accepted one would need the first flash's file here.
        const Bytes source = c.path == 0           ? State("aprom.bin", "halcyd")
                             : c.path == 2         ? Memory("flash2.bin", end)
                             : region == "protect" ? Memory("protect.bin", end)
                             : c.start >= 0x100000 ? Memory("ldrom.bin", end)
                                                   : Memory("aprom.bin", end);
        EXPECT_EQ(uploaded, Slice(source, offset, region == "protect" ? 0x200 : c.size));
    }
}

TEST_F(IcpFlowTest, UploadRefusesALockedChipAndKeepsAnOlderFileWhenAReadFails) {
    struct Case {
        const char* name;
        int path;
        // Extra lines for the simulated box's section; empty means no fault is injected.
        std::string boxFault;
        bool locked;
        std::string last;
    };
    const std::vector<Case> cases = {
        {"box, locked", 1, "", true, "Error: Forbidden: The target chip option setting is locked to access."},
        {"emulator, locked", 0, "", true,
         "Error: Forbidden: The targe chip option setting is locked to access."},
        {"box, second read fails", 1, "FaultRead=E7#3 fail\n", false, "Error: Read content from device fail"},
        {"offline, second read fails", 2, "FaultRead=44#2 fail\n", false,
         "Error: Second SPIFlash Read Fail!!!"},
    };
    int folder = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Simulate(c.path == 2 ? icptest::IcpBox("disk", kOfflineBox + c.boxFault)
                             : OnlineBox("disk", c.boxFault),
                 c.path == 0 ? kDriver : "", "sim" + std::to_string(folder++));
        // The lock has to be in the simulated chip before the page looks for the device. The
        // config is all 0xFF except for bit 0 of the first byte, which 0xFE clears. The directory
        // is made first because the simulation may not have created it yet.
        if (c.locked) {
            const std::string config =
                c.path == 0 ? env.SimFile("halcyd", "config.bin") : env.SimFile("ICP", "config.bin");
            std::filesystem::create_directories(std::filesystem::path(config).parent_path());
            Bytes bytes(c.path == 0 ? 256 : 32, 0xFF);
            bytes[0] = 0xFE;
            icptest::WriteBytes(config, bytes);
        }
        // Written again for each case, since all of them upload to this same name.
        const std::string file = env.dir.Write("older.bin", "older contents");
        auto page = MakePage(0);
        page->SetICPMode(c.path);
        if (c.path != 2) {
            page->CheckDevice();
        }
        // The range test above accepts ranges of this kind on all three paths, so a failure here
        // comes from the lock or the injected fault and not from the request.
        const sIcpUploadRequest request = Request("flash", 0, 0x8000, file);
        const int result = c.path == 0   ? page->ProcessOnlineICEUploadThread(request)
                           : c.path == 1 ? page->ProcessOnlineICPUploadThread(request)
                                         : page->ProcessOfflineICPUploadThread(request);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(LastStatus(), c.last);
        EXPECT_EQ(ReadFile(file), "older contents");
        // Counts the names containing "older" in this one directory, without going into
        // subfolders. The kept file itself makes 1; a temporary file named after it would make 2.
        size_t beside = 0; // no partial file left next to it
        for (const auto& entry : std::filesystem::directory_iterator(env.dir.Path())) {
            beside += entry.path().filename().string().find("older") != std::string::npos ? 1 : 0;
        }
        EXPECT_EQ(beside, 1u);
    }
}

// The page's window verdict (status colour and lamp) is the frame's record of the run: an error
// status marks it, and a success line it does not bear out shows what fell short instead.
TEST_F(IcpFlowTest, TheWindowsVerdictIsTheRunsRecord) {
    // Put back by hand at the end of the test. The checks in between are EXPECTs, which carry on
    // after a failure, so that line is still reached.
    g_GlobalSetting.CommandParam.Console = 0;
    auto page = MakePage(0);
    struct Case {
        const char* name;
        // The lambdas hold the page by reference, so it is declared before the table and has to
        // outlive it.
        std::function<void()> run;
        std::string status;
    };
    const std::vector<Case> cases = {
        {"an error status, then success claimed",
         [&] {
             page->ReportStatus("Flash verifying fail (address:0x00000010)", 0);
             page->ReportStatus("All Process Success...1.000 sec", 1);
         },
         "Flash verifying fail (address:0x00000010)"},
        {"an asked verify that never reported",
         [&] {
             // The step is asked for and nothing reports on it, so the success line that follows
             // has no result to rest on.
             page->Frame().Outcome().Ask("verify");
             page->ReportStatus("All Process Success...1.000 sec", 1);
         },
         "The verify step did not report what it did."},
    };
    for (const Case& c : cases) {
        // The callback returns 1 and RunDevice must still give 0: the record overrules the
        // callback's own result. Both cases share one page, so the second also shows that the
        // first run's error does not carry over.
        EXPECT_EQ(page->Frame().RunDevice([&] {
            c.run();
            return 1;
        }),
                  0)
            << c.name;
        EXPECT_EQ(page->Frame().Page().dwStatusColor, sGangPage::kRed) << c.name;
        EXPECT_EQ(page->Frame().Page().strStatus, c.status) << c.name;
    }
    g_GlobalSetting.CommandParam.Console = 1;
}

// The window's Erase box has no part in the offline flow: a window run with it checked gives the
// box its images and passes; a console run that names the erase is refused before the box.
TEST_F(IcpFlowTest, AnEraseOnTheOfflineBoxIsPassedOverInTheWindowAndRefusedOnTheConsole) {
    Simulate(icptest::IcpBox("disk", kOfflineBox), "");
    UseFile(Object("off.obj", {Pattern(0x4400, 1)}, {0x01, 0x02, 0x03, 0x04}));
    // The first option is the erase; the other tests here that set options pass 0 for it.
    Options(1, 1, 1);
    EXPECT_EQ(Process(2), 0);
    EXPECT_EQ(LastStatus(), "Error: The offline box is only given images: the erase can't be done on it (give "
                            "/Operation:pv)");
    // The simulation is fresh, so a plain zero shows that the box's flashes were left alone.
    EXPECT_EQ(CountOf(0x45) + CountOf(0x42), 0u);

    // Only the console flag changes. The object file, the options with the erase and the simulated
    // box stay as they were, so the different outcome comes from the window mode.
    g_GlobalSetting.CommandParam.Console = 0;
    auto page = MakePage(0);
    EXPECT_EQ(page->ConsoleProcess(2), 1) << page->Frame().Page().strStatus;
    EXPECT_EQ(page->Frame().Page().dwStatusColor, sGangPage::kGreen);
    // Only the start is compared, because the line goes on with the elapsed time.
    EXPECT_EQ(page->Frame().Page().strStatus.rfind("All Process Success...", 0), 0u);
    EXPECT_EQ(Slice(State("flash2.bin"), 0, 0x4400), Pattern(0x4400, 1));
    g_GlobalSetting.CommandParam.Console = 1;
}
