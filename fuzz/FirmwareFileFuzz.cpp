// The boxes' firmware files as the ICP box's and the emulator's command classes read them: the ICP
// box's version stands six bytes before the first signature with room for it, and the emulator's
// twelve bytes before the end. Any file gives the version those bytes hold or is refused, and
// nothing is read outside the file.
#include "FuzzCheck.h"
#include "IceCmd/CUsbMscIceK210.h"
#include "Links/CK210OnlineICPCmd.h"
#include "Platform/UniqueTempFolder.h"
#include "Settings/sGlobalSetting.h"
#include "Transport/CUsbMscExcp.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace {

using fuzzsupport::Check;

constexpr uint8_t kSignature[6] = {0x59, 0x16, 0x88, 0xA6, 0xE9, 0x77};

DWORD BigEndian(const uint8_t* bytes) {
    return DWORD(bytes[0]) << 24 | DWORD(bytes[1]) << 16 | DWORD(bytes[2]) << 8 | bytes[3];
}

std::optional<platform::UniqueTempFolder>& Folder() {
    static std::optional<platform::UniqueTempFolder> folder = platform::UniqueTempFolder::Create({}, "fuzz-fw");
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Check(Folder().has_value());
    const std::string folder = Folder()->Path();
    // Both boxes' settings name the one file each input is written to.
    std::filesystem::create_directories(folder + "/Diag");
    std::ofstream(folder + "/Diag/mUsbIce.ini") << "[K210]\nUsbFwPath=" << folder << "/fw.bin\nUsbHIDFwPath=" << folder
                                                << "/fw.bin\n";
    g_GlobalSetting.ExeFolder = folder;
    g_GlobalSetting.IceIniPath = folder + "/Diag/mUsbIce.ini";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string folder = Folder()->Path();
    {
        std::ofstream out(folder + "/fw.bin", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }

    // The first signature with six bytes in front of it.
    const uint8_t* end = data + size;
    const uint8_t* signature = size < 6 ? end : std::search(data + 6, end, std::begin(kSignature), std::end(kSignature));
    CK210OnlineICPCmd icp;
    DWORD version = 0;
    DWORD offset = 0;
    std::string path;
    const int result = icp.GetHIDFirmwareFileVersion(version, offset, path);
    Check(result == (signature != end ? 1 : CK210OnlineICPCmd::kFirmwareFileFailed));
    if (result == 1) {
        Check(version == BigEndian(signature - 6) && offset == static_cast<DWORD>(signature - data) + 6);
        Check(offset <= size);
    }

    CUsbMscIceK210 ice(nullptr, "Diag/mUsbIce.ini", folder);
    ice.Init();
    try {
        const DWORD emulator = ice.GetFwFileVersion();
        Check(size >= 12 && emulator == BigEndian(data + size - 12));
    } catch (const CUsbMscExcp&) {
        Check(size < 12);
    }
    return 0;
}
