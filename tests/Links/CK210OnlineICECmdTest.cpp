// The emulator binding against the stand-in driver: binding by writer mode, the forwarded
// operations with their codes, one driver object per chip, the host window's questions, the lock,
// and the file loaders.
#include "Common/ObjFile/C_CodeFileHeader.h"
#include "Links/CK210OnlineICECmd.h"
#include "Platform/HelperProcess.h"
#include "Platform/NamedMutex.h"
#include "Platform/Prompt.h"
#include "Platform/ScopedEnvironment.h"
#include "Settings/sGlobalSetting.h"
#include "Support/SealedChangeGate.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <tuple>

using testsupport::TempDir;

namespace {

// A file that does not exist gives an empty vector, because the first getline on the unopened
// stream fails. Calls() relies on this: a driver that logged nothing reads as an empty list, not
// as an error.
std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Texts and progress go into one vector, so a test can check their order against each other. The
// tests create the sink on the stack and pass its address, so on those objects Destroy must not
// run: it would delete memory that did not come from new.
class RecordingSink final : public I_MsgHandler {
public:
    void Destroy() override { delete this; }
    int32_t OnMessage(const char* text) override {
        events.push_back(text);
        return 1;
    }
    int32_t OnProgress(double fraction) override {
        std::ostringstream text;
        // Default stream formatting gives at most six significant digits, so two thirds is stored
        // as 0.666667. A test that expects a fraction has to format it the same way.
        text << fraction;
        events.push_back(text.str());
        return 1;
    }
    std::vector<std::string> events;
};

// Each test runs against its own simulation folder and scripted prompt. Script() writes what the
// driver should do, the binding runs, then Calls() shows what reached the driver and Questions()
// what the user was asked. A script has to be in place before the driver object it should affect
// is made.
class IceBindingTest : public ::testing::Test {
protected:
    // The tests drive the chip-changing commands themselves, as a sealed run of a page does.
    testsupport::SealedChangeGate m_gate;
    void SetUp() override {
        // The settings are process-wide globals, so they are saved before the first change and put
        // back in TearDown. The tuple is read back by index there, so both places must keep the
        // order Mode, IsEnforceHIDConnection, ExeFolder.
        m_saved = {g_GlobalSetting.Mode, g_GlobalSetting.IsEnforceHIDConnection, g_GlobalSetting.ExeFolder};
        // Script(), Calls() and ClearCalls() work in this same folder, so the variable must be set
        // before a test constructs a CK210OnlineICECmd.
        m_env.Set("FLASHPRESS_SIM", m_sim.Path().string());
        m_env.Set("FLASHPRESS_RUNTIME_DIR", m_runtime.Path().string());
        g_GlobalSetting.Mode = 1;
        g_GlobalSetting.IsEnforceHIDConnection = 0;
        // The binding looks for its library in ExeFolder, so this is the folder that holds the
        // built driver library. A test that wants the library missing points it at an empty folder
        // instead.
        g_GlobalSetting.ExeFolder = std::filesystem::path(FLASHPRESS_HALCYD_STANDIN).parent_path().string();
    }
    void TearDown() override {
        g_GlobalSetting.Mode = std::get<0>(m_saved);
        g_GlobalSetting.IsEnforceHIDConnection = std::get<1>(m_saved);
        g_GlobalSetting.ExeFolder = std::get<2>(m_saved);
    }

    // The text follows the [Driver] heading, so plain keys such as Fail=OpenIce land in that
    // section. A text may also open sections of its own, as the [Probe.K210L] scripts do.
    void Script(const std::string& text) { m_sim.Write("halcyd.ini", "[Driver]\n" + text); }
    std::vector<std::string> Calls() const { return Lines(m_sim / "halcyd.log"); }
    // Removing a log that is not there is no error, so this may be called before the driver has
    // logged anything.
    void ClearCalls() const { std::filesystem::remove(m_sim / "halcyd.log"); }
    std::vector<std::string> Questions() const {
        std::vector<std::string> texts;
        for (const auto& question : m_prompt.Questions()) {
            texts.push_back(question.text);
        }
        return texts;
    }

