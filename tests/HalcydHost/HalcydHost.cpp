// An outside host of the emulator driver: it makes a module folder (the driver, its chip database,
// box settings, error texts, log settings, a firmware image and the chip library), points
// FLASHPRESS_SIM at a simulated box, loads the driver by path and drives it through its interfaces
// only, as any host program would.
#include "HostDriver.h"
#include "I_WIce.h"
#include "Platform/DeviceOwnerLock.h"
#include "Platform/HelperProcess.h"
#include "Platform/MessageTarget.h"
#include "Sim/SimScsiBus.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class RecordingSink final : public I_MsgHandler {
public:
    void Destroy() override { delete this; }
    int32_t OnMessage(const char* text) override {
        texts.emplace_back(text);
        return 0;
    }
    int32_t OnProgress(double fraction) override {
        fractions.push_back(fraction);
        return 0;
    }
    std::vector<std::string> texts;
    std::vector<double> fractions;
};

// The host's main window: records the driver's questions and answers them from a script.
class HostWindow {
public:
    std::vector<std::string> Questions() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_questions;
    }
    void Answer(LRESULT answer) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_answers.push_back(answer);
    }
    platform::MessageRecorder target{[this](const platform::Message& message) -> LRESULT {
        sMsgReport question{};
        if (!ReadIceQuestion(message, question)) {
            return 0;
        }
        std::lock_guard<std::mutex> guard(m_lock);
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
};

// One module folder and one loaded driver for the whole program, as a host has.
class Driver {
public:
    static Driver& Instance() {
        static Driver driver;
        return driver;
    }
    LoadWIceFunc load = nullptr;
    testsupport::TempDir module;
    testsupport::TempDir simulation;

private:
    Driver() {
        hosttest::CopyDriver(module.Path());
        module.Write("ChipProperty.cfg", "[SpeechSupportedMainBody]\nAvailableMainBodys={K210L}\n"
                                         "[K210L]\nICE_ID=2101\n");
        module.Write("Diag/mUsbIce.ini", "[K210]\r\nUsbFwPath=IceFw.bin\r\n");
        module.Write("Diag/ErrCodeStr.ini", "[ERROR_CODE_STRING]\n2B02=No box\n");
        // The driver logs under its own name, errors only, into a file beside it.
        module.Write("ZoLog.ini", "[Log]\nLevel=0\n[Halcyd]\nLevel=1\nType=1\nFile=Halcyd.log\n");
        module.Write("IceFw.bin", hosttest::FirmwareImage(std::string_view("\x01\x02\x03\x05", 4)));
        simulation.Write("boxes.ini", "[ICE]\nKind=icebox\nFaces=disk\nVendor=veltRane\n"
                                      "Product=DIR-AZO V1.1 /B5\nHidProduct=0x5025\nFirmware=01.02.03.04\n"
                                      "ChipId=0x2101\nFlash3Id=EF 40 16 00\nFlash3Size=1M\nApromSize=256K\n");
        setenv("FLASHPRESS_SIM", simulation.Path().c_str(), 1);
        load = hosttest::LoadDriver(module.Path());
        // The driver starts (and says where its boxes come from) on the first object, as in a
        // host: here, whichever test runs first, while this simulation is the one named.
        I_WIce* first = nullptr;
        if (load != nullptr && load(&first, "K210L") == S_OK) {
            hosttest::Ice(first).reset();
        }
    }
};

using hosttest::Ice;

class HalcydHost : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(Driver::Instance().load, nullptr) << dlerror();
        // A No an earlier test gave to the firmware note (kept in the box settings) is forgotten.
        Driver::Instance().module.Write("Diag/mUsbIce.ini", "[K210]\r\nUsbFwPath=IceFw.bin\r\n");
    }
    void TearDown() override { setenv("FLASHPRESS_SIM", Driver::Instance().simulation.Path().c_str(), 1); }
    // A box of this test's own, with extra keys (fault rules).
    void OwnBox(const std::string& extra) {
        m_box.Write("boxes.ini", "[ICE]\nKind=icebox\nFaces=disk\nVendor=veltRane\nProduct=DIR-AZO V1.1 /B5\n"
                                 "HidProduct=0x5025\nFirmware=01.02.03.04\nChipId=0x2101\nApromSize=256K\n"
                                 "Flash3Id=EF 40 16 00\nFlash3Size=1M\n" +
                                     extra);
        setenv("FLASHPRESS_SIM", m_box.Path().c_str(), 1);
    }
    // The emulator command codes the box received, in order.
    std::vector<int> Codes() const {
        std::vector<int> codes;
        std::ifstream log(m_box.Path() / "commands.log");
        for (std::string line; std::getline(log, line);) {
            std::istringstream fields(line);
            std::string box, face, direction, length, first, code;
            if (fields >> box >> face >> direction >> length >> first >> code && face == "disk") {
                codes.push_back(std::stoi(code, nullptr, 16));
            }
        }
        return codes;
    }
    size_t Count(int code) const {
        const std::vector<int> codes = Codes();
        return static_cast<size_t>(std::count(codes.begin(), codes.end(), code));
    }
    testsupport::TempDir m_box;
    Ice Load(const char* chip) {
        I_WIce* raw = nullptr;
        EXPECT_EQ(Driver::Instance().load(&raw, chip), S_OK);
        return Ice(raw);
    }
    template <class T> T* Query(I_WIce* ice, int32_t type) {
        void* out = nullptr;
        EXPECT_EQ(ice->QueryInterface(type, &out), S_OK);
        return static_cast<T*>(out);
    }
};

