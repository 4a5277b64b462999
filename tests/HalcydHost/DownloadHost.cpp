// Object downloads through Halcyd.so as an outside host drives them: a module folder with the
// driver, its chip database (main bodies with their series) and a firmware image the box already
// runs, a simulated emulator box per test whose board ID the test chooses, and a main window that
// answers the driver's questions and records its report records.
#include "Common/Msg/sMsgReport.h"
#include "Common/ObjFile/C_MCPFile.h"
#include "HostDriver.h"
#include "I_WIce.h"
#include "Platform/MessageTarget.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char* kDone = "Download program to chip successfully.";

// The host's main window: answers questions from a script and keeps the report records.
class HostWindow {
public:
    void Answer(LRESULT answer) {
        std::lock_guard guard(m_lock);
        m_answers.push_back(answer);
    }
    std::vector<std::string> Questions() {
        std::lock_guard guard(m_lock);
        return m_questions;
    }
    std::vector<sMsgReport> Reports() {
        std::lock_guard guard(m_lock);
        return m_reports;
    }
    platform::MessageRecorder target{[this](const platform::Message& message) -> LRESULT {
        std::lock_guard guard(m_lock);
        if (message.id == WM_MSGREPORT && message.payload.size() == sizeof(sMsgReport)) {
            sMsgReport report{};
            std::memcpy(&report, message.payload.data(), sizeof report);
            m_reports.push_back(report);
            return 0;
        }
        sMsgReport question{};
        if (!ReadIceQuestion(message, question)) {
            return 0;
        }
        m_questions.emplace_back(question.text);
        if (m_answers.empty()) {
            return 0;
        }
        const LRESULT answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    }};

private:
    std::mutex m_lock;
    std::deque<LRESULT> m_answers;
    std::vector<std::string> m_questions;
    std::vector<sMsgReport> m_reports;
};

class Driver {
public:
    static Driver& Instance() {
        static Driver driver;
        return driver;
    }
    LoadWIceFunc load = nullptr;
    testsupport::TempDir run;
    testsupport::TempDir module;

private:
    Driver() {
        // The download cache and its lock are this process's alone.
        setenv("FLASHPRESS_RUNTIME_DIR", run.Path().c_str(), 1);
        hosttest::CopyDriver(module.Path());
        module.Write("ChipProperty.cfg", "[SpeechSupportedMainBody]\nAvailableMainBodys={K210L}\n"
                                         "[K210L]\nICE_ID=2101\n"
                                         "[K210LBody]\nActualSeriesName=k210l\n"
                                         "[K210HBody]\nActualSeriesName=K210H\n"
                                         "[K210HVBody]\nActualSeriesName=K210HV\n");
        module.Write("Diag/mUsbIce.ini", "[K210]\r\nUsbFwPath=IceFw.bin\r\n");
        module.Write("ZoLog.ini", "[Log]\nLevel=0\n");
        // The image the box runs already: no question at open or download.
        module.Write("IceFw.bin", hosttest::FirmwareImage(std::string_view("\x01\x02\x03\x04", 4)));
        load = hosttest::LoadDriver(module.Path());
    }
};

using hosttest::Ice;

// A K210 object file: header, code, the 30-byte trailer and the two sums.
std::string ObjectBytes(const std::vector<uint8_t>& code, const std::string& body,
                        std::vector<uint8_t> trailer) {
    std::string bytes(256, '\0');
    const auto put = [&bytes](size_t offset, uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            bytes[offset + i] = static_cast<char>(value >> (8 * i));
        }
    };
    bytes.replace(0, 4, "NF  ");
    put(4, 256);
    put(168, 0x1100);
    put(172, 0x5880000);
    put(176, 0x3000);
    put(188, 256);
    put(192, static_cast<uint32_t>(code.size() + 30));
    std::string name = body;
    name.resize(16, ' ');
    bytes.replace(196, 16, name);
    bytes.append(code.begin(), code.end());
    trailer.resize(30, 0);
    bytes.append(trailer.begin(), trailer.end());
    bytes.append(4, '\0');
    return bytes;
}

