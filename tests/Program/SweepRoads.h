// The module folders, objects and boxes the console sweeps run their roads on, and how they read
// a run: both sweeps drive the same roads, so one description of each serves them.
#pragma once

#include "Common/ObjFile/C_CodeFileHeader.h"
#include "Common/ObjFile/I_StampSource.h"
#include "Support/ProgramModule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace sweeproads {

using testsupport::Pattern;
using testsupport::ProgramModule;
using testsupport::ReadAll;

inline std::string IcpSettings(int style) {
    return "[Main]\nVersion=1.00.000\n[DEFAULT_UI_SHOW]\nMode=1\nUIStyle=" + std::to_string(style) +
           "\nSupportWriter=0\n";
}

inline void UseGangWriter(const ProgramModule& module) {
    module.Copy(std::string(FLASHPRESS_SAMPLES_DIR) + "/Flashpress.ini", "Flashpress.ini");
    module.Copy(std::string(FLASHPRESS_SAMPLES_DIR) + "/ChipProperty.cfg", "ChipProperty.cfg");
    // The chip information the M4 box's page checks its files against.
    module.Copy(FLASHPRESS_HESPERON_PRODUCT, "Hesperon.so");
}

inline void UseKVD5Writer(const ProgramModule& module) {
    module.Write("Flashpress.ini", IcpSettings(1));
    module.Write("ChipProperty.cfg", "[ICPToolSpeech]\nAvailableSeries = {KVD5 Series}\n"
                                     "[KVD5 Series]\nAvailableChips = {KVD5336}\n"
                                     "[KVD5336]\nApRomSize = 65536\nChipPID = 0x00533600\nSeriesEnum = 0x900012\n");
}

inline void UseIcpWriter(const ProgramModule& module) {
    module.Write("Flashpress.ini", IcpSettings(0));
    module.Write("ChipProperty.cfg",
                 "[ICPToolSpeech]\nAvailableSeries = {K210 Series}\n[K210 Series]\nAvailableChips = {K210L}\n"
                 "[K210L]\nApRomSize = 65536\nLdRomSize = 4096\nLdRomStartAddress = 100000\nCfgSize = 16\n"
                 "ChipPID = 0x00AB210F\nICE_ID = 0x2101\nSeriesEnum = 0x900001\nMainBodySize = 131072\n"
                 "GeneralMainBodyName = MAINBODY_K210L\nHasExtSPIFlash = 1\n");
    module.Copy(FLASHPRESS_HALCYD_STANDIN, "Halcyd.so");
    // The box path powers the target's SPI flash through these images before writing it.
    module.Write("Diag/FLASH_LDOEN.bin", "LDO-FLASH");
    module.Write("Diag/USRCFG_LDOEN.bin", "CFG!");
}

inline void UseVoiceWriter(const ProgramModule& module) {
    module.Write("Flashpress.ini", IcpSettings(1));
    module.Write("ChipProperty.cfg",
                 "[ICPToolSpeech]\nAvailableSeries = {K210 Series}\n[K210 Series]\nAvailableChips = {K210L313}\n"
                 "[K210L313]\nApRomSize = 8192\nChipPID = 0x00AB2101\nICE_ID = 0x2101\nSeriesEnum = 0x900001\n"
                 "GeneralMainBodyName = K210L\nMainBodySize = 131072\nLdRomStartAddress = 0x100000\n"
                 "LdRomSize = 4096\n");
}

// The build time and user an object records: fixed, so that every run of a road is given the same
// bytes and its chips can be compared with the clean run's.
class FixedStamp final : public I_StampSource {
public:
    std::chrono::system_clock::time_point Now() const override {
        return std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
    }
    std::string UserName() const override { return "sweep"; }
};

// An object file of the project's own writer: `code` as its code area under the body name `body`
// (padded with `pad`).
inline std::string WriteObject(const ProgramModule& module, const std::string& name, const std::string& body, char pad,
                        const std::string& code) {
    C_CodeFileHeader header;
    header.format = 0x1100;
    header.variant = 0x3000;
    header.chipID = 0x05880000;
    std::memset(header.bodyName, pad, sizeof header.bodyName);
    std::memcpy(header.bodyName, body.data(), std::min(body.size(), sizeof header.bodyName));
    std::string written = code + std::string("\x78\x56\x34\x12", 4);
    written.resize(code.size() + 30, '\0');
    const std::string path = module.Write("input/" + name, "");
    EXPECT_TRUE(header.WriteFile(path.c_str(), written.data(), static_cast<DWORD>(written.size()), nullptr, nullptr,
                                 FixedStamp()));
    return path;
}

