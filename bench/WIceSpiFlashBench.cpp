// Host cost of the driver's SPI-flash slots: WriteSPIFlash and ReadSPIFlash of 16 MiB each through
// the in-circuit programming interface, in the driver's 0x4000-byte chunks, with the pause before
// each pass injected away, against the simulated emulator box of a simulation folder (and, for the
// driver's own share, the tests' in-memory box). The figure is host MB/s over wall time; a real box
// on USB 2.0 moves about 53 MB/s, so the host side should stay above ten times that.
#include "FakeIceBox.h"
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

constexpr DWORD kImageSize = 16 * 1024 * 1024;

// The driver object on a bus, opened for in-circuit programming.
struct Rig {
    explicit Rig(platform::IScsiBus& bus) {
        platform::SetProtocolPauseHook([](DWORD) {});
        ice = std::make_unique<C_WIce>();
        ice->SetModuleFolder("/nonexistent/");
        ice->SetScsiBus(&bus);
        if (ice->Session().OpenForIcp() != S_OK) {
            throw std::runtime_error("the emulator box did not open");
        }
        // The default pause before every pass, taken by the injected sleep.
        ice->Session().Ice()->Logger().SetDelay(10);
        void* out = nullptr;
        ice->QueryInterface(kWIceICPInterface, &out);
        icp = static_cast<I_WIce_ICP*>(out);
    }
    ~Rig() {
        ice.reset();
        platform::SetProtocolPauseHook({});
    }

    std::unique_ptr<C_WIce> ice;
    I_WIce_ICP* icp = nullptr;
};

// The tests' in-memory box.
struct FakeRig {
    FakeRig() {
        box->recording = false;
        bus.drives.push_back({icetest::FakeIceBus::BoxInfo("DIR-AZO V1.1 /B5", 0x10000), box});
        rig = std::make_unique<Rig>(bus);
    }

    std::shared_ptr<icetest::FakeIceBox> box = std::make_shared<icetest::FakeIceBox>();
    icetest::FakeIceBus bus;
    std::unique_ptr<Rig> rig;
};

// A simulation folder with one emulator box of 16 MiB SPI flash, removed afterwards.
struct SimRig {
    SimRig() {
        char pattern[] = "/tmp/wicebench-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            throw std::runtime_error("no simulation folder");
        }
        folder = pattern;
        std::ofstream(folder + "/boxes.ini")
            << "[ICE]\nKind=icebox\nVendor=veltRane\nProduct=DIR-AZO V1.1 /B5\n"
               "Flash3Id=EF 40 18 00\nFlash3Size=16M\nMaxTransfer=64K\n";
        bus = std::make_unique<sim::SimScsiBus>(folder);
        rig = std::make_unique<Rig>(*bus);
    }
    ~SimRig() {
        rig.reset();
        bus.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    std::string folder;
    std::unique_ptr<sim::SimScsiBus> bus;
    std::unique_ptr<Rig> rig;
};

std::vector<BYTE> Image() {
    std::vector<BYTE> image(kImageSize);
    for (DWORD i = 0; i < kImageSize; ++i) {
        image[i] = static_cast<BYTE>(i * 31 + (i >> 12));
    }
    return image;
}

template <typename Setup> void WriteSPIFlash16MiB(benchmark::State& state) {
    Setup setup;
    const std::vector<BYTE> image = Image();
    for (auto _ : state) {
        if (setup.rig->icp->WriteSPIFlash(image.data(), 0, kImageSize) != S_OK) {
            state.SkipWithError("WriteSPIFlash failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kImageSize);
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(kImageSize) / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

template <typename Setup> void ReadSPIFlash16MiB(benchmark::State& state) {
    Setup setup;
    std::vector<BYTE> readBack(kImageSize);
    for (auto _ : state) {
        if (setup.rig->icp->ReadSPIFlash(readBack.data(), 0, kImageSize) != S_OK) {
            state.SkipWithError("ReadSPIFlash failed");
            break;
        }
        benchmark::DoNotOptimize(readBack.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kImageSize);
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(kImageSize) / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(WriteSPIFlash16MiB<SimRig>)
    ->Name("BM_SimWIceWriteSPIFlash16MiB")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(ReadSPIFlash16MiB<SimRig>)
    ->Name("BM_SimWIceReadSPIFlash16MiB")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(WriteSPIFlash16MiB<FakeRig>)
    ->Name("BM_WIceWriteSPIFlash16MiB")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(ReadSPIFlash16MiB<FakeRig>)
    ->Name("BM_WIceReadSPIFlash16MiB")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