    TempDir m_sim;
    TempDir m_runtime;
    testsupport::ScopedEnvironment m_env;
    platform::ScriptedPrompt m_prompt;
    // Declared after m_prompt because it is built from it. Members are destroyed in reverse order,
    // so the scope ends while the prompt it refers to still exists.
    platform::ScopedPrompt m_scope{m_prompt};
    std::tuple<int32_t, BYTE, std::string> m_saved;
};

using Operation = std::function<int(CK210OnlineICECmd&)>;

// Runs the firmware query for K210L and drops the outputs. Besides giving the result code, it
// makes the driver object for that chip, which tests need before operations such as EnterICP that
// take no chip name.
int ProbeResult(CK210OnlineICECmd& cmd) {
    int32_t box = 0, board = 0, request = 0;
    DWORD version = 0, chip = 0;
    std::string text;
    return cmd.GetFirmwareVersion("K210L", &box, &board, &version, &chip, text, &request);
}

// One forwarded operation: the driver function that Fail= must name to break it, and the code the
// binding then returns. With OpenIce failing, for example, OpenICE answers 4.
struct ForwardCase {
    const char* name;
    const char* failingSlot;
    int failCode;
    Operation run;
};

// The driver function is not always named after the operation: GetChipPDID goes through
// TransferRamBlock, so that is the name to fail. Two operations may share a code, as both config
// reads answer 16.
const ForwardCase kForwardCases[] = {
    {"OpenICE", "OpenIce", 4, [](CK210OnlineICECmd& c) { return c.OpenICE("K210L"); }},
    {"OpenICP", "OpenICP", 22, [](CK210OnlineICECmd& c) { return c.OpenICP("K210L"); }},
    {"EnterICP", "EnterICPMode", 64, [](CK210OnlineICECmd& c) { return c.EnterICP(); }},
    {"LeaveICP", "LeaveICPMode", 65, [](CK210OnlineICECmd& c) { return c.LeaveICP(); }},
    {"ReadConfigWord", "ReadConfigWord", 16,
     [](CK210OnlineICECmd& c) {
         BYTE word[4];
         return c.ReadConfigWord(word);
     }},
    {"ReadConfigBlock", "ReadConfigBlock", 16,
     [](CK210OnlineICECmd& c) {
         BYTE block[8];
         int32_t n = 8;
         return c.ReadConfigBlock(block, &n);
     }},
    {"GetChipPDID", "TransferRamBlock", 17,
     [](CK210OnlineICECmd& c) {
         DWORD pdid = 0;
         return c.GetChipPDID(&pdid);
     }},
};

} // namespace

// Without a library the operations answer plain 0, not their own failure codes, and the user is
// asked nothing. That silence separates these modes from a library that should be there but cannot
// be found.
TEST_F(IceBindingTest, ModesZeroAndThreeLookForNoLibraryAndAnswerZero) {
    for (const int mode : {0, 3}) {
        g_GlobalSetting.Mode = mode;
        CK210OnlineICECmd cmd;
        EXPECT_FALSE(cmd.IsLibraryBound()) << mode;
        EXPECT_EQ(ProbeResult(cmd), 0) << mode;
        for (const ForwardCase& c : kForwardCases) {
            EXPECT_EQ(c.run(cmd), 0) << mode << " " << c.name;
        }
    }
    EXPECT_TRUE(Questions().empty());
    EXPECT_TRUE(Calls().empty());
}

TEST_F(IceBindingTest, MissingLibraryAsksOnceAndLaterOperationsAnswerZero) {
    TempDir emptyModule;
    g_GlobalSetting.ExeFolder = emptyModule.Path().string();
    CK210OnlineICECmd cmd;
    // The question is already there straight after construction, before any operation has run. The
    // count at the end shows that the operations add no further questions.
    EXPECT_EQ(Questions(), std::vector<std::string>{"Can't find K210 ICE Library"});
    EXPECT_EQ(ProbeResult(cmd), 0);
    for (const ForwardCase& c : kForwardCases) {
        EXPECT_EQ(c.run(cmd), 0) << c.name;
    }
    EXPECT_EQ(Questions().size(), 1u);
}