// A "MergeInfoV1" code area: APROM, LDROM and SPI flash in that order.
inline std::string Merged(const std::vector<std::string>& parts) {
    std::string area("MergeInfoV1\0", 12);
    const auto put32 = [&area](size_t v) {
        for (int i = 0; i < 4; ++i) {
            area += static_cast<char>(v >> (8 * i));
        }
    };
    put32(parts.size());
    size_t offset = 16 + 8 * parts.size();
    for (const std::string& part : parts) {
        put32(offset);
        put32(part.size());
        offset += part.size();
    }
    for (const std::string& part : parts) {
        area += part;
    }
    return area;
}

// The K210L's APROM, with a piece of its SPI flash where the road takes one (the disk face's box
// path powers and writes that too).
inline std::string K210LObject(const ProgramModule& module, bool spiFlash) {
    return WriteObject(module, "tone.obj", "K210L", '\0',
                       spiFlash ? Merged({Pattern(0x300, 3), "", Pattern(0x100, 9)}) : Pattern(0x300, 3));
}

inline std::string IcpBox(const std::string& faces, const std::string& extra) {
    return "[ICP]\nKind=icpbox\nFaces=" + faces +
           "\nVendor=veltRane\nProduct=DIR-AZO V1.1 /B5\nHidProduct=0x5025\nFirmware=01.02.03.04\n" + extra;
}
inline const std::string kOnlineBox = "Cid=0x2101\nPdid=0x00AB210F\nFlash3Size=1M\nFlash3Id=EF 40 14 00\nCfgSize=32\n";
// The chip answers I2C at 0x52; the user space lies where the save reaches it.
inline const std::string kVoiceChip = "Cid=0x2101\nKvdPdid=0x11223344\nKvdI2CAddress=0x52\n"
                               "KvdUserSpace=0x8000,0x300,0,2,0x100\nKvdTouchSize=32\n";

// How often the box took each command code: the counts its state keeps (64-bit little-endian at
// 48 + 8 x code of state/<box>/control). The log shows a frame's or a piece's first bytes, which
// are not always the code the box counts it under (the KVD5 box counts a command frame under the
// chip command inside it, and every bulk piece of a write frame under 0xEE); the counts are the
// receipts the fault rules match.
inline std::vector<uint64_t> CodeCounts(const std::filesystem::path& simulation, const std::string& box) {
    const std::string control = ReadAll(simulation / "state" / box / "control");
    std::vector<uint64_t> counts(256, 0);
    if (control.size() < 48 + 8 * 256) {
        ADD_FAILURE() << "no command counts in " << (simulation / "state" / box / "control");
        return counts;
    }
    for (size_t code = 0; code < 256; ++code) {
        uint64_t count = 0;
        for (size_t i = 0; i < 8; ++i) {
            count |= uint64_t(static_cast<uint8_t>(control[48 + 8 * code + i])) << (8 * i);
        }
        counts[code] = count;
    }
    return counts;
}

inline std::string Lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower;
}

// "All Process Success", or a line that ends in "success" or "successfully" (then only dots,
// exclamation marks and blanks), not "unsuccess...".
inline bool ClaimsSuccess(const std::string& line) {
    std::string lower = Lower(line);
    if (lower.find("all process success") != std::string::npos) {
        return true;
    }
    while (!lower.empty() && (lower.back() == '.' || lower.back() == '!' || lower.back() == ' ')) {
        lower.pop_back();
    }
    for (const std::string_view word : {"success", "successfully"}) {
        if (lower.size() >= word.size() && lower.compare(lower.size() - word.size(), word.size(), word) == 0) {
            const size_t at = lower.size() - word.size();
            return at < 2 || lower.compare(at - 2, 2, "un") != 0;
        }
    }
    return false;
}

} // namespace sweeproads