std::vector<uint8_t> Code(size_t size, int seed) {
    std::vector<uint8_t> code(size);
    for (size_t i = 0; i < size; ++i) {
        code[i] = static_cast<uint8_t>(i * 7 + seed + (i >> 10));
    }
    return code;
}

// Names as the driver reads them: each ends in NUL, the list in one more.
std::string List(std::initializer_list<std::string> names) {
    std::string list;
    for (const std::string& name : names) {
        list += name;
        list += '\0';
    }
    list += '\0';
    return list;
}

class DownloadHost : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(Driver::Instance().load, nullptr) << dlerror(); }

    // A box with the board ID, opened.
    void Open(uint32_t boardId, const std::string& extra = "") {
        std::ostringstream box;
        box << "[ICE]\nKind=icebox\nFaces=disk\nVendor=veltRane\nProduct=DIR-AZO V1.1 /B5\n"
               "Firmware=01.02.03.04\nChipId=0x2101\nApromSize=256K\nCfgStartAddress=0x200000\nCfgSize=512\n"
               "Flash3Id=EF 40 16 00\nFlash3Size=1M\nPdid=0x"
            << std::hex << boardId << "\n"
            << extra;
        // A new folder each time: a box keeps its state (and board ID) in its folder.
        ice.reset();
        m_box = std::make_unique<testsupport::TempDir>();
        m_box->Write("boxes.ini", box.str());
        setenv("FLASHPRESS_SIM", m_box->Path().c_str(), 1);
        I_WIce* raw = nullptr;
        ASSERT_EQ(Driver::Instance().load(&raw, "K210L"), S_OK);
        ice.reset(raw);
        ASSERT_EQ(ice->SetMainWnd(&window.target), S_OK);
        ASSERT_EQ(ice->OpenIce("USB", nullptr, nullptr, nullptr), S_OK);
        void* out = nullptr;
        ASSERT_EQ(ice->QueryInterface(kWIceICPInterface, &out), S_OK);
        icp = static_cast<I_WIce_ICP*>(out);
    }
    std::string Object(const std::string& name, const std::vector<uint8_t>& code,
                       const std::string& body = "K210LBody",
                       std::vector<uint8_t> trailer = {0x40, 0x12, 0x03, 0x44}) {
        return m_files.Write(name, ObjectBytes(code, body, std::move(trailer)));
    }
    size_t Count(int code) const {
        size_t count = 0;
        std::ifstream log(m_box->Path() / "commands.log");
        for (std::string line; std::getline(log, line);) {
            std::istringstream fields(line);
            std::string box, face, direction, length, first, value;
            if (fields >> box >> face >> direction >> length >> first >> value && face == "disk" &&
                std::stoi(value, nullptr, 16) == code) {
                ++count;
            }
        }
        return count;
    }
    std::vector<uint8_t> Aprom(size_t size) {
        std::vector<uint8_t> bytes(size);
        EXPECT_EQ(icp->ReadAPROM(bytes.data(), 0, static_cast<uint32_t>(size)), S_OK);
        return bytes;
    }
    // The last report: type, caption and the end of its text.
    void ExpectReport(int type, const std::string& caption, const std::string& text) {
        const std::vector<sMsgReport> reports = window.Reports();
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back().type, type);
        EXPECT_EQ(std::string(reports.back().caption), caption);
        const std::string got = reports.back().text;
        EXPECT_TRUE(got.size() >= text.size() &&
                    got.compare(got.size() - text.size(), text.size(), text) == 0)
            << got;
    }

    std::unique_ptr<testsupport::TempDir> m_box;
    testsupport::TempDir m_files;
    HostWindow window;
    Ice ice;
    I_WIce_ICP* icp = nullptr;
};

