// Host cost of the driver's SPI-flash slots: WriteSPIFlash and ReadSPIFlash of 16 MiB each through
// the in-circuit programming interface, in the driver's 0x4000-byte chunks, with the pause before
// each pass injected away. The figure is host MB/s over wall time; a real box on USB 2.0 moves
// about 53 MB/s, so the host side should stay above ten times that.
#include "FakeIceBox.h"
#include "Platform/Sleep.h"
#include "WIce/C_WIce.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace {

constexpr DWORD kImageSize = 16 * 1024 * 1024;

struct Rig {
    Rig() {
        platform::SetSleepHook([](DWORD) {});
        box = std::make_shared<icetest::FakeIceBox>();
        box->recording = false;
        bus.drives.push_back({icetest::FakeIceBus::BoxInfo("DIR-AZO V1.1 /B5", 0x10000), box});
        ice = std::make_unique<C_WIce>();
        ice->SetModuleFolder("/nonexistent/");
        ice->SetScsiBus(&bus);
        if (ice->Session().OpenForIcp() != S_OK) {
            throw std::runtime_error("the fake box did not open");
        }
        // The default pause before every pass, taken by the injected sleep.
        ice->Session().Ice()->Logger().SetDelay(10);
        void* out = nullptr;
        ice->QueryInterface(kWIceICPInterface, &out);
        icp = static_cast<I_WIce_ICP*>(out);
    }
    ~Rig() {
        ice.reset();
        platform::SetSleepHook({});
    }

    std::shared_ptr<icetest::FakeIceBox> box;
    icetest::FakeIceBus bus;
    std::unique_ptr<C_WIce> ice;
    I_WIce_ICP* icp = nullptr;
};

std::vector<BYTE> Image() {
    std::vector<BYTE> image(kImageSize);
    for (DWORD i = 0; i < kImageSize; ++i) {
        image[i] = static_cast<BYTE>(i * 31 + (i >> 12));
    }
    return image;
}

void BM_WIceWriteSPIFlash16MiB(benchmark::State& state) {
    Rig rig;
    const std::vector<BYTE> image = Image();
    for (auto _ : state) {
        if (rig.icp->WriteSPIFlash(image.data(), 0, kImageSize) != S_OK) {
            state.SkipWithError("WriteSPIFlash failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kImageSize);
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(kImageSize) / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_WIceWriteSPIFlash16MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WIceReadSPIFlash16MiB(benchmark::State& state) {
    Rig rig;
    std::vector<BYTE> readBack(kImageSize);
    for (auto _ : state) {
        if (rig.icp->ReadSPIFlash(readBack.data(), 0, kImageSize) != S_OK) {
            state.SkipWithError("ReadSPIFlash failed");
            break;
        }
        benchmark::DoNotOptimize(readBack.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kImageSize);
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(kImageSize) / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_WIceReadSPIFlash16MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
