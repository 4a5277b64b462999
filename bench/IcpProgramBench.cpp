// Host cost of the ICP page's process flow on the online box (path 1): erase, program and verify a
// full APROM of the test chip and a 16 MiB target SPI flash through the simulated box's disk face,
// pauses skipped; counted as bytes programmed plus bytes verified per second of wall time. A real
// box behind USB 2.0 high speed moves at most about 53 MB/s, so the host keeps well clear of it
// above 530 MB/s.
//
// The second figure, without a target: the APROM alone over the box's HID face with the pauses
// kept, where the protocol's wait per report is what the time is made of.
#include "Common/ObjFile/C_CodeFileHeader.h"
#include "Icp/CDialogWriterForK210Tessaron.h"
#include "Platform/Sleep.h"
#include "Settings/sGlobalSetting.h"
#include "Writers/ChipDatabase.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr DWORD kAprom = 0x10000;
constexpr DWORD kSpiFlash = 16 * 1024 * 1024;

std::string Merged(const std::vector<std::vector<BYTE>>& parts) {
    std::string area("MergeInfoV1\0", 12);
    const auto put32 = [&area](uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            area += static_cast<char>(v >> (8 * i));
        }
    };
    put32(static_cast<uint32_t>(parts.size()));
    uint32_t offset = 16 + 8 * static_cast<uint32_t>(parts.size());
    for (const auto& part : parts) {
        put32(offset);
        put32(static_cast<uint32_t>(part.size()));
        offset += static_cast<uint32_t>(part.size());
    }
    for (const auto& part : parts) {
        area.append(reinterpret_cast<const char*>(part.data()), part.size());
    }
    return area;
}

std::vector<BYTE> Pattern(size_t count, BYTE seed) {
    std::vector<BYTE> bytes(count);
    for (size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<BYTE>((i * 13 + seed + (i >> 14)) % 0xFB);
    }
    return bytes;
}

// Both simulation folders (the process reads the description of the first it is pointed at, so
// the HID box is a second box in the same folder), the object file and the settings of a console
// run; removed afterwards.
class BenchSetup {
public:
    BenchSetup() {
        char pattern[] = "/tmp/icpprogrambench-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            return;
        }
        m_path = pattern;
        // The description: the disk box of the main figure, and a second box on HID only.
        std::ofstream(m_path + "/boxes.ini")
            << "[ICP]\nKind=icpbox\nFaces=disk\nVendor=veltRane\nProduct=DIR-AZO V1.1 "
               "/B5\nHidProduct=0x5025\n"
               "Firmware=01.02.03.04\nCid=0x2101\nPdid=0x00AB2101\nFlash3Size=16M\nFlash3Id=EF 40 18 00\n"
               "MaxTransfer=0\n\n"
               "[ICPH]\nKind=icpbox\nFaces=hid\nHidProduct=0x5025\nFirmware=01.02.03.04\nCid=0x2101\n"
               "Pdid=0x00AB2101\n[Simulation]\nKeepPauses=1\n";
        ::setenv("FLASHPRESS_SIM", m_path.c_str(), 1);
        sGlobalSetting& s = g_GlobalSetting;
        s.Mode = 0; // no emulator driver is bound
        s.CommandParam.Console = 1;
        s.CommandParam.LogToFile = 1;
        s.CommandParam.LogFile.reset(std::fopen((m_path + "/console.txt").c_str(), "wb"));
        s.ExeFolder = m_path;
        s.StoreDataFolder = m_path + "/";
        s.StoreCopy = 0;
        s.OperationErase = 1;
        s.OperationProgram = 1;
        s.OperationVerify = 1;
        s.ProgramOption = 0;
        sChipInfo chip;
        chip.ChipName = "K210L";
        chip.ICE_ID = 0x2101;
        chip.ChipPID = 0x00AB2101;
        chip.SeriesEnum = 0x900001;
        chip.GeneralMainBodyName = "MAINBODY_K210L";
        chip.MainBodySize = 0x20000;
        chip.ApRomSize = kAprom;
        chip.LdRomStartAddress = 0x100000;
        chip.LdRomSize = 0x1000;
        chip.CfgStartAddress = 0x200000;
        chip.CfgSize = 16;
        chip.IsSkipEnLDO33BeforeProgramSPIFlash = 1;
        s.CurrentChip = chip;
        g_ChipInfoList = {chip};

