// Host cost of the driver's object download: DownloadFile (slot 1) of a 2 MiB object, the whole
// code flash, against the simulated emulator box, the progress dialog run headless, pauses
// injected away, every iteration forced (a mark before it, outside the timing). The figure is
// image MB/s over the whole call (firmware check, reset, board ID, whole-chip erase, the transfer,
// configuration word and restart); a real box on USB 2.0 moves about 53 MB/s, so the host side
// should stay above ten times that.
#include "Common/ChipInfo/C_ItemProperty.h"
#include "Platform/Sleep.h"
#include "Sim/SimScsiBus.h"
#include "WIce/C_WIce.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kCodeSize = 2 * 1024 * 1024;

// The simulated box keeps its state in files written safely after every command; on a memory file
// system those writes cost what the box's own memory would, so the figure is the host's.
std::string MakeFolder(const char* name) {
    std::error_code error;
    const char* root = std::filesystem::is_directory("/dev/shm", error) ? "/dev/shm/" : "/tmp/";
    std::string pattern = std::string(root) + name + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("no temporary folder");
    }
    return pattern;
}

struct Rig {
    Rig() {
        platform::SetProtocolPauseHook([](DWORD) {});
        folder = MakeFolder("dlbench");
        setenv("FLASHPRESS_RUNTIME_DIR", folder.c_str(), 1);
        std::filesystem::create_directories(folder + "/sim");
        std::ofstream(folder + "/sim/boxes.ini")
            << "[ICE]\nKind=icebox\nVendor=veltRane\nProduct=DIR-AZO V1.1 /B5\nFirmware=01.02.03.04\n"
               "ChipId=0x2101\nPdid=0xFFFFFFFF\nApromSize=2M\nLdromStart=0x300000\nCfgStartAddress="
               "0x200000\nCfgSize=512\n"
               "Flash3Id=EF 40 18 00\nFlash3Size=1M\nMaxTransfer=1M\n";
        // The object: header, code, trailer and sums.
        std::string bytes(256, '\0');
        const auto put = [&bytes](size_t offset, uint32_t value) {
            std::memcpy(bytes.data() + offset, &value, 4);
        };
        bytes.replace(0, 4, "NF  ");
        put(4, 256);
        put(168, 0x1100);
        put(172, 0x5880000);
        put(176, 0x3000);
        put(188, 256);
        put(192, kCodeSize + 30);
        for (uint32_t i = 0; i < kCodeSize; ++i) {
            bytes.push_back(static_cast<char>(i * 31 + (i >> 12)));
        }
        bytes.append(34, '\0');
        object = folder + "/main.obj";
        std::ofstream(object, std::ios::binary) << bytes;
        list = object + std::string(2, '\0');

        // The box runs the firmware the driver carries: no question on the way.
        std::filesystem::create_directories(folder + "/module/Diag");
        std::ofstream(folder + "/module/Diag/mUsbIce.ini") << "[K210]\r\nUsbFwPath=IceFw.bin\r\n";
        std::string firmware(0x400, '\x11');
        firmware.replace(firmware.size() - 12, 4, std::string("\x01\x02\x03\x04", 4));
        std::ofstream(folder + "/module/IceFw.bin", std::ios::binary) << firmware;
        bus = std::make_unique<sim::SimScsiBus>(folder + "/sim");
        ice = std::make_unique<C_WIce>();
        ice->SetModuleFolder(folder + "/module/");
        ice->SetScsiBus(bus.get());
        // The chip whose emulator ID the box answers.
        std::ofstream(folder + "/module/Chip.cfg") << "[K210L]\nICE_ID=2101\n";
        chip = std::make_unique<C_ItemProperty>((folder + "/module/Chip.cfg").c_str(), "K210L");
        ice->Session().SetChipProperty(chip.get());
        if (ice->OpenIce("USB", nullptr, nullptr, nullptr) != S_OK) {
            throw std::runtime_error("the emulator box did not open");
        }
    }
    ~Rig() {
        ice.reset();
        chip.reset();
        bus.reset();
        platform::SetProtocolPauseHook({});
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    std::string folder;
    std::string object;
    std::string list;
    std::unique_ptr<sim::SimScsiBus> bus;
    std::unique_ptr<C_ItemProperty> chip;
    std::unique_ptr<C_WIce> ice;
};

void DownloadFile2MiB(benchmark::State& state) {
    Rig rig;
    for (auto _ : state) {
        state.PauseTiming();
        rig.ice->DownloadFile(nullptr, rig.list.c_str(), "", 1, 0, 1);
        state.ResumeTiming();
        if (rig.ice->DownloadFile(nullptr, rig.list.c_str(), "", 1, 0, 0) != S_OK) {
            state.SkipWithError("DownloadFile failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kCodeSize);
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(kCodeSize) / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(DownloadFile2MiB)->Name("BM_SimDownloadFile2MiB")->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
