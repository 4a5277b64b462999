// Host cost of the driver's memory slots against the simulated emulator box of a simulation
// folder: MemoryBlockRead of 2 MiB of program memory through the slot (MB/s over wall time; a real
// box on USB 2.0 moves about 53 MB/s, so the host side should stay above ten times that), and one
// update of the whole data RAM into a host's memory image by the RAM table (time per update).
#include "HostTableList.h"
#include "Platform/Sleep.h"
#include "Sim/SimScsiBus.h"
#include "WIce/C_WIce.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

constexpr DWORD kReadSize = 2 * 1024 * 1024;
// The program size (code size less the code-flash base) bounds linear addresses, which start at
// the base: 2 MiB from linear 0x1000 need a program size of 2 MiB + 0x1000. They are the whole code
// flash of the box.
constexpr DWORD kChipCodeSize = 0x2000 + kReadSize;

// A simulation folder with one emulator box, and the driver object on it, opened.
struct SimRig {
    SimRig() {
        char pattern[] = "/tmp/wicememory-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            throw std::runtime_error("no simulation folder");
        }
        folder = pattern;
        std::ofstream(folder + "/boxes.ini") << "[ICE]\nKind=icebox\nVendor=veltRane\nProduct=DIR-AZO V1.1 /B5\n"
                                                "ApromSize=2M\nLdromStart=0x300000\nFlash3Id=EF 40 18 00\nFlash3Size=1M\n"
                                                "MaxTransfer=64K\n";
        platform::SetProtocolPauseHook([](DWORD) {});
        bus = std::make_unique<sim::SimScsiBus>(folder);
        ice = std::make_unique<C_WIce>();
        ice->SetModuleFolder("/nonexistent/");
        ice->SetScsiBus(bus.get());
        if (ice->Session().OpenForIcp() != S_OK) {
            throw std::runtime_error("the emulator box did not open");
        }
        ice->SetChipCodeSize(kChipCodeSize);
        ice->SetAddressLimit();
    }
    ~SimRig() {
        ice.reset();
        bus.reset();
        platform::SetProtocolPauseHook({});
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    std::string folder;
    std::unique_ptr<sim::SimScsiBus> bus;
    std::unique_ptr<C_WIce> ice;
};

void MemoryBlockRead2MiB(benchmark::State& state) {
    SimRig rig;
    std::vector<uint8_t> buffer(kReadSize);
    for (auto _ : state) {
        int32_t count = static_cast<int32_t>(kReadSize);
        if (rig.ice->MemoryBlockRead(0, 0x1000, &count, buffer.data()) != S_OK ||
            count != static_cast<int32_t>(kReadSize)) {
            state.SkipWithError("MemoryBlockRead failed");
            break;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kReadSize);
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(kReadSize) / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

void DataRamMemUpdate(benchmark::State& state) {
    SimRig rig;
    icetest::HostTableList host(0x4400010);
    rig.ice->SetMapping(host.List(), host.Image(), host.ImageSize());
    for (auto _ : state) {
        if (rig.ice->MemUpdate(0, 0, 0xF00, 0x10000000) != S_OK) {
            state.SkipWithError("MemUpdate failed");
            break;
        }
        benchmark::DoNotOptimize(host.Image());
    }
}

BENCHMARK(MemoryBlockRead2MiB)->Name("BM_SimWIceMemoryBlockRead2MiB")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DataRamMemUpdate)->Name("BM_SimWIceDataRamMemUpdate")->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
