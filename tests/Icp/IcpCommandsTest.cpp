// The ICP page's command field, its stop, its console process and the Start and Upload handlers.
#include "IcpPageTestSupport.h"

#include "Common/ObjFile/C_CodeFileHeader.h"
#include "Platform/HelperProcess.h"
#include "Platform/PrivateProfile.h"
#include "Platform/Scsi/DeviceAccess.h"
#include "Settings/QuadrixConstants.h"
#include "Support/RecordedWaits.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

using icptest::IcpBox;
using icptest::IcpPageTest;

namespace {

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// An object file whose body names `chip`, holding `code` and the configuration block `config`.
std::string WriteObject(const std::filesystem::path& path, const char* chip, const std::string& code,
                        std::string config) {
    // The name field is filled with blanks first and strlen leaves out the terminator, so a short
    // chip name such as "K210T" is followed by blanks and not by a NUL.
    C_CodeFileHeader header;
    header.format = 0x1100;
    header.variant = 0x3000;
    header.chipID = 0x05880000;
    std::memset(header.bodyName, ' ', sizeof header.bodyName);
    std::memcpy(header.bodyName, chip, std::strlen(chip));
    // The block is always 30 bytes: a 5-byte configuration gets 25 zeros behind it. It is joined
    // directly to the code, so the configuration starts where the code ends.
    config.resize(30, '\0');
    const std::string written = code + config;
    EXPECT_TRUE(header.WriteFile(path.c_str(), written.data(), static_cast<DWORD>(written.size()), nullptr,
                                 nullptr));
    return path.string();
}

// A merged code area of two parts (application, boot loader).
std::string MergedCode() {
    const std::string parts[] = {"APROM-part", "BOOT-part"};
    // The length is given because the marker includes its NUL: 11 characters and the terminator
    // make 12 bytes, and without the 12 the string would stop before the NUL.
    std::string area("MergeInfoV1\0", 12);
    // Appends a value as four bytes, lowest first, whatever the host's byte order: 32 becomes 20
    // 00 00 00.
    const auto put32 = [&area](uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            area += static_cast<char>(value >> (8 * i));
        }
    };
    put32(2);
    // The first part lies behind the 12-byte marker, the 4-byte count and one 8-byte entry
    // (offset, size) per part. With two parts that is 32; the 10 bytes of "APROM-part" put the
    // second part at 42, and the area ends at 51.
    uint32_t offset = 16 + 8 * 2;
    for (const std::string& part : parts) {
        put32(offset);
        put32(static_cast<uint32_t>(part.size()));
        offset += static_cast<uint32_t>(part.size());
    }
    return area + parts[0] + parts[1];
}

} // namespace