// Every operation runs once with a working driver and once with its own function failing. A new
// binding is made for each round, after the script is written, so no driver object from an earlier
// round is reused.
TEST_F(IceBindingTest, ForwardedOperationsGiveOneOrTheirFailureCode) {
    for (const ForwardCase& c : kForwardCases) {
        for (const bool fails : {false, true}) {
            // The empty text still rewrites the script, which clears the Fail key of the round
            // before.
            Script(fails ? std::string("Fail=") + c.failingSlot : std::string());
            CK210OnlineICECmd cmd;
            ASSERT_EQ(ProbeResult(cmd), 1) << c.name; // binds the driver object
            EXPECT_EQ(c.run(cmd), fails ? c.failCode : 1) << c.name << " " << fails;
        }
    }
    // The firmware query is not in the table because it is the call that binds the object. Here
    // the driver's probe itself reports a failure, which the binding turns into 3.
    Script("[Probe.K210L]\nResult=1\n");
    CK210OnlineICECmd cmd;
    EXPECT_EQ(ProbeResult(cmd), 3);
    EXPECT_TRUE(Questions().empty());
}

TEST_F(IceBindingTest, ReadingOperationsHandTheSinkFirstAndPassTheDriverResultsOn) {
    Script("PDID=0x00A10003\nConfig=FF 7F 3E 01 55\n");
    RecordingSink sink;
    CK210OnlineICECmd cmd;
    cmd.SetProgressSink(&sink);
    ASSERT_EQ(ProbeResult(cmd), 1);
    // Drops the lines logged while the object was bound, so the list at the end starts with the
    // first reading operation.
    ClearCalls();
    BYTE word[4] = {};
    ASSERT_EQ(cmd.ReadConfigWord(word), 1);
    EXPECT_EQ(std::vector<BYTE>(word, word + 4), (std::vector<BYTE>{0xFF, 0x7F, 0x3E, 0x01}));
    // Six bytes are asked for but the script sets five, so the last one reads as 0xFF.
    BYTE block[6] = {};
    int32_t n = 6;
    ASSERT_EQ(cmd.ReadConfigBlock(block, &n), 1);
    EXPECT_EQ(std::vector<BYTE>(block, block + 6), (std::vector<BYTE>{0xFF, 0x7F, 0x3E, 0x01, 0x55, 0xFF}));
    DWORD pdid = 0;
    ASSERT_EQ(cmd.GetChipPDID(&pdid), 1);
    EXPECT_EQ(pdid, 0x00A10003u);
    // The sink is handed over again before each read, not once at binding, and each operation
    // makes exactly one driver call after it.
    EXPECT_EQ(Calls(),
              (std::vector<std::string>{"SetProgressSink set", "ReadConfigWord", "SetProgressSink set",
                                        "ReadConfigBlock 6", "SetProgressSink set", "TransferRamBlock"}));
}

TEST_F(IceBindingTest, FirmwareVersionTextIsTheVersionBytesMostSignificantFirst) {
    Script("[Probe.K210L]\nBoxFound=1\nBoardFound=1\nFirmware=0x01020304\nChipId=0x90000D\n"
           "[Probe.K210H]\nBoxFound=1\n");
    CK210OnlineICECmd cmd;
    // request starts at 1 and text at "old", so the values expected below can only come from the
    // call having written them.
    int32_t box = 0, board = 0, request = 1;
    DWORD version = 0, chip = 0;
    std::string text = "old";
    ASSERT_EQ(cmd.GetFirmwareVersion("K210L", &box, &board, &version, &chip, text, &request), 1);
    EXPECT_EQ(text, "01.02.03.04");
    EXPECT_EQ(std::tie(box, board, version, chip, request), std::make_tuple(1, 1, 0x01020304u, 0x90000Du, 0));
    // K210H has a box but no board. The variables still hold the K210L answers, so the empty text,
    // the 0 board and the 0 version show that the outputs are cleared when no board is found.
    ASSERT_EQ(cmd.GetFirmwareVersion("K210H", &box, &board, &version, &chip, text, &request), 1);
    EXPECT_EQ(text, "");
    EXPECT_EQ(std::tie(box, board, version), std::make_tuple(1, 0, 0u));
}