TEST_F(DownloadHost, AnObjectGoesIntoProgramMemoryWithItsConfigurationWord) {
    // Board 0x...40: room for 0x41000 bytes.
    Open(0x00A00040);
    const std::vector<uint8_t> code = Code(0x21000, 3);
    const std::string path = Object("main.obj", code);
    EXPECT_EQ(ice->PureDownloadFile(&window.target, List({path}).c_str(), 1), S_OK);
    ExpectReport(1, path, kDone);
    EXPECT_EQ(window.Reports().size(), 1u);
    EXPECT_EQ(Aprom(code.size()), code);
    uint8_t config[4] = {};
    ASSERT_EQ(icp->ReadConfigWord(config), S_OK);
    EXPECT_EQ(std::vector<uint8_t>(config, config + 4), (std::vector<uint8_t>{0x41, 0x12, 0x03, 0x44}));
    EXPECT_EQ(Count(0xCF), 1u);
    EXPECT_EQ(ice->WriteCode(0), E_FAIL);
}

TEST_F(DownloadHost, AMainObjectNamedByTheFlagsIsSentOnEveryCall) {
    Open(0x00A00040);
    const std::vector<uint8_t> code = Code(0x800, 5);
    const std::string path = Object("same.obj", code);
    const std::string list = List({path});
    ASSERT_EQ(ice->DownloadFile(&window.target, list.c_str(), "", 1, 0, 0), S_OK);
    ASSERT_EQ(Count(0xCF), 1u);
    ASSERT_EQ(Aprom(code.size()), code);
    // Each time the program is gone from the box, the same file, unchanged, puts it back.
    for (const uint32_t flags : {0x01u, 0x05u, 0x101u}) {
        SCOPED_TRACE(flags);
        ASSERT_EQ(icp->EraseWholeChip(), S_OK);
        ASSERT_NE(Aprom(code.size()), code);
        const size_t erases = Count(0xCF);
        EXPECT_EQ(ice->DownloadFile(&window.target, list.c_str(), "", flags, 0, 0), S_OK);
        EXPECT_EQ(Count(0xCF), erases + 1);
        EXPECT_EQ(Aprom(code.size()), code);
    }
    EXPECT_EQ(window.Reports().size(), 4u);
    // A mark only marks: nothing is sent, nothing reported.
    const size_t erases = Count(0xCF);
    EXPECT_EQ(ice->DownloadFile(&window.target, list.c_str(), "", 1, 0, 1), S_OK);
    EXPECT_EQ(Count(0xCF), erases);
    EXPECT_EQ(window.Reports().size(), 4u);
}

TEST_F(DownloadHost, APackageCarriesTheInternalAndTheExternalObject) {
    Open(0x00A00040);
    const std::vector<uint8_t> internal = Code(0x1800, 1);
    const std::vector<uint8_t> external = Code(0x6000, 9);
    // Trailer byte 0 bit 3: the external download enables the SPI flash first.
    const std::string internalPath = Object("in.obj", internal, "K210LBody", {0x08, 0, 0x03, 0});
    const std::string externalPath = Object("ext.obj", external);
    C_MCPFile package;
    ASSERT_EQ(package.AddObjectFile(internalPath.c_str(), 0, 0, 0), 0);
    const int entry = package.AddObjectFile(externalPath.c_str(), 1, 0, 0);
    ASSERT_EQ(entry, 1);
    // The range names how much of the external code is sent.
    ASSERT_NE(package.AddEntryRange(entry, sAddressRange{0x400000, 0x404FFF}), 0);
    const std::string packagePath = (m_files.Path() / "both.mcp").string();
    ASSERT_TRUE(package.Save(packagePath.c_str()));

    window.Answer(IDYES);
    ASSERT_EQ(ice->DownloadFile(&window.target, List({packagePath}).c_str(), "", 0, 0, 0), S_OK);
    EXPECT_EQ(window.Questions(),
              (std::vector<std::string>{"Are you sure to download external object file?"}));
    EXPECT_EQ(window.Reports().size(), 1u);
    EXPECT_EQ(window.Reports().back().type, 1);
    EXPECT_EQ(Aprom(internal.size()), internal);
    std::vector<uint8_t> spi(0x6000);
    ASSERT_EQ(icp->ReadSPIFlash(spi.data(), 0, static_cast<uint32_t>(spi.size())), S_OK);
    EXPECT_TRUE(std::equal(external.begin(), external.begin() + 0x5000, spi.begin()));
    EXPECT_EQ(spi[0x5000], 0xFF);

    // Declined: the external flash is left alone.
    const size_t spiWrites = Count(0x30);
    window.Answer(IDNO);
    ASSERT_EQ(ice->DownloadFile(&window.target, List({packagePath}).c_str(), "", 0, 0, 0), S_OK);
    EXPECT_EQ(Count(0x30), spiWrites);
}

