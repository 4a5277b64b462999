// Host cost of the console gang run of writer mode 0: RunConsole erases, programs and verifies a
// 16 MiB SPI-flash file and a 40 KiB APROM file on the simulated K2XX gang box, in process, with
// the printed lines going to /dev/null. The pauses between steps and every busy wait go through
// the injectable sleep, which the simulation skips ([Simulation] KeepPauses=0); the second case
// keeps them, to show what the required 200 ms pauses add. On a real box the USB link (about
// 0.5 s for 16 MiB each way at high speed) is the limit, so the host side should stay far below.
#include "App/ConsoleRunner.h"
#include "Settings/sGlobalSetting.h"
#include "Writers/ChipDatabase.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr size_t kSPIFlashSize = 16 * 1024 * 1024;
constexpr size_t kAPROMSize = 40 * 1024;

void WriteFile(const fs::path& path, size_t size, unsigned seed) {
    std::vector<char> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>(i * 31 + (i >> 12) + seed);
    }
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
}

// A folder with the sample files and a simulation folder of one K2XX gang box, removed afterwards.
// Each case has a folder of its own: the simulated bus takes up a new FLASHPRESS_SIM value with
// its pause setting.
class BenchFolder {
public:
    explicit BenchFolder(bool keepPauses) {
        char pattern[] = "/tmp/consolebench-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            return;
        }
        m_path = pattern;
        fs::create_directories(m_path / "sim");
        fs::create_directories(m_path / "StoreData");
        fs::create_directories(m_path / "run");
        std::ofstream(m_path / "sim" / "boxes.ini")
            << "[Simulation]\nKeepPauses=" << (keepPauses ? 1 : 0)
            << "\n[K2XX]\nKind=gangbox\nProfile=M0\nVendor=Veltrane\nProduct=Z0 Izer Avizad\n"
               "Firmware=02.01.00.03\nFlash1Id=EF 40 18\nFlash1Size=16M\nFlash2Size=512K\nMaxTransfer=64K\n";
        WriteFile(m_path / "spiflash.bin", kSPIFlashSize, 1);
        WriteFile(m_path / "aprom.bin", kAPROMSize, 2);
    }
    ~BenchFolder() {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    const fs::path& Path() const { return m_path; }

private:
    fs::path m_path;
};

void Prepare(const BenchFolder& folder) {
    ::setenv("FLASHPRESS_SIM", (folder.Path() / "sim").c_str(), 1);
    ::setenv("FLASHPRESS_RUNTIME_DIR", (folder.Path() / "run").c_str(), 1);
    sChipInfo chip;
    chip.ChipName = "K243S16";
    chip.SeriesEnum = 0x500001;
    chip.ChipPID = 0x00243016;
    chip.ApRomSize = 0x10000;
    chip.LdRomSize = 0x1000;
    chip.DefaultCfgSize = 8;
    chip.EmbeddedSPIFSize = 0x1000000;
    chip.SPIFlashID = 0xEF4018;
    chip.HasExtSPIFlash = 1;
    g_ChipInfoList = {chip};

    sGlobalSetting& setting = g_GlobalSetting;
    setting.Mode = 0;
    setting.CurrentChip = chip;
    setting.StoreDataFolder = (folder.Path() / "StoreData").string() + "/";
    setting.ExeFolder = folder.Path().string();
    setting.OperationErase = setting.OperationProgram = setting.OperationVerify = 1;
    setting.FlashFile = (folder.Path() / "aprom.bin").string();
    setting.SPIFlashFile = (folder.Path() / "spiflash.bin").string();
    setting.LDROMFile.clear();
    setting.DataFlashFile.clear();
    sCommandParam& param = setting.CommandParam;
    param.Console = 1;
    param.DeviceText = chip.ChipName;
    param.Config0 = 0xFFFFFF7E;
    param.Config1 = 0xC000;
    param.LogFile.reset(std::fopen("/dev/null", "wb"));
    param.LogToFile = 1;
}

void RunConsoleGang(benchmark::State& state, bool keepPauses) {
    BenchFolder folder(keepPauses);
    if (folder.Path().empty()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    Prepare(folder);
    for (auto _ : state) {
        if (RunConsole() != 1) {
            state.SkipWithError("the console gang run failed");
            break;
        }
    }
    g_GlobalSetting.CommandParam.LogToFile = 0;
    g_GlobalSetting.CommandParam.LogFile.reset();
    const double bytes = 2.0 * (kSPIFlashSize + kAPROMSize) * static_cast<double>(state.iterations());
    // Bytes programmed plus bytes verified per second of wall time, in decimal units.
    state.counters["programmed+verified"] =
        benchmark::Counter(bytes, benchmark::Counter::kIsRate, benchmark::Counter::OneK::kIs1000);
}

void BM_ConsoleGangRun16MiB(benchmark::State& state) {
    RunConsoleGang(state, false);
}

void BM_ConsoleGangRun16MiBKeepPauses(benchmark::State& state) {
    RunConsoleGang(state, true);
}

} // namespace

BENCHMARK(BM_ConsoleGangRun16MiB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConsoleGangRun16MiBKeepPauses)->Unit(benchmark::kMillisecond)->UseRealTime();