TEST_F(IceBindingTest, OneDriverObjectPerChipAndAChipChangeReleasesTheOld) {
    {
        CK210OnlineICECmd cmd;
        // OpenICE makes the object and the probe for the same chip reuses it, so LoadWIce K210L
        // appears once in the log. Opening K210H then closes and releases the old object before
        // the new one is loaded.
        ASSERT_EQ(cmd.OpenICE("K210L"), 1);
        ASSERT_EQ(ProbeResult(cmd), 1);
        ASSERT_EQ(cmd.OpenICE("K210H"), 1);
    }
    // Checked after the inner scope because the last line, Release K210H, is logged by the
    // binding's destructor.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"LoadWIce K210L", "SetMainWnd set", "QueryInterface 3",
                                                 "OpenIce USB K210L", "ProbeICP K210L", "CloseIce",
                                                 "Release K210L", "LoadWIce K210H", "SetMainWnd set",
                                                 "QueryInterface 3", "OpenIce USB K210H", "Release K210H"}));
}

// An object whose ICP interface cannot be had is still live and has to be released. The log shows
// a Release for each LoadWIce, the first one before the second load, and each attempt asks its own
// question.
TEST_F(IceBindingTest, InterfaceFailuresAskAndTheLiveObjectIsReleasedBeforeTheNext) {
    Script("Fail=QueryInterface\n");
    {
        CK210OnlineICECmd cmd;
        EXPECT_EQ(ProbeResult(cmd), 0);
        EXPECT_EQ(ProbeResult(cmd), 0);
    }
    EXPECT_EQ(Questions(), (std::vector<std::string>{"Fail to get I_WIce_ICP interface",
                                                     "Fail to get I_WIce_ICP interface"}));
    EXPECT_EQ(Calls(), (std::vector<std::string>{"LoadWIce K210L", "SetMainWnd set", "QueryInterface 3 fail",
                                                 "Release K210L", "LoadWIce K210L", "SetMainWnd set",
                                                 "QueryInterface 3 fail", "Release K210L"}));
    Script("Fail=LoadWIce\n");
    CK210OnlineICECmd cmd;
    EXPECT_EQ(cmd.OpenICE("K210L"), 0);
    EXPECT_EQ(Questions().back(), "Fail to get I_WIce interface");
}

// The library is found and bound, yet nothing is loaded from it: the operations answer 0 and the
// driver's log stays empty.
TEST_F(IceBindingTest, HidOnlyMakesNoDriverObject) {
    g_GlobalSetting.IsEnforceHIDConnection = 1;
    CK210OnlineICECmd cmd;
    EXPECT_TRUE(cmd.IsLibraryBound());
    EXPECT_EQ(cmd.OpenICP("K210L"), 0);
    EXPECT_EQ(ProbeResult(cmd), 0);
    EXPECT_TRUE(Calls().empty());
}

TEST_F(IceBindingTest, TheDriversQuestionIsAnsweredThroughTheBindingsMainWindow) {
    // The leading number is the Windows message box style: 4 is MB_YESNO and 1 is MB_OKCANCEL.
    // Caption and text follow, split by bars.
    Script("Question1=4|Tessaron|F/W Version is different.\nQuestion2=1|Note|Go on?\n");
    m_prompt.PushAnswer(IDYES);
    m_prompt.PushAnswer(IDCANCEL);
    CK210OnlineICECmd cmd;
    ASSERT_EQ(cmd.OpenICP("K210L"), 1);
    const auto questions = m_prompt.Questions();
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(std::tie(questions[0].text, questions[0].caption, questions[0].style),
              std::make_tuple(std::string("F/W Version is different."), std::string("Tessaron"), MB_YESNO));
    EXPECT_EQ(questions[1].style, MB_OKCANCEL);
    const auto calls = Calls();
    // Loading and binding are logged first, so just the last two lines are compared. IDYES is 6
    // and IDCANCEL is 2, the answers pushed above in that order.
    EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()),
              (std::vector<std::string>{"Question1 answer 6", "Question2 answer 2"}));
}

