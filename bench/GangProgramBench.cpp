// Host cost of programming a gang box: erase, program and verify a 16 MiB image on the simulated
// K210 gang box's SPI flash through its command class. The figure is host MB/s, counting the bytes
// programmed plus the bytes verified over wall time; on a real box USB 2.0 (about 53 MB/s at
// best) is the limit, so the host side should stay above ten times that.
#include "Links/CQuadrixK210Cmd.h"
#include "Sim/SimScsiBus.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr DWORD kImageSize = 16 * 1024 * 1024;

// A simulation folder with one K210 gang box of 16 MiB SPI flash, removed afterwards.
class BenchFolder {
public:
    BenchFolder() {
        char pattern[] = "/tmp/gangbench-XXXXXX";
        if (::mkdtemp(pattern) != nullptr) {
            m_path = pattern;
            std::ofstream(m_path + "/boxes.ini") << "[K210]\nKind=gangbox\nProfile=K210\nVendor=Veltrane\n"
                                                    "Product=K210 Gang Writer\nFirmware=01.00.00.00\n"
                                                    "Flash1Id=EF 40\nFlash1Size=16M\nFlash2Id=EF 40\n"
                                                    "Flash2Size=64K\nMaxTransfer=1M\n";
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

void BM_GangEraseProgramVerify16MiB(benchmark::State& state) {
    BenchFolder folder;
    sim::SimScsiBus bus(folder.Path());
    CQuadrixK210Cmd k210;
    k210.SetScsiBus(&bus);
    if (folder.Path().empty() || k210.OpenDevice() != 1) {
        state.SkipWithError("no simulated K210 gang box");
        return;
    }
    std::vector<BYTE> image(kImageSize);
    for (DWORD i = 0; i < kImageSize; ++i) {
        image[i] = static_cast<BYTE>(i * 31 + (i >> 12));
    }
    std::vector<BYTE> readBack(kImageSize);
    BYTE reply[16] = {};
    for (auto _ : state) {
        const bool ok =
            k210.SendScsiDataDirect(k210.GetHandle(), 0x27, 1, reply, sizeof(reply), 0) == 1 &&
            k210.SendScsiDataDirect(k210.GetHandle(), 0x32, 0, image.data(), kImageSize, 0) == 1 &&
            k210.SendScsiDataDirect(k210.GetHandle(), 0x30, 1, readBack.data(), kImageSize, 0) == 1 &&
            std::memcmp(readBack.data(), image.data(), kImageSize) == 0;
        if (!ok) {
            state.SkipWithError(("erase, program or verify failed: " + k210.GetLastErrorText()).c_str());
            return;
        }
    }
    const double bytes = 2.0 * kImageSize * static_cast<double>(state.iterations());
    // Bytes programmed plus bytes verified per second of wall time, in decimal units (1M/s = 1 MB/s).
    state.counters["programmed+verified"] =
        benchmark::Counter(bytes, benchmark::Counter::kIsRate, benchmark::Counter::OneK::kIs1000);
}

} // namespace

BENCHMARK(BM_GangEraseProgramVerify16MiB)->Unit(benchmark::kMillisecond)->UseRealTime();