TEST_F(DownloadHost, BoardIdsNameThePluggedChip) {
    struct Case {
        uint32_t boardId;
        const char* body;
        int report;
        std::string text;
    };
    const Case cases[] = {
        {0x00450000, "K210HVBody", 1, kDone},
        {0x00400000, "K210HBody", 1, kDone},
        // Checks skipped altogether: the series and the size.
        {0xFFFFFFFF, "K210HBody", 1, kDone},
        {0x00300000, "K210HBody", 3, "The chip plugged in dongle cannot be recognized [0x00300000]."},
        {0x00A00000, "K210HBody", 3,
         "Forbidden: You are downloading a K210H obj file, but the download target chip is K210L series chip "
         "which is not compatible with this obj file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.boardId);
        Open(c.boardId);
        const std::string path = Object("board" + std::to_string(c.boardId) + ".obj", Code(0x800, 2), c.body);
        EXPECT_EQ(ice->PureDownloadFile(&window.target, List({path}).c_str(), 1),
                  c.report == 1 ? S_OK : E_FAIL);
        // The recognition report names the external object (none here), the others the main one.
        ExpectReport(c.report, c.boardId == 0x00300000 ? "" : path, c.text);
        ice.reset();
    }
}

TEST_F(DownloadHost, TheSizeLimitComesFromTheBoardId) {
    // Board 0x...01: ((1 << 12) | 0xFFF) + 1 = 0x2000 bytes.
    Open(0x00A00001);
    const std::string exact = Object("exact.obj", Code(0x2000, 4));
    EXPECT_EQ(ice->PureDownloadFile(&window.target, List({exact}).c_str(), 1), S_OK);
    ExpectReport(1, exact, kDone);
    const std::string large = Object("large.obj", Code(0x2001, 4));
    const size_t erases = Count(0xCF);
    EXPECT_EQ(ice->PureDownloadFile(&window.target, List({large}).c_str(), 1), E_FAIL);
    ExpectReport(3, large, "Forbidden: The obj file is too large to download to target chip.");
    // Judged before the chip is erased.
    EXPECT_EQ(Count(0xCF), erases);
}

TEST_F(DownloadHost, FilesThatAreNoK210ObjectAreRefusedBeforeTheBoxIsTouched) {
    Open(0x00A00040);
    const std::string text = m_files.Write("notes.txt", "not an object");
    for (const std::string& path : {text, (m_files.Path() / "missing.obj").string()}) {
        const size_t resets = Count(0xA7);
        EXPECT_EQ(ice->PureDownloadFile(&window.target, List({path}).c_str(), 1), E_FAIL);
        ExpectReport(3, path, "The obj file is not a valid K210 object file.");
        EXPECT_EQ(Count(0xA7), resets);
    }
    EXPECT_EQ(Count(0xCF), 0u);
    // A header that claims more code than the file holds is refused before the erase, and the
    // window is told why.
    std::string damaged = ObjectBytes(Code(0x100, 1), "K210LBody", {});
    const uint32_t claimed = 0x100 + 30 + 0x40;
    std::memcpy(damaged.data() + 192, &claimed, 4);
    const std::string cut = m_files.Write("cut.obj", damaged);
    EXPECT_EQ(ice->PureDownloadFile(&window.target, List({cut}).c_str(), 1), E_FAIL);
    EXPECT_EQ(window.Reports().back().type, 3);
    EXPECT_NE(std::string(window.Reports().back().text).find("0x140 code bytes"), std::string::npos);
    // No names at all, and no box.
    EXPECT_EQ(ice->PureDownloadFile(&window.target, List({}).c_str(), 1), E_FAIL);
    ASSERT_EQ(ice->CloseIce(), S_OK);
    EXPECT_EQ(ice->PureDownloadFile(&window.target, List({text}).c_str(), 1), E_FAIL);
}

} // namespace