TEST_F(IceBindingTest, EveryDriverCallWaitsForTheSharedLock) {
    CK210OnlineICECmd cmd;
    ASSERT_EQ(ProbeResult(cmd), 1);
    // Must be the same name the binding uses, or the two would not exclude each other and EnterICP
    // would run straight through.
    platform::NamedMutex other("K210TessaronICE");
    std::atomic<int> result{-1};
    std::thread holder;
    {
        // A wait of 0 ms succeeds only if the lock is free at once, so this also shows that the
        // probe gave it back.
        ASSERT_EQ(other.Lock(std::chrono::milliseconds(0)), platform::WaitResult::Acquired);
        // EnterICP needs its own thread because it blocks until Unlock below; called on this
        // thread, that line would never be reached.
        std::thread caller([&] { result = cmd.EnterICP(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // -1 is the starting value, so the call has not returned yet. A thread that starts late
        // cannot make this check fail.
        EXPECT_EQ(result.load(), -1);
        other.Unlock();
        caller.join();
    }
    EXPECT_EQ(result.load(), 1);
}

TEST_F(IceBindingTest, ChipMemoryWrittenInOneProcessReadsBackInAnother) {
    Script("AprSize=256K\n");
    RecordingSink sink;
    CK210OnlineICECmd cmd;
    cmd.SetProgressSink(&sink);
    ASSERT_EQ(ProbeResult(cmd), 1);
    std::vector<BYTE> image(0x30000);
    for (size_t i = 0; i < image.size(); ++i) {
        // i * 7 alone repeats every 256 bytes, so all 64K pages would be equal. Adding i >> 16
        // makes them differ: the bytes at 0, 0x10000 and 0x20000 are 0, 1 and 2.
        image[i] = static_cast<BYTE>(i * 7 + (i >> 16));
    }
    {
        // The driver is called directly here, past the binding's own operations, so the test has
        // to take the binding's lock and hand over the sink itself.
        platform::NamedMutex::ScopedLock lock(cmd.Mutex(), platform::NamedMutex::kForever);
        cmd.WIceICP()->SetProgressSink(&sink);
        ASSERT_EQ(cmd.WIceICP()->WriteAPROM(image.data(), 0x100, static_cast<uint32_t>(image.size())), S_OK);
        ASSERT_EQ(cmd.WIceICP()->WriteSPIFlash(image.data(), 0x10, 0x20), S_OK);
    }
    std::ostringstream third;
    // 0x10000 / 0x30000 is one third, which leaves 0.666667 in the same stream format that the
    // sink uses.
    third << 1.0 - static_cast<double>(0x10000) / 0x30000;
    EXPECT_EQ(
        std::vector<std::string>(sink.events.begin(), sink.events.begin() + 6),
        (std::vector<std::string>{"Start Writing APROM", "0", third.str(), "1", "Writing APROM OK", "1"}));

    const auto lines =
        testsupport::RunHelper({"ice-read", g_GlobalSetting.ExeFolder, "K210L", "aprom", "0xFE", "8"});
    EXPECT_EQ(lines, (std::vector<std::string>{"FF FF 00 07 0E 15 1C 23"}));
    EXPECT_EQ(testsupport::RunHelper({"ice-read", g_GlobalSetting.ExeFolder, "K210L", "spi", "0x10", "3"}),
              (std::vector<std::string>{"00 07 0E"}));
}

namespace {

// Object file of a known format whose code area is `code` and whose information block is the last
// 30 bytes written after it.
std::string WriteObject(const TempDir& dir, const std::string& name, const std::string& code,
                        const std::string& info, const char* tail = nullptr) {
    C_CodeFileHeader header;
    header.format = 0x1100;
    header.variant = 0x3000;
    header.chipID = 0x05880000;
    if (tail != nullptr) {
        // The field is filled with spaces and the text copied without a terminator, cut to the
        // field's size if it is longer.
        std::memset(header.tail, ' ', sizeof header.tail);
        std::memcpy(header.tail, tail, std::min(std::strlen(tail), sizeof header.tail));
    }
    std::string written = code + info;
    // The information block is padded with zeros, or cut, to exactly 30 bytes. "code area" with
    // "info" gives 9 + 30 = 39 bytes, of which the loader should return the first 9 as code.
    written.resize(code.size() + 30, '\0');
    const std::string path = dir / name;
    // EXPECT, not ASSERT, because ASSERT returns without a value and this function has to return a
    // path.
    EXPECT_TRUE(
        header.WriteFile(path.c_str(), written.data(), static_cast<DWORD>(written.size()), nullptr, nullptr));
    return path;
}

// Keeps a null pointer apart from an empty text, so a test can tell a part that is missing from
// one that was merely read as empty.
std::string Bytes(const BYTE* data, DWORD length) {
    return data == nullptr ? std::string("<null>") : std::string(reinterpret_cast<const char*>(data), length);
}

// A "MergeInfoV1" code area with the given entries, each an (offset, length) into the area.
std::string Merged(const std::vector<std::string>& parts, int zeroLengthAt = -1) {
    // The length is given so that the terminating zero counts as the twelfth byte; built from the
    // pointer alone, the string would stop at eleven.
    std::string area("MergeInfoV1\0", 12);
    const auto put32 = [&area](uint32_t v) {
        // Lowest byte first, whatever the byte order of the machine running the test.
        for (int i = 0; i < 4; ++i) {
            area += static_cast<char>(v >> (8 * i));
        }
    };
    put32(static_cast<uint32_t>(parts.size()));
    // The parts start after the 12-byte mark, the 4-byte count and 8 bytes per entry. With four
    // parts the first is at 48 and, if it is "first", the second at 53.
    uint32_t offset = 16 + 8 * static_cast<uint32_t>(parts.size());
    for (size_t i = 0; i < parts.size(); ++i) {
        put32(offset);
        // A zero length changes the entry alone. The part's bytes are still written and counted in
        // the offset, so the entries after it stay correct.
        put32(static_cast<int>(i) == zeroLengthAt ? 0 : static_cast<uint32_t>(parts[i].size()));
        offset += static_cast<uint32_t>(parts[i].size());
    }
    for (const auto& part : parts) {
        area += part;
    }
    return area;
}

} // namespace

TEST_F(IceBindingTest, LoadersTakeObjectAndBinaryFilesByTheirExtensionInAnyCase) {
    g_GlobalSetting.Mode = 0; // the loaders need no driver
    TempDir dir;
    CK210OnlineICECmd cmd;
    const BYTE* data = nullptr;
    DWORD length = 0;
    int32_t number = -1;

    const std::string raw = dir.Write("image.BIN", "raw bytes");
    ASSERT_EQ(cmd.LoadFile(raw.c_str(), &data, &length), 1);
    EXPECT_EQ(Bytes(data, length), "raw bytes");
    ASSERT_EQ(cmd.LoadDownloadFile(raw.c_str(), &data, &length, &number), 1);
    // number was -1 before, so the 0 shows that the loader sets it for a binary file too.
    EXPECT_EQ(std::make_pair(Bytes(data, length), number), std::make_pair(std::string("raw bytes"), 0));

    // The number comes from the SS: mark in the header's tail, with the spaces around it ignored.
    // The next file has 4096 without the mark and must give 0, not keep the 4096 of this call.
    const std::string object = WriteObject(dir, "code.Obj", "code area", "info", "  SS:4096  ");
    ASSERT_EQ(cmd.LoadDownloadFile(object.c_str(), &data, &length, &number), 1);
    EXPECT_EQ(std::make_pair(Bytes(data, length), number), std::make_pair(std::string("code area"), 4096));
    const std::string plain = WriteObject(dir, "plain.obj", "code area", "info", "  4096  ");
    ASSERT_EQ(cmd.LoadDownloadFile(plain.c_str(), &data, &length, &number), 1);
    EXPECT_EQ(number, 0);

    // Refused are a wrong extension, a file named just "bin" with no dot, and a right name with no
    // file behind it.
    for (const std::string& refused :
         {dir.Write("notes.txt", "x"), dir.Write("bin", "x"), dir / "missing.bin"}) {
        EXPECT_EQ(cmd.LoadFile(refused.c_str(), &data, &length), 14) << refused;
        // Both outputs still held the data of an earlier load, so a refusal has to clear them.
        EXPECT_EQ(std::make_pair(data, length), std::make_pair(static_cast<const BYTE*>(nullptr), DWORD{0}));
        EXPECT_EQ(cmd.LoadObjConfig(refused.c_str(), &data, &length), 15) << refused;
    }
    // A valid header of no known format cannot be loaded.
    C_CodeFileHeader unknown;
    const std::string unknownPath = dir / "unknown.obj";
    ASSERT_TRUE(unknown.WriteFile(unknownPath.c_str(), "abcd", 4, nullptr, nullptr));
    EXPECT_EQ(cmd.LoadFile(unknownPath.c_str(), &data, &length), 14);
    EXPECT_EQ(cmd.LoadObjConfig(raw.c_str(), &data, &length), 15);
}

TEST_F(IceBindingTest, ObjectConfigWordNeedsFourInformationBytes) {
    g_GlobalSetting.Mode = 0;
    TempDir dir;
    CK210OnlineICECmd cmd;
    DWORD word = 0;
    // The information block begins with 78 56 34 12, read lowest byte first as 0x12345678. The
    // temporary path string lives until the call ends, so its c_str() stays valid for it.
    ASSERT_EQ(cmd.GetObjConfigWord(WriteObject(dir, "a.obj", "code", "\x78\x56\x34\x12").c_str(), &word), 1);
    EXPECT_EQ(word, 0x12345678u);

    // Format with a 2-byte information block: the last two code bytes written.
    C_CodeFileHeader header;
    header.format = 0x1100;
    header.variant = 0x1000;
    header.chipID = 0x0551C000;
    const std::string shortInfo = dir / "short.obj";
    ASSERT_TRUE(header.WriteFile(shortInfo.c_str(), "codeXY", 6, nullptr, nullptr));
    const BYTE* data = nullptr;
    DWORD length = 0;
    ASSERT_EQ(cmd.LoadObjConfig(shortInfo.c_str(), &data, &length), 1);
    EXPECT_EQ(Bytes(data, length), "XY");
    // The 2-byte block loads as such but is too short for a 4-byte word, so the code is 15 even
    // though LoadObjConfig has just succeeded.
    EXPECT_EQ(cmd.GetObjConfigWord(shortInfo.c_str(), &word), 15);
}

TEST_F(IceBindingTest, ObjectPartsFollowTheMergeDirectory) {
    g_GlobalSetting.Mode = 0;
    TempDir dir;
    CK210OnlineICECmd cmd;
    struct Parts {
        const BYTE* data[3] = {};
        DWORD length[3] = {};
    };
    const auto load = [&](const std::string& path, Parts& p) {
        return cmd.LoadObjFileParts(path.c_str(), &p.data[0], &p.length[0], &p.data[1], &p.length[1],
                                    &p.data[2], &p.length[2]);
    };
    // The same p serves every load, so a part that a file lacks shows as null only if the loader
    // clears what the previous file left there.
    Parts p;
    // Three parts are returned at most; the fourth directory entry is ignored and does not make
    // the load fail.
    ASSERT_EQ(load(WriteObject(dir, "m.obj", Merged({"first", "second", "third", "fourth"}), ""), p), 1);
    EXPECT_EQ(Bytes(p.data[0], p.length[0]) + "|" + Bytes(p.data[1], p.length[1]) + "|" +
                  Bytes(p.data[2], p.length[2]),
              "first|second|third");

    // An entry of length 0 gives a null part but does not move the others up: "second" stays the
    // second part.
    ASSERT_EQ(load(WriteObject(dir, "z.obj", Merged({"first", "second"}, 0), ""), p), 1);
    EXPECT_EQ(Bytes(p.data[0], p.length[0]) + "|" + Bytes(p.data[1], p.length[1]) + "|" +
                  Bytes(p.data[2], p.length[2]),
              "<null>|second|<null>");

    // Without the merge mark the whole code area is returned as the first part.
    ASSERT_EQ(load(WriteObject(dir, "u.obj", "whole code", ""), p), 1);
    EXPECT_EQ(Bytes(p.data[0], p.length[0]), "whole code");
    EXPECT_EQ(p.length[1] + p.length[2], 0u);

    // A directory whose single entry is empty leaves nothing to load and is refused with 14. A raw
    // binary is refused the same way, although LoadFile accepts that extension.
    EXPECT_EQ(load(WriteObject(dir, "e.obj", Merged({"a"}, 0), ""), p), 14);
    EXPECT_EQ(load(dir.Write("raw.bin", "raw"), p), 14);
}
