// Host cost of the bulk-transfer box's flows: Download and Upload of a 16 MiB flash on the simulated
// box (pauses skipped), and the Fletcher checksum both sides compute over the image. The figures are
// host MB/s over wall time; a real box moves about 0.4 MB/s and USB 2.0 bulk about 40 MB/s, so the
// host side should stay at 200 MB/s or more each way and the checksum at 1 GB/s or more.
#include "Links/CKVD5WriterCmd.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr DWORD kImageSize = 16 * 1024 * 1024;

// A simulation folder with one bulk-transfer box of 16 MiB flash, named by FLASHPRESS_SIM for the
// benchmark's life and removed afterwards.
class BenchFolder {
public:
    BenchFolder() {
        char pattern[] = "/tmp/kvd5bench-XXXXXX";
        if (::mkdtemp(pattern) != nullptr) {
            m_path = pattern;
            std::ofstream(m_path + "/boxes.ini")
                << "[KVD5]\nKind=kvd5\nFaces=hid,bulk\nHidProduct=0x8223\nHidInputLength=65\n"
                   "HidOutputLength=65\nHidFeatureLength=65\nFlash1Id=EF 40 "
                   "01\nFlash1Size=16M\nStatus=0x40\n";
            ::setenv("FLASHPRESS_SIM", m_path.c_str(), 1);
            ::setenv("FLASHPRESS_RUNTIME_DIR", m_path.c_str(), 1);
        }
    }
    ~BenchFolder() {
        ::unsetenv("FLASHPRESS_SIM");
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

std::vector<BYTE> Image() {
    std::vector<BYTE> image(kImageSize);
    for (DWORD i = 0; i < kImageSize; ++i) {
        image[i] = static_cast<BYTE>(i * 31 + (i >> 12));
    }
    return image;
}

void Rate(benchmark::State& state, const char* name) {
    state.counters[name] =
        benchmark::Counter(static_cast<double>(kImageSize) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate, benchmark::Counter::OneK::kIs1000);
}

void BM_KVD5Download16MiB(benchmark::State& state) {
    BenchFolder folder;
    CKVD5WriterCmd cmd;
    if (folder.Path().empty() ||
        cmd.HidIO().OpenDevice(CKVD5WriterCmd::kVendorId, CKVD5WriterCmd::kProductId) != 1) {
        state.SkipWithError("no simulated bulk-transfer box");
        return;
    }
    const std::vector<BYTE> image = Image();
    std::string message;
    for (auto _ : state) {
        if (cmd.Download(image, message) != 1) {
            state.SkipWithError(("download failed: " + message).c_str());
            return;
        }
    }
    // Bytes written per second of wall time, the erase and the hardware checksum included.
    Rate(state, "downloaded");
}

void BM_KVD5Upload16MiB(benchmark::State& state) {
    BenchFolder folder;
    CKVD5WriterCmd cmd;
    if (folder.Path().empty() ||
        cmd.HidIO().OpenDevice(CKVD5WriterCmd::kVendorId, CKVD5WriterCmd::kProductId) != 1) {
        state.SkipWithError("no simulated bulk-transfer box");
        return;
    }
    const std::string target = folder.Path() + "/upload.bin";
    std::string message;
    for (auto _ : state) {
        if (cmd.Upload(target.c_str(), kImageSize, message) != 1) {
            state.SkipWithError(("upload failed: " + message).c_str());
            return;
        }
    }
    // Bytes read and written to the file per second of wall time.
    Rate(state, "uploaded");
}

void BM_KVD5CalcChecksum16MiB(benchmark::State& state) {
    const std::vector<BYTE> image = Image();
    for (auto _ : state) {
        benchmark::DoNotOptimize(CKVD5WriterCmd::CalcChecksum(image.data(), kImageSize));
    }
    Rate(state, "summed");
}

} // namespace

BENCHMARK(BM_KVD5Download16MiB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KVD5Upload16MiB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KVD5CalcChecksum16MiB)->Unit(benchmark::kMillisecond)->UseRealTime();
