// Host cost of the emulator box's SPI-flash transfers: SPI Flash Download and SPI Flash Update of
// 16 MiB each through the emulator command set, in passes of up to 0xF000 bytes, with the pause
// before each pass injected away, against the simulated emulator box of a simulation folder (and,
// for the command set's own share, the tests' in-memory box). The figure is host MB/s over wall
// time; a real box on USB 2.0 moves about 53 MB/s, so the host side should stay above ten times that.
#include "FakeIceBox.h"
#include "IceCmd/CUsbMscIceK210.h"
#include "Platform/Sleep.h"
#include "Sim/SimScsiBus.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace {

constexpr DWORD kImageSize = 16 * 1024 * 1024;

struct Rig {
    Rig() {
        platform::SetProtocolPauseHook([](DWORD) {});
        box = std::make_shared<icetest::FakeIceBox>();
        box->recording = false;
        bus.drives.push_back({icetest::FakeIceBus::BoxInfo("DIR-AZO V1.1 /B5", 0x10000), box});
        ice = std::make_unique<CUsbMscIceK210>(nullptr, "", "/nonexistent/");
        ice->SetScsiBus(&bus);
        ice->OpenDevice(ice->FindIce(), 0);
        // The default pause before every pass, taken by the injected sleep.
        ice->Logger().SetDelay(10);
    }
    ~Rig() { platform::SetProtocolPauseHook({}); }

    std::shared_ptr<icetest::FakeIceBox> box;
    icetest::FakeIceBus bus;
    std::unique_ptr<CUsbMscIceK210> ice;
};

// A simulation folder with one emulator box of 16 MiB SPI flash, removed afterwards.
struct SimRig {
    SimRig() {
        platform::SetProtocolPauseHook([](DWORD) {});
        char pattern[] = "/tmp/icebench-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            return;
        }
        folder = pattern;
        std::ofstream(folder + "/boxes.ini")
            << "[ICE]\nKind=icebox\nVendor=veltRane\nProduct=DIR-AZO V1.1 /B5\n"
               "Flash3Id=EF 40 18 00\nFlash3Size=16M\nMaxTransfer=64K\n";
        bus = std::make_unique<sim::SimScsiBus>(folder);
        ice = std::make_unique<CUsbMscIceK210>(nullptr, "", "/nonexistent/");
        ice->SetScsiBus(bus.get());
        ice->OpenDevice(ice->FindIce(), 0);
        ice->Logger().SetDelay(10);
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
    std::unique_ptr<CUsbMscIceK210> ice;
};

std::vector<BYTE> Image() {
    std::vector<BYTE> image(kImageSize);
    for (DWORD i = 0; i < kImageSize; ++i) {
        image[i] = static_cast<BYTE>(i * 31 + (i >> 12));
    }
    return image;
}

void BM_IceSpiFlashDownload16MiB(benchmark::State& state) {
    Rig rig;
    const std::vector<BYTE> image = Image();
    for (auto _ : state) {
        rig.ice->SpiFlashWrite(image.data(), kImageSize, 0);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kImageSize);
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(kImageSize) / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_IceSpiFlashDownload16MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_IceSpiFlashUpdate16MiB(benchmark::State& state) {
    Rig rig;
    std::vector<BYTE> readBack(kImageSize);
    for (auto _ : state) {
        rig.ice->SpiFlashRead(readBack.data(), kImageSize, 0);
        benchmark::DoNotOptimize(readBack.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kImageSize);
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(kImageSize) / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_IceSpiFlashUpdate16MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SimIceSpiFlashDownload16MiB(benchmark::State& state) {
    SimRig rig;
    if (!rig.ice || !rig.ice->IsOpen()) {
        state.SkipWithError("no simulated emulator box");
        return;
    }
    const std::vector<BYTE> image = Image();
    for (auto _ : state) {
        rig.ice->SpiFlashWrite(image.data(), kImageSize, 0);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kImageSize);
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(kImageSize) / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SimIceSpiFlashDownload16MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SimIceSpiFlashUpdate16MiB(benchmark::State& state) {
    SimRig rig;
    if (!rig.ice || !rig.ice->IsOpen()) {
        state.SkipWithError("no simulated emulator box");
        return;
    }
    std::vector<BYTE> readBack(kImageSize);
    for (auto _ : state) {
        rig.ice->SpiFlashRead(readBack.data(), kImageSize, 0);
        benchmark::DoNotOptimize(readBack.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kImageSize);
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(kImageSize) / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SimIceSpiFlashUpdate16MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
