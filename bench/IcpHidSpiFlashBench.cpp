// Host cost of the offline ICP box's HID road: 1 MiB written to and read back from SPI flash 1
// through CK210OfflineICPCmd's HID operations on the simulated box with 513-byte reports. The
// pauses the protocol asks for (10 ms after each transfer) are skipped and counted: a real box
// spends about 20 ms of them per report, so the figure here is what the host adds on top.
#include "Links/CK210OfflineICPCmd.h"
#include "Platform/Sleep.h"
#include "Sim/SimHidBus.h"
#include "Sim/SimScsiBus.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr DWORD kImageSize = 1024 * 1024;

// A simulation folder with one ICP box on the hid face only, removed afterwards.
class BenchFolder {
public:
    BenchFolder() {
        char pattern[] = "/tmp/icpbench-XXXXXX";
        if (::mkdtemp(pattern) != nullptr) {
            m_path = pattern;
            std::ofstream(m_path + "/boxes.ini") << "[ICP]\nKind=icpbox\nFaces=hid\nHidProduct=0x5025\n"
                                                    "Firmware=01.00.00.00\nFlash1Size=1M\nFlash2Size=64K\n";
        }
    }
    ~BenchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

void BM_IcpHidWriteRead1MiB(benchmark::State& state) {
    BenchFolder folder;
    auto host = std::make_shared<sim::SimHost>(folder.Path());
    sim::SimScsiBus disks(host);
    sim::SimHidBus hids(host);
    uint64_t pauses = 0;
    uint64_t pausedMs = 0;
    const platform::SleepHook previous = platform::SetProtocolPauseHook([&](DWORD ms) {
        ++pauses;
        pausedMs += ms;
    });
    CK210OfflineICPCmd box;
    box.SetScsiBus(&disks);
    box.SetHidBus(&hids);
    if (folder.Path().empty() || box.OpenDevice() != 1 || box.GetTransport() != 2) {
        platform::SetProtocolPauseHook(previous);
        state.SkipWithError("no simulated ICP box on HID");
        return;
    }
    std::vector<BYTE> image(kImageSize);
    for (DWORD i = 0; i < kImageSize; ++i) {
        image[i] = static_cast<BYTE>(i * 31 + (i >> 12));
    }
    std::vector<BYTE> readBack(kImageSize);
    std::string message;
    pauses = 0;
    pausedMs = 0;
    for (auto _ : state) {
        const bool ok = box.HIDWriteSPIFlash1(image.data(), kImageSize, 0, message) == 1 &&
                        box.HIDReadSPIFlash1(readBack.data(), kImageSize, 0, message) == 1 &&
                        std::memcmp(readBack.data(), image.data(), kImageSize) == 0;
        if (!ok) {
            platform::SetProtocolPauseHook(previous);
            state.SkipWithError(("write or read-back failed: " + message).c_str());
            return;
        }
    }
    platform::SetProtocolPauseHook(previous);
    const double iterations = static_cast<double>(state.iterations());
    const double bytes = 2.0 * kImageSize * iterations;
    // Bytes written plus bytes read back per second of wall time (1M/s = 1 MB/s).
    state.counters["written+read"] =
        benchmark::Counter(bytes, benchmark::Counter::kIsRate, benchmark::Counter::OneK::kIs1000);
    state.counters["pauses skipped"] = static_cast<double>(pauses) / iterations;
    state.counters["paused s skipped"] = static_cast<double>(pausedMs) / 1000.0 / iterations;
}

} // namespace

BENCHMARK(BM_IcpHidWriteRead1MiB)->Unit(benchmark::kMillisecond)->UseRealTime();