// Each command gets a page of its own and a single WorkerStep. Command 0 stays 0 and the others
// end at 1, so a further step would not repeat a process run or an upload.
TEST_F(IcpPageTest, EveryCommandRunsOnceAndLeavesTheCheckBehind) {
    Simulate("[Simulation]\n", "");
    // The worker waits out this interval as part of a check, so zero keeps the loop over the
    // commands from pausing.
    g_GlobalSetting.CheckDeviceInterval = 0;
    // A process run with something to do, so that it goes for the box.
    g_GlobalSetting.OperationProgram = 1;
    g_GlobalSetting.FlashFile = "tone.obj";
    env.UseConsole();
    struct Case {
        int command;
        int after;
        const char* failure; // the run's one failure line with no box attached, or null; the
                             // line that no box was found follows it
    };
    const std::vector<Case> cases = {{0, 0, nullptr},
                                     {1, 1, nullptr},
                                     {2, 1, nullptr},
                                     // The process run judges its object before the box: the
                                     // object left by another test is not there.
                                     {3, 1, "Error: Failed to load flash content from object file"},
                                     {4, 1, "Error: Open device fail"},
                                     {5, 1, nullptr},
                                     // The object check says nothing when the box does not open.
                                     {6, 1, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        auto page = MakePage();
        // The recorded lines pile up over all cases. The counts taken here let each case look only
        // at what its own step added.
        const size_t before = env.StatusLines().size();
        const size_t printedBefore = env.ConsoleLines().size();
        page->Frame().SetCommand(c.command);
        page->Frame().WorkerStep();
        EXPECT_EQ(page->Frame().GetCommand(), c.after);
        const auto all = env.StatusLines();
        const std::vector<std::string> lines(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        // rfind with position 0 can match only at the start of the line, so this counts lines that
        // begin with "Error: " and not those that merely contain it.
        const auto errors = std::count_if(lines.begin(), lines.end(),
                                          [](const std::string& line) { return line.rfind("Error: ", 0) == 0; });
        // The judged run says why, then what failed.
        EXPECT_EQ(errors, c.failure == nullptr ? 0 : c.command == 3 ? 2 : 1) << ::testing::PrintToString(lines);
        if (c.failure != nullptr) {
            EXPECT_TRUE(Contains(lines, c.failure));
        }
        const auto printed = env.ConsoleLines();
        const std::vector<std::string> added(printed.begin() + static_cast<std::ptrdiff_t>(printedBefore),
                                             printed.end());
        // Only command 4 is expected to report the missing box. Command 3 has a failure line too,
        // but it stops at its object file before it looks for a box.
        EXPECT_EQ(Contains(added, "Error: " + platform::NoBoxFoundText()), c.failure != nullptr && c.command != 3);
    }
}

// The check interval is the page's own wait: a simulation that skips the boxes' pauses must not
// make an idle page check its box without pause.
TEST_F(IcpPageTest, TheCheckIntervalIsThePagesOwnWait) {
    Simulate("[Simulation]\n", "");
    // An unusual number, so that this wait can be told from others when the recorded ones are
    // counted below.
    g_GlobalSetting.CheckDeviceInterval = 1234;
    env.UseConsole();
    // The recorder must be in place before the step, and it keeps program waits and protocol
    // pauses in separate lists. The interval has to turn up once in the first and not at all in
    // the second.
    testsupport::RecordedWaits waits;
    auto page = MakePage();
    page->Frame().SetCommand(CDialogWriterForK210Tessaron::kCommandCheck);
    page->Frame().WorkerStep();
    const auto own = waits.Waits();
    const auto pauses = waits.Pauses();
    EXPECT_EQ(std::count(own.begin(), own.end(), DWORD{1234}), 1);
    EXPECT_EQ(std::count(pauses.begin(), pauses.end(), DWORD{1234}), 0);
}

// Both files start with the flags raised (upgrade 2, interrupt 1). StopAll clears the interrupt
// for either kind of page, but only a page made with 1 puts the upgrade flag back from 2 to 1; the
// console page leaves the 2.
TEST_F(IcpPageTest, StopAllResetsTheFlagsItOwns) {
    struct Case {
        const char* name;
        int updateFlagOnStop;
        bool iniFiles;
        int upgradeFlag; // -1: no file
        int interrupt;   // -1: no file
    };
    const std::vector<Case> cases = {
        {"main dialog's page", 1, true, 1, 0},
        {"console page", 0, true, 2, 0},
        {"no INI files: none made", 1, false, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Files of the case before must go, or the last case would find them and could not show
        // that StopAll creates none.
        std::filesystem::remove_all(env.dir.Path() / "exe" / "Diag");
        std::filesystem::remove(g_GlobalSetting.InterruptIniPath);
        if (c.iniFiles) {
            WriteIceIni("[K210]\nUpgradeFWFlag=2\n");
            env.dir.Write("exe/ZoInterrupt.ini", "[Interrupt]\nIsInterrupt=1\n");
        }
        auto page = MakePage(c.updateFlagOnStop);
        page->StopAll();
        if (c.upgradeFlag < 0) {
            EXPECT_FALSE(std::filesystem::exists(g_GlobalSetting.IceIniPath));
            EXPECT_FALSE(std::filesystem::exists(g_GlobalSetting.InterruptIniPath));
            continue;
        }
        // The defaults, 0 here and 9 below, are values no case expects, so a missing file or key
        // fails the comparison and cannot pass for a reset flag.
        EXPECT_EQ(static_cast<int>(GetPrivateProfileIntA("K210", "UpgradeFWFlag", 0, g_GlobalSetting.IceIniPath.c_str())),
                  c.upgradeFlag);
        EXPECT_EQ(static_cast<int>(
                      GetPrivateProfileIntA("Interrupt", "IsInterrupt", 9, g_GlobalSetting.InterruptIniPath.c_str())),
                  c.interrupt);
    }
}

TEST_F(IcpPageTest, ConsoleProcessRefusedWhileAnotherProcessHoldsThePage) {
    Simulate("[Simulation]\n", "");
    env.UseConsole();
    testsupport::HelperProcess holder({"lock", std::string(kMutexK210Tessaron)});
    // The helper reports once it has the mutex. Going on before that line would be a race that the
    // page could win.
    ASSERT_EQ(holder.ReadLine(), "locked");
    auto page = MakePage(0);
    EXPECT_EQ(page->ConsoleProcess(1), 0);
    // The whole line is compared, and it has no full stop here, unlike the line expected from the
    // console's device check and free run.
    EXPECT_TRUE(Contains(env.StatusLines(), "Error: Already other process access"));
}

// Path 2 is content with the dongle, while path 1 also needs a board it knows: Cid 0x777 is
// refused and 0x2101 accepted. Start and Upload refuse with the same question.
TEST_F(IcpPageTest, StartAndUploadNeedTheDeviceOfThePath) {
    struct Case {
        const char* name;
        int path;
        std::string boxes;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"offline: the dongle alone", 2, IcpBox("disk", "Flash1Size=1M\nFlash2Size=1M\n"), true},
        {"online: dongle without a board", 1, IcpBox("disk", "Cid=0x777\n"), false},
        {"online: dongle and board", 1, IcpBox("disk", "Cid=0x2101\n"), true},
        {"nothing attached", 2, "[Simulation]\n", false},
    };
    int folder = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Simulate(c.boxes, "", "sim" + std::to_string(folder++));
        auto page = MakePage();
        page->SetICPMode(c.path);
        page->CheckDevice();
        // Counted after the device check, so that only questions asked by Start itself are
        // measured.
        const size_t asked = Questions().size();
        EXPECT_EQ(page->OnStart(), c.accepted);
        if (c.accepted) {
            // No WorkerStep runs in this test, so the command stays pending, which is what the
            // second Start and the Upload below run into.
            EXPECT_EQ(page->Frame().GetCommand(), CDialogWriterForK210Tessaron::kCommandProcess);
            EXPECT_EQ(Questions().size(), asked);
            // A second Start while the first is pending is refused without a word.
            EXPECT_FALSE(page->OnStart());
            EXPECT_FALSE(page->OnUpload((env.dir.Path() / "up.txt").string()));
        } else {
            // An assertion that ends the test, because back() on an empty list would be undefined.
            ASSERT_EQ(Questions().size(), asked + 1);
            EXPECT_EQ(Questions().back(), "Please check device exists.");
            EXPECT_FALSE(page->OnUpload((env.dir.Path() / "up.bin").string()));
            EXPECT_EQ(Questions().back(), "Please check device exists.");
        }
    }
}

TEST_F(IcpPageTest, LimitOutsideItsRangeRefusesTheRun) {
    Simulate(IcpBox("disk"), "");
    struct Case {
        const char* limit;
        bool accepted;
    };
    // The accepted range is tested at both ends: 1 and 4294967294 pass, while 0 and 4294967295
    // (the largest 32-bit value) do not. The 20-digit number does not fit into 64 bits either, so
    // a conversion that wraps or saturates must not let it through.
    const std::vector<Case> cases = {{"0", false}, {"4294967295", false}, {"99999999999999999999", false},
                                     {"1", true},  {"4294967294", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        auto page = MakePage();
        page->SetICPMode(2);
        page->CheckDevice();
        // The limit is set after the path and the device check, which are the same for every case,
        // so the text in the edit alone decides the outcome.
        page->SetControlChecked(sIcpPageShown::SetLimit, true);
        page->SetEditText(sIcpPageShown::LimitEdit, c.limit);
        const size_t asked = Questions().size();
        EXPECT_EQ(page->OnStart(), c.accepted);
        if (!c.accepted) {
            ASSERT_EQ(Questions().size(), asked + 1);
            EXPECT_EQ(Questions().back(), "Limit Number Range 1 ~ 4294967294");
        }
    }
}

// A refusal takes four things together: option 1, a merged object, a series with a boot loader and
// bit 7 of the first configuration byte. The first row has them all and each later row changes
// just one.
TEST_F(IcpPageTest, BootLoaderOnlyIsRefusedWhereTheObjectsConfigurationForbidsIt) {
    Simulate(IcpBox("disk"), "");
    sChipInfo merged = icptest::Item("K210T", 0x2103, 0x00AB2103);
    merged.SeriesEnum = 0x90000E;
    // The objects written for "K210T" name this item, so it must be in the list before a page
    // starts with one of them.
    g_ChipInfoList.push_back(merged);
    const std::filesystem::path dir = env.dir.Path();
    // The first byte decides: 0x80 has bit 7 set and 0x7E has it clear. The length 5 keeps the
    // final zero byte in the string.
    const std::string locked("\x80\xFF\xFF\xFF\x00", 5);
    const std::string open("\x7E\xFF\xFF\xFF\x00", 5);
    struct Case {
        const char* name;
        int option;
        std::string object;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"merged, bit 7 set", 1, WriteObject(dir / "locked.obj", "K210T", MergedCode(), locked), true},
        {"merged, bit 7 clear", 1, WriteObject(dir / "open.obj", "K210T", MergedCode(), open), false},
        {"one part only", 1, WriteObject(dir / "single.obj", "K210T", "APROM-part", locked), false},
        {"a series without a boot loader", 1, WriteObject(dir / "k210l.obj", "K210L", MergedCode(), locked),
         false},
        {"all data programmed", 0, WriteObject(dir / "all.obj", "K210T", MergedCode(), locked), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // File and option go into the global settings before MakePage, so the page finds them
        // there from its creation on.
        g_GlobalSetting.FlashFile = c.object;
        g_GlobalSetting.ProgramOption = c.option;
        auto page = MakePage();
        page->SetICPMode(2);
        page->CheckDevice();
        const size_t asked = Questions().size();
        EXPECT_EQ(page->OnStart(), !c.refused);
        if (c.refused) {
            ASSERT_EQ(Questions().size(), asked + 1);
            EXPECT_EQ(Questions().back(),
                      "Object file configuration doesn't support boot loader.\nPlease select valid program option.\n");
            // A refused Start leaves no command behind, so the worker has nothing to run.
            EXPECT_EQ(page->Frame().GetCommand(), 0);
        } else {
            EXPECT_EQ(Questions().size(), asked);
            EXPECT_EQ(page->Frame().GetCommand(), CDialogWriterForK210Tessaron::kCommandProcess);
        }
    }
}