TEST_F(HalcydHost, LoadsForKnownAndUnknownChips) {
    EXPECT_EQ(Driver::Instance().load(nullptr, "K210L"), E_FAIL);
    for (const char* chip : {"K210L", "Ghost", static_cast<const char*>(nullptr)}) {
        Ice ice = Load(chip);
        ASSERT_NE(ice, nullptr) << (chip != nullptr ? chip : "(null)");
        int32_t id = 0;
        EXPECT_EQ(ice->QueryDriverId(0, &id), S_OK);
        EXPECT_EQ(id, 74236);
    }
    // The unknown chip cannot be opened.
    Ice ghost = Load("Ghost");
    char text[81] = {};
    EXPECT_EQ(ghost->OpenIce("USB", "Ghost", text, nullptr), E_FAIL);
    EXPECT_STREQ(text, "ICE");
}

// A host learns from the driver's log, once, that its boxes are simulated and from where.
TEST_F(HalcydHost, ASimulatedRunSaysSoOnceInTheDriversLog) {
    for (int n = 0; n < 3; ++n) {
        Ice ice = Load("K210L");
        ASSERT_NE(ice, nullptr);
    }
    std::ifstream log(Driver::Instance().module.Path() / "Halcyd.log");
    const std::string expected = "Warning: simulated boxes from FLASHPRESS_SIM=" +
                                 Driver::Instance().simulation.Path().string() + ", no real device is used";
    int said = 0;
    for (std::string line; std::getline(log, line);) {
        said += line.find(expected) != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(said, 1);
}

TEST_F(HalcydHost, InterfacesVersionAndAddressArithmetic) {
    Ice ice = Load("K210L");
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(ice->QueryInterface(2, &out), E_FAIL);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(Query<I_WIce>(ice.get(), kWIceInterface), ice.get());
    I_WIce2* second = Query<I_WIce2>(ice.get(), kWIce2Interface);
    I_WIce_ICP* icp = Query<I_WIce_ICP>(ice.get(), kWIceICPInterface);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(icp, nullptr);
    EXPECT_NE(static_cast<void*>(second), static_cast<void*>(icp));
    char version[64] = {};
    EXPECT_EQ(ice->GetVersionString(version), S_OK);
    EXPECT_STREQ(version, "ICE Driver Ver.1.00.001");
    int32_t value = 0;
    EXPECT_EQ(second->MakeAddress(4095, 0xFFFF, &value), S_OK);
    EXPECT_EQ(value, 0xFFFFFFF);
    EXPECT_EQ(second->MakeAddress(4096, 0, &value), E_FAIL);
    EXPECT_EQ(value, -1);
    int32_t bank = 0;
    int32_t offset = 0;
    EXPECT_EQ(second->AddressAdd(0xFF, 0xFFFF, 1, &bank, &offset), E_FAIL);
    EXPECT_EQ(bank, -1);
    EXPECT_EQ(second->AddressAdd(0xFE, 0xFFFF, 1, &bank, &offset), S_OK);
    EXPECT_EQ(bank, 0xFF);
    EXPECT_EQ(offset, 0);
}

TEST_F(HalcydHost, SlotsWithoutAnOpenBoxFailQuietly) {
    Ice ice = Load("K210L");
    I_WIce_ICP* icp = Query<I_WIce_ICP>(ice.get(), kWIceICPInterface);
    RecordingSink sink;
    ASSERT_EQ(icp->SetProgressSink(&sink), S_OK);
    uint8_t bytes[16] = {};
    int32_t n = 4;
    EXPECT_EQ(icp->ReadConfigBlock(bytes, &n), E_FAIL);
    EXPECT_EQ(icp->WriteAPROM(bytes, 0, sizeof(bytes)), E_FAIL);
    EXPECT_EQ(sink.texts, (std::vector<std::string>{"Start Writing APROM", "Writing APROM Fail"}));
    EXPECT_EQ(icp->NotImplemented12(), E_FAIL);
    EXPECT_EQ(ice->Run(6, 0), E_FAIL);
    EXPECT_EQ(ice->Run(7, 0), E_FAIL);
    // Restarting needs an open box.
    EXPECT_EQ(ice->Restart(), E_FAIL);
}

TEST_F(HalcydHost, OpensTheSimulatedBoxAndProgramsThroughIt) {
    HostWindow window;
    Ice ice = Load("K210L");
    ASSERT_EQ(ice->SetMainWnd(&window.target), S_OK);
    ASSERT_EQ(ice->SetNotifyWnd(&window.target), S_OK);
    window.Answer(IDNO);
    char text[81] = {};
    int32_t drive = 0;
    ASSERT_EQ(ice->OpenIce("USB", nullptr, text, &drive), S_OK);
    EXPECT_GT(drive, 0);
    ASSERT_EQ(window.Questions().size(), 1u);
    EXPECT_NE(window.Questions()[0].find("F/W Versions are different."), std::string::npos);

    I_WIce_ICP* icp = Query<I_WIce_ICP>(ice.get(), kWIceICPInterface);
    RecordingSink sink;
    ASSERT_EQ(icp->SetProgressSink(&sink), S_OK);
    std::vector<uint8_t> data(0x30000);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i * 13 + (i >> 9));
    }
    ASSERT_EQ(icp->WriteAPROM(data.data(), 0, static_cast<uint32_t>(data.size())), S_OK);
    ASSERT_EQ(sink.fractions.size(), 4u);
    EXPECT_DOUBLE_EQ(sink.fractions[1], 1.0 - double(0x10000) / double(0x30000));
    std::vector<uint8_t> back(data.size());
    ASSERT_EQ(icp->ReadAPROM(back.data(), 0, static_cast<uint32_t>(back.size())), S_OK);
    EXPECT_EQ(back, data);
    ASSERT_EQ(icp->WriteSPIFlash(data.data(), 0x1000, 0x9000), S_OK);
    std::vector<uint8_t> spi(0x9000);
    ASSERT_EQ(icp->ReadSPIFlash(spi.data(), 0x1000, 0x9000), S_OK);
    EXPECT_TRUE(std::equal(spi.begin(), spi.end(), data.begin()));
    int32_t id = 0;
    EXPECT_EQ(icp->ReadChipId(&id), S_OK);
    EXPECT_EQ(id, 0x2101);
    EXPECT_EQ(icp->ICPSetHWBreakPoint(0, 1, 0, 0x1234), S_OK);
    EXPECT_EQ(ice->CloseIce(), S_OK);
}
TEST_F(HalcydHost, AnAcceptedFirmwareUpdateGoesToTheBox) {
    OwnBox("");
    HostWindow window;
    Ice ice = Load("K210L");
    ASSERT_EQ(ice->SetMainWnd(&window.target), S_OK);
    window.Answer(IDYES);
    EXPECT_EQ(ice->OpenIce("USB", nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(window.Questions().size(), 1u);
    EXPECT_EQ(Count(0xE2), 1u);
    EXPECT_EQ(ice->CloseIce(), S_OK);
}

// One box, one process: while another process has the box open the driver cannot open it and
// sends it nothing; once the other lets go, it opens.
TEST_F(HalcydHost, ABoxAnotherProcessHasOpenIsLeftAlone) {
    OwnBox("");
    HostWindow window;
    Ice ice = Load("K210L");
    ASSERT_EQ(ice->SetMainWnd(&window.target), S_OK);
    {
        testsupport::HelperProcess holder({"hold"});
        ASSERT_EQ(holder.ReadLine(), "opened");
        EXPECT_EQ(ice->OpenIce("USB", nullptr, nullptr, nullptr), E_FAIL);
        EXPECT_TRUE(Codes().empty());
        // The driver's log says why.
        std::ifstream log(Driver::Instance().module.Path() / "Halcyd.log");
        const std::string busy = platform::DeviceBusyText((m_box.Path() / "state/ICE/owner.lock").string());
        bool said = false;
        for (std::string line; std::getline(log, line);) {
            said = said || line.find(busy) != std::string::npos;
        }
        EXPECT_TRUE(said);
        holder.CloseInput();
        EXPECT_EQ(holder.Wait(), 0);
    }
    window.Answer(IDNO);
    EXPECT_EQ(ice->OpenIce("USB", nullptr, nullptr, nullptr), S_OK);
    EXPECT_FALSE(Codes().empty());
    EXPECT_EQ(ice->CloseIce(), S_OK);
}

// A host that drives the box itself too (as the program does, with its own copy of the buses)
// shares its hold on the box with the driver in the same process; when the driver lets go, the box
// stays this process's until the host lets go as well.
TEST_F(HalcydHost, TheHostAndTheDriverShareTheBox) {
    OwnBox("");
    sim::SimScsiBus bus(m_box.Path().string());
    const auto drives = bus.Enumerate();
    ASSERT_EQ(drives.size(), 1u);
    std::string error;
    auto own = bus.Open(drives[0], &error);
    ASSERT_TRUE(own) << error;

    HostWindow window;
    Ice ice = Load("K210L");
    ASSERT_EQ(ice->SetMainWnd(&window.target), S_OK);
    window.Answer(IDNO);
    ASSERT_EQ(ice->OpenIce("USB", nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(ice->CloseIce(), S_OK);
    const std::string busy =
        "failed " + platform::DeviceBusyText((m_box.Path() / "state/ICE/owner.lock").string()) + " (open in pid " +
        std::to_string(::getpid()) + " (halcyd_host))";
    EXPECT_EQ(testsupport::RunHelper({"hold"}), std::vector<std::string>{busy});
    own.reset();
    EXPECT_EQ(testsupport::RunHelper({"hold"}), std::vector<std::string>{"opened"});
}

TEST_F(HalcydHost, RunKindsAndModifyByTable) {
    OwnBox("");
    HostWindow window;
    Ice ice = Load("K210L");
    ASSERT_EQ(ice->SetMainWnd(&window.target), S_OK);
    EXPECT_EQ(ice->Run(6, 0), E_FAIL);
    EXPECT_EQ(ice->Run(7, 0), E_FAIL);
    EXPECT_EQ(Count(0xA5), 0u);
    window.Answer(IDNO);
    ASSERT_EQ(ice->OpenIce("USB", nullptr, nullptr, nullptr), S_OK);
    I_WIce_ICP* icp = Query<I_WIce_ICP>(ice.get(), kWIceICPInterface);
    struct Case {
        int32_t id;
        int32_t address;
        int32_t value;
        uint8_t width;
    };
    for (const Case& c : {Case{0x10000000, 0x40, 0x0A0B0C, 6}, Case{0x20010000, 0xF20, 0x5A, 2},
                          Case{0x10010000, 0x1020, 0x77, 2}, Case{0x20000000, 0x1000001, 0x12, 2}}) {
        const sIceWriteRequest request{c.id, c.address, c.value, c.width};
        EXPECT_EQ(ice->Modify(&request), S_OK) << std::hex << c.id;
    }
    uint8_t ram[4] = {};
    ASSERT_EQ(icp->UploadRamAndRegisters(ram, 0x40, 3), S_OK);
    EXPECT_EQ(ram[0], 0x0C);
    EXPECT_EQ(ram[2], 0x0A);
    EXPECT_EQ(ice->Run(44, 0), S_OK);
    EXPECT_EQ(ice->Run(6, 0), S_OK);
    EXPECT_EQ(Count(0xA5), 2u);
    EXPECT_EQ(ice->CloseIce(), S_OK);
}

TEST_F(HalcydHost, IcpSlotsReportTheBoxsFailures) {
    OwnBox("Fault1=CC fail\nFault2=32#2 fail\nFault3=A4 fail\n");
    HostWindow window;
    Ice ice = Load("K210L");
    ASSERT_EQ(ice->SetMainWnd(&window.target), S_OK);
    window.Answer(IDNO);
    ASSERT_EQ(ice->OpenIce("USB", nullptr, nullptr, nullptr), S_OK);
    I_WIce_ICP* icp = Query<I_WIce_ICP>(ice.get(), kWIceICPInterface);
    RecordingSink sink;
    ASSERT_EQ(icp->SetProgressSink(&sink), S_OK);
    std::vector<uint8_t> data(0x9000, 0x5A);
    EXPECT_EQ(icp->WriteAPROM(data.data(), 0, 0x100), E_FAIL);
    EXPECT_EQ(sink.texts, (std::vector<std::string>{"Start Writing APROM", "Writing APROM Fail"}));
    sink = RecordingSink();
    EXPECT_EQ(icp->WriteSPIFlash(data.data(), 0, 0x9000), E_FAIL);
    EXPECT_EQ(sink.texts.back(), "Writing SPI Flash Fail");
    ASSERT_EQ(sink.fractions.size(), 2u);
    EXPECT_DOUBLE_EQ(sink.fractions[1], 1.0 - double(0x5000) / double(0x9000));
    uint8_t pdid[4] = {};
    EXPECT_EQ(icp->TransferRamBlock(pdid), E_FAIL);
    // Length 0 moves nothing and still reports.
    sink = RecordingSink();
    EXPECT_EQ(icp->ReadSPIFlash(data.data(), 0, 0), S_OK);
    EXPECT_EQ(sink.texts, (std::vector<std::string>{"Start Reading SPI Flash", "Reading SPI Flash OK"}));
    EXPECT_EQ(sink.fractions, (std::vector<double>{0.0, 1.0}));
    // The breakpoint slot sends the four comparator entries and the enable word.
    const size_t set = Count(0xC4);
    const size_t enable = Count(0xC5);
    EXPECT_EQ(icp->ICPSetHWBreakPoint(0, 1, 0, 0x1234), S_OK);
    EXPECT_EQ(Count(0xC4) - set, 4u);
    EXPECT_EQ(Count(0xC5) - enable, 1u);
    EXPECT_EQ(Codes().back(), 0xC5);
    EXPECT_EQ(ice->CloseIce(), S_OK);
}

// The files mapped into this process whose path holds any of `names`, each once.
std::set<std::string> Mapped(std::initializer_list<std::string> names) {
    std::set<std::string> found;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        const std::string file = line.substr(line.find_last_of(' ') + 1);
        for (const std::string& name : names) {
            if (file.find(name) != std::string::npos) {
                found.insert(file);
            }
        }
    }
    return found;
}

// A console host never loads the toolkit on the driver's account, though the dialogs' module lies
// beside the driver: the firmware note and the configuration dialog run without windows, so a
// host that lets the driver go has no toolkit left behind to leak.
TEST_F(HalcydHost, AConsoleHostLoadsNoneOfTheToolkit) {
#ifdef FLASHPRESS_HALCYD_DIALOGS
    ASSERT_TRUE(fs::exists(Driver::Instance().module.Path() / "HalcydDialogs.so"));
#endif
    // A copy of its own, so that nothing else holds it.
    testsupport::TempDir copy;
    fs::copy(Driver::Instance().module.Path(), copy.Path(), fs::copy_options::recursive);
    const std::string driver = (copy.Path() / "Halcyd.so").string();
    void* library = dlopen(driver.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    {
        const auto load = reinterpret_cast<LoadWIceFunc>(dlsym(library, kLoadWIceName));
        ASSERT_NE(load, nullptr);
        OwnBox("");
        HostWindow window;
        I_WIce* raw = nullptr;
        ASSERT_EQ(load(&raw, "K210L"), S_OK);
        Ice ice(raw);
        ASSERT_EQ(ice->SetMainWnd(&window.target), S_OK);
        // The firmware beside the driver is newer than the box's: the update runs with its note.
        window.Answer(IDYES);
        ASSERT_EQ(ice->OpenIce("USB", nullptr, nullptr, nullptr), S_OK);
        EXPECT_EQ(window.Questions().size(), 1u);
        EXPECT_EQ(Count(0xE2), 1u);
        // No window to show it in: cancelled, nothing sent.
        const size_t set = Count(0xC4);
        EXPECT_EQ(ice->IceConfig(&window.target), S_OK);
        EXPECT_EQ(Count(0xC4), set);
        EXPECT_EQ(ice->CloseIce(), S_OK);
        EXPECT_EQ(Mapped({"libwx_", "libgtk-", "HalcydDialogs"}), std::set<std::string>{});
    }
    ASSERT_EQ(dlclose(library), 0) << dlerror();
    EXPECT_EQ(Mapped({"libwx_", "libgtk-", "HalcydDialogs"}), std::set<std::string>{});
}

} // namespace
