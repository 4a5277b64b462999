// The partial update of one resource and what every framed voice-chip operation owes the chip and
// other processes: the span from inside a page (backup, head, whole pages, backup, tail), the last
// data chunk of a file, refusals before the box, the frame's end after a failing page, a stop from
// another process and the page's lock held elsewhere.
#include "IcpVoiceTestSupport.h"

#include "Links/CShareMemory.h"
#include "Platform/HelperProcess.h"
#include "Platform/PrivateProfile.h"
#include "Settings/QuadrixConstants.h"

#include <chrono>
#include <thread>

using namespace icpvoice;

namespace {

// Resource 5 starts 100 bytes before a page boundary.
constexpr const char* kResource5 = "KvdResource5=0x3F9C,0x1000,100,8,0x64\n";

bool BecomesTrue(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(3000);
    while (!condition() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

} // namespace

class IcpVoicePartial : public IcpVoiceTest {};

TEST_F(IcpVoicePartial, SpanFromInsideAPageGoesHeadPagesTail) {
    const auto data = Bytes(100 + 1024 + 50, 7);
    for (Road r : {Road::Disk, Road::I2C, Road::Hid}) {
        for (BYTE verify : {0, 1}) {
            SCOPED_TRACE(std::string(RoadName(r)) + (verify ? ", verify" : ""));
            Use(r, kResource5);
            g_GlobalSetting.ISPUpdateVerify = verify;
            const std::string path = WriteBytes("partial.bin", PartialFile({{2, data}}));
            const int result = r == Road::I2C ? page->CheckAndRunKVDUpdatePartialResourceI2C(path, 5, kI2C)
                                              : page->CheckAndRunKVDUpdatePartialResourceTwoWire(path, 5);
            ASSERT_EQ(result, 1) << testing::PrintToString(Lines());
            const std::string b = Bus();
            std::vector<std::string> expected = {
                "reset 0",   "reset 1",   b + "84 7B",          b + "D5 00 05 25",
                b + "D6 29", b + "D7 28", b + "D8 00 3F 9C 4C", b + "D9 00 3F 9C 00 64 data 101"};
            if (verify) {
                expected.push_back(b + "DA 00 3F 9C 00 64 E6");
            }
            for (const char* page : {"00 40 00", "00 42 00"}) {
                expected.push_back(b + "D2 " + page + " data 513");
                if (verify) {
                    expected.push_back(b + "D3 " + page + (page[1] == '0' && page[4] == '0' ? " EC" : " EA"));
                }
            }
            expected.push_back(b + "D8 00 44 00 E3");
            expected.push_back(b + "D9 00 44 00 00 32 data 51");
            if (verify) {
                expected.push_back(b + "DA 00 44 00 00 32 AF");
            }
            for (const char* tail : {"D1 2E", "D4 2B", "83 7C"}) {
                expected.push_back(b + tail);
            }
            expected.push_back("reset 1");
            expected.push_back("reset 0");
            EXPECT_EQ(Notes(), expected);
            EXPECT_EQ(Memory(0x3F9C, data.size()), data);
            EXPECT_TRUE(
                HasLine("Information: Read update resource information success. Index005, Space:4096 bytes, "
                        "Address:0x0003F9C, FisrtPageData:100 bytes, PageCount:8, LastPageData:100 bytes"))
                << testing::PrintToString(Lines());
            EXPECT_TRUE(HasLine("Information: Run KVD ISP check checksum success."));
        }
    }
}

TEST_F(IcpVoicePartial, FileAndIndexDecideWhatIsWritten) {
    // The last of two data chunks wins; another chunk between them is stepped over.
    Use(Road::Disk, kResource5);
    const auto older = Bytes(300, 8);
    const auto newer = Bytes(200, 9);
    const std::string two = WriteBytes("two.bin", PartialFile({{2, older}, {1, Bytes(5, 1)}, {2, newer}}));
    ASSERT_EQ(page->CheckAndRunKVDUpdatePartialResourceTwoWire(two, 5), 1);
    EXPECT_EQ(Memory(0x3F9C, 200), newer);
    EXPECT_EQ(Memory(0x3F9C + 200, 100), std::vector<BYTE>(100, 0xFF));

    struct Case {
        const char* name;
        std::vector<BYTE> file;
        int64_t index;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"no data chunk", PartialFile({{1, Bytes(10, 2)}}), 5,
         "Error: The partial update file holds no resource data."},
        {"index past 16 bits", PartialFile({{2, older}}), 0x10000,
         "Error: Resource index 65536 is outside 0 to 65535: the chip command carries 16 bits."},
        {"negative index", PartialFile({{2, older}}), -1,
         "Error: Resource index -1 is outside 0 to 65535: the chip command carries 16 bits."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Use(Road::Disk, kResource5);
        EXPECT_EQ(
            page->CheckAndRunKVDUpdatePartialResourceTwoWire(WriteBytes("refused.bin", c.file), c.index), 0);
        EXPECT_TRUE(HasLine(c.line)) << testing::PrintToString(Lines());
        // Refused before the box: not even a reset level.
        EXPECT_TRUE(Notes().empty());
    }
}

TEST_F(IcpVoicePartial, FailingPageLeavesTheChipTheBoxAndTheLock) {
    // The echo after the second page says the chip refused it.
    Use(Road::Disk, "Fault1=B0#2 model badecho\n");
    const std::string path = WriteBytes("whole.bin", WholeFile({{0x1000, SegmentData(1536, 1)}}));
    EXPECT_EQ(page->RunKVDUpdateResourceTwoWire(path), 0);
    const auto notes = Notes();
    ASSERT_GE(notes.size(), 4u);
    EXPECT_EQ(notes[notes.size() - 4], "two-wire D2 00 12 00 data 513");
    EXPECT_EQ(notes[notes.size() - 3], "two-wire 83 7C");
    EXPECT_EQ(notes[notes.size() - 2], "reset 1");
    EXPECT_EQ(notes.back(), "reset 0");
    EXPECT_EQ(LastError().rfind("Error: Run KVD ISP write page", 0), 0u) << LastError();
    EXPECT_EQ(page->OnlineCmd().GetTransport(), CK210OnlineICPCmd::kTransportNone);
    testsupport::HelperProcess other({"lock", std::string(kMutexK210Tessaron)});
    EXPECT_EQ(other.ReadLine(), "locked");
}

TEST_F(IcpVoicePartial, StopFromAnotherProcessWritesNoPageAfterTheCommandInHand) {
    g_GlobalSetting.EnableInterrupt = 1;
    struct Case {
        const char* name;
        std::function<void()> stop;
    };
    const std::vector<Case> cases = {
        {"shared stop byte",
         [] {
             testsupport::HelperProcess helper(FLASHPRESS_LINKS_HELPER,
                                               {"stop", kFlashpressSharedMemoryName, "30"});
             helper.CloseInput();
             while (helper.ReadLine()) {
             }
             helper.Wait();
         }},
        {"interrupt key",
         [] {
             WritePrivateProfileStringA("Interrupt", "IsInterrupt", "1",
                                        g_GlobalSetting.InterruptIniPath.c_str());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Use(Road::Disk);
        page->StartPollers();
        // The key is reset by its poller first; the byte is zeroed when the block is made.
        ASSERT_TRUE(BecomesTrue([] {
            return GetPrivateProfileIntA("Interrupt", "IsInterrupt", 9,
                                         g_GlobalSetting.InterruptIniPath.c_str()) == 0;
        }));
        const std::string path = WriteBytes("whole.bin", WholeFile({{0x1000, SegmentData(2048, 2)}}));
        bool stopped = false;
        // The other process stops the run while the chip takes its write start.
        onPause = [&](DWORD) {
            const auto chip = ChipNotes();
            if (!stopped && std::any_of(chip.begin(), chip.end(), [](const std::string& n) {
                    return n.rfind("two-wire D0", 0) == 0;
                })) {
                stopped = true;
                c.stop();
                ASSERT_TRUE(BecomesTrue([] { return CDialogWriterForK210Tessaron::IsExternalInterrupt(); }));
            }
        };
        EXPECT_EQ(page->RunKVDUpdateResourceTwoWire(path), 0);
        onPause = nullptr;
        // The write start was in hand: the page after it is refused where it is sent, and the chip
        // is still put back (leave ISP last).
        EXPECT_NE(LastError().find("was not sent: the run was stopped"), std::string::npos) << LastError();
        const auto chip = ChipNotes();
        EXPECT_EQ(std::count_if(chip.begin(), chip.end(),
                                [](const std::string& n) { return n.find(" D2 ") != n.npos; }),
                  0);
        EXPECT_EQ(chip.back(), "two-wire 83 7C");
        page->StopAll();
        g_InterruptRecord.StopByte = 0;
        g_InterruptRecord.FileInterrupt = 0;
        // The outside flag, once heard, is the process's stop request: each test starts anew.
        platform::StopSource::Process().Clear();
    }
}

TEST_F(IcpVoicePartial, AnotherProcessHoldingThePageRefusesEveryFramedOperation) {
    Use(Road::Disk, kResource5);
    testsupport::HelperProcess holder({"lock", std::string(kMutexK210Tessaron)});
    ASSERT_EQ(holder.ReadLine(), "locked");
    const std::string whole = WriteBytes("whole.bin", WholeFile({{0x1000, SegmentData(600, 1)}}));
    const std::string partial = WriteBytes("partial.bin", PartialFile({{2, Bytes(10, 1)}}));
    const BYTE play[] = {0x7D, 0x01, 0x05, 0x00};
    // The framed operations share one frame; the partial update and the raw commands lock on
    // their own.
    const std::vector<std::pair<const char*, std::function<int()>>> operations = {
        {"whole", [&] { return page->RunKVDUpdateResourceTwoWire(whole); }},
        {"partial", [&] { return page->CheckAndRunKVDUpdatePartialResourceTwoWire(partial, 5); }},
        {"raw", [&] { return page->RunKVDCmdTwoWire(play, {}); }},
    };
    for (const auto& [name, run] : operations) {
        SCOPED_TRACE(name);
        EXPECT_EQ(run(), 0);
        EXPECT_EQ(LastError(), "Error: Already other process access");
    }
    EXPECT_TRUE(Notes().empty());
}

TEST_F(IcpVoicePartial, FrameWaitsForTheChipQuietly) {
    // The first 90 status reads find the chip busy: the box's wait gives up after 41 reads; the
    // page asks again at once, then after 100 ms, and the chip is ready on the 91st read.
    Use(Road::Disk, "KvdUserSpace=0x8000,0x300,0,2,0x100\nFault1=EF#1-90 model chipbusy\n");
    g_GlobalSetting.CommandParam.WaitTimeGiven = 1;
    g_GlobalSetting.CommandParam.WaitTimeForLDROMToAPROM = 300;
    std::string message;
    ASSERT_EQ(page->RunKVDGetUserDataInfoTwoWire(message), 1) << message;
    EXPECT_EQ(std::count(pauses.begin(), pauses.end(), 300u), 1);
    EXPECT_EQ(std::count(pauses.begin(), pauses.end(), 100u), 1);
    const auto notes = Notes(true);
    EXPECT_EQ(std::count(notes.begin(), notes.end(), "two-wire 11 EE"), 91);
    // Reset 0 then 1, the status reads, enter ISP; at the end leave ISP, reset 1 then 0.
    ASSERT_GE(notes.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(notes.begin(), notes.begin() + 2),
              (std::vector<std::string>{"reset 0", "reset 1"}));
    EXPECT_EQ(std::find(notes.begin(), notes.end(), "two-wire 84 7B") - notes.begin(), 2 + 91);
    EXPECT_EQ(std::vector<std::string>(notes.end() - 3, notes.end()),
              (std::vector<std::string>{"two-wire 83 7C", "reset 1", "reset 0"}));
    const std::string console = ReadFile((env.dir.Path() / "console.txt").string());
    EXPECT_NE(console.find("Information:  Delay 300 millisecond for LDROM to APROM. \r\n"),
              std::string::npos);
    EXPECT_EQ(console.find("chip is busy"), std::string::npos);
    EXPECT_EQ(page->OnlineCmd().m_nQuiet, 0);
}
