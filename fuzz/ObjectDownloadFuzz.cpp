// An object file as the emulator driver's download worker sends it to the simulated emulator box:
// the input's first byte picks the internal object (program memory) or the external one (SPI
// flash), the rest is the file. Whatever its header claims, only bytes of the file are sent; a
// download that reports success has put the file's code where it belongs and shown all of it
// done.
#include "BoxFuzz.h"
#include "FuzzCheck.h"

#include "Common/ChipInfo/C_ItemProperty.h"
#include "Dialogs/C_DownloadDlg.h"
#include "Download/C_DownloadWorker.h"
#include "Platform/MessageTarget.h"
#include "Session/C_IceEvent.h"
#include "Session/C_PcToIce.h"
#include "Sim/SimScsiBus.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using fuzzsupport::Check;

constexpr const char* kIceBox = R"([ICE]
Kind=icebox
Vendor=veltRane
Product=DIR-AZO V1.1 /B5
Firmware=01.02.03.04
ChipId=0x2101
ApromSize=512K
CfgStartAddress=0x200000
CfgSize=512
Flash3Id=EF 40 18 00
Flash3Size=1M
MaxTransfer=64K
)";

// The object file's own layout: the header's length and the code length (which counts a 30-byte
// trailer and sums) are little-endian words at these offsets.
constexpr size_t kHeaderLengthAt = 4;
constexpr size_t kCodeLengthAt = 192;
constexpr size_t kHeaderSize = 256;
constexpr uint32_t kTrailerAndSums = 30;
constexpr uint32_t kProgramBase = 0x1000;
constexpr uint32_t kDataBase = 0x100;

uint32_t Word(const uint8_t* bytes) {
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t(bytes[3]) << 24;
}

void WriteFile(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

struct Box {
    std::unique_ptr<sim::SimScsiBus> bus;
    std::unique_ptr<C_ItemProperty> chip;
    std::unique_ptr<C_PcToIce> session;
};

Box& OpenBox() {
    static Box box = [] {
        const std::filesystem::path folder = fuzzsupport::PrivateFolder("fuzz-download");
        setenv("FLASHPRESS_RUNTIME_DIR", (folder / "run").c_str(), 1);
        std::filesystem::create_directories(folder / "run");
        WriteFile(folder / "module/Diag/mUsbIce.ini", "[K210]\r\nUsbFwPath=IceFw.bin\r\n");
        WriteFile(folder / "module/SimChip.cfg", "[K210L]\nICE_ID=2101\n");
        WriteFile(folder / "sim/boxes.ini", kIceBox);
        Box opened;
        opened.bus = std::make_unique<sim::SimScsiBus>((folder / "sim").string());
        opened.chip = std::make_unique<C_ItemProperty>((folder / "module/SimChip.cfg").c_str(), "K210L");
        opened.session = std::make_unique<C_PcToIce>();
        opened.session->SetModuleFolder((folder / "module").string() + "/");
        opened.session->SetScsiBus(opened.bus.get());
        opened.session->SetChipProperty(opened.chip.get());
        Check(opened.session->Open(nullptr) == S_OK);
        return opened;
    }();
    return box;
}

// The remaining count of the last progress the worker posted, or -1 for none.
int64_t LastRemaining(const platform::MessageRecorder& dialog) {
    int64_t remaining = -1;
    for (const auto& message : dialog.MessagesWithId(WM_DOWNLOAD_PROGRESS)) {
        remaining = static_cast<int64_t>(message.lParam);
    }
    return remaining;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::QuietBoxes();
    OpenBox();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const bool external = (data[0] & 1) != 0;
    const uint8_t* file = data + 1;
    const size_t fileSize = size - 1;
    C_PcToIce& session = *OpenBox().session;
    if (!external) {
        Check(session.ChipErase(0x10000) == S_OK);
    }

    // The host's image of the data space is small, so that a piece may reach past its end.
    std::vector<uint8_t> host(0x800, 0);
    sDownloadJob job;
    job.session = &session;
    job.fileImage = file;
    job.fileSize = fileSize;
    job.kind = external ? sDownloadJob::kExternal : 0;
    job.programBase = kProgramBase;
    job.image = host.data();
    job.imageSize = host.size();
    job.dataBase = kDataBase;
    C_IceEvent cancel;
    platform::MessageRecorder dialog;
    const HRESULT result = C_DownloadWorker::Run(job, cancel, &dialog);
    if (result != S_OK) {
        return 0;
    }

    Check(fileSize >= kHeaderSize);
    const uint32_t headerLength = Word(file + kHeaderLengthAt);
    const int64_t codeLength = int64_t{Word(file + kCodeLengthAt)} - kTrailerAndSums;
    Check(codeLength >= 0 && uint64_t{headerLength} + static_cast<uint64_t>(codeLength) <= fileSize);
    Check(LastRemaining(dialog) == 0);
    const auto length = static_cast<DWORD>(codeLength);
    if (length == 0) {
        return 0;
    }
    const uint8_t* code = file + headerLength;
    std::vector<uint8_t> held(length);
    if (external) {
        Check(session.SpiFlashRead(held.data(), length, 0) == S_OK);
        // Each piece that fits the host's image whole is copied there too.
        for (size_t at = 0; at < length; at += sDownloadJob::kExternalPiece) {
            const size_t piece = std::min<size_t>(length - at, sDownloadJob::kExternalPiece);
            if (kDataBase + at + piece <= host.size()) {
                Check(std::memcmp(host.data() + kDataBase + at, code + at, piece) == 0);
            }
        }
    } else {
        Check(session.ReadCode(kProgramBase, kProgramBase + length - 1, held.data(), 0) == S_OK);
    }
    Check(std::memcmp(held.data(), code, length) == 0);
    return 0;
}