        C_CodeFileHeader header;
        header.format = 0x1100;
        header.variant = 0x3000;
        header.chipID = 0x05880000;
        std::memset(header.bodyName, 0, sizeof header.bodyName);
        std::memcpy(header.bodyName, "K210L", 5);
        const std::string code = Merged({Pattern(kAprom, 1), {}, Pattern(kSpiFlash, 2)});
        std::string written = code;
        written.resize(code.size() + 30, '\xFF');
        m_object = m_path + "/bench.obj";
        header.WriteFile(m_object.c_str(), written.data(), static_cast<DWORD>(written.size()), nullptr,
                         nullptr);
        std::string aprom = Merged({Pattern(kAprom, 1)});
        aprom.resize(aprom.size() + 30, '\xFF');
        m_apromObject = m_path + "/aprom.obj";
        header.WriteFile(m_apromObject.c_str(), aprom.data(), static_cast<DWORD>(aprom.size()), nullptr,
                         nullptr);
        s.UseFlashFile = 1;
    }
    ~BenchSetup() {
        g_GlobalSetting.CommandParam.LogFile.reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    bool Ready() const { return !m_path.empty(); }
    // The whole object on the disk face, or the APROM alone on the HID face.
    void Use(bool hid) {
        g_GlobalSetting.FlashFile = hid ? m_apromObject : m_object;
        g_GlobalSetting.IsEnforceHIDConnection = hid ? 1 : 0;
    }

private:
    std::string m_path;
    std::string m_object;
    std::string m_apromObject;
};

// One folder for the process: the simulation reads the first description it is pointed at.
BenchSetup& Setup() {
    static BenchSetup setup;
    return setup;
}

void BM_IcpProcessOnlineBoxDisk(benchmark::State& state) {
    BenchSetup& setup = Setup();
    setup.Use(false);
    const platform::SleepHook previous = platform::SetSleepHook([](DWORD) {});
    auto page = std::make_unique<CDialogWriterForK210Tessaron>(nullptr, 0);
    page->SetICPMode(CDialogWriterForK210Tessaron::kModeOnlineICP);
    page->PrepareProgramData();
    if (!setup.Ready() || page->PreparedData().SpiFlashData.size() != kSpiFlash) {
        platform::SetSleepHook(previous);
        state.SkipWithError("no object prepared");
        return;
    }
    for (auto _ : state) {
        if (page->RunProcess() != 1) {
            platform::SetSleepHook(previous);
            state.SkipWithError("the process flow failed");
            return;
        }
    }
    platform::SetSleepHook(previous);
    const double bytes = 2.0 * (kAprom + kSpiFlash) * static_cast<double>(state.iterations());
    // Bytes programmed plus verified per second of wall time (1M/s = 1 MB/s).
    state.counters["programmed+verified"] =
        benchmark::Counter(bytes, benchmark::Counter::kIsRate, benchmark::Counter::OneK::kIs1000);
}

} // namespace

void BM_IcpProcessOnlineBoxHidPausesKept(benchmark::State& state) {
    BenchSetup& setup = Setup();
    setup.Use(true);
    const platform::SleepHook previous = platform::SetSleepHook({});
    auto page = std::make_unique<CDialogWriterForK210Tessaron>(nullptr, 0);
    page->SetICPMode(CDialogWriterForK210Tessaron::kModeOnlineICP);
    page->PrepareProgramData();
    if (!setup.Ready() || page->PreparedData().ApromData.size() != kAprom) {
        platform::SetSleepHook(previous);
        state.SkipWithError("no object prepared");
        return;
    }
    for (auto _ : state) {
        if (page->RunProcess() != 1) {
            platform::SetSleepHook(previous);
            state.SkipWithError("the process flow failed");
            return;
        }
    }
    platform::SetSleepHook(previous);
    setup.Use(false);
    const double bytes = 2.0 * kAprom * static_cast<double>(state.iterations());
    state.counters["programmed+verified"] =
        benchmark::Counter(bytes, benchmark::Counter::kIsRate, benchmark::Counter::OneK::kIs1000);
}

BENCHMARK(BM_IcpProcessOnlineBoxDisk)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_IcpProcessOnlineBoxHidPausesKept)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
