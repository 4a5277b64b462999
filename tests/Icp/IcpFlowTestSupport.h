// What the ICP flow suites add to the page fixture: a chip item laid out like the simulated box's
// target, object files built for it, the run options (put back afterwards), a console run of a
// path, and the box's memories and received commands read back.
#pragma once

#include "IcpPageTestSupport.h"

#include "Common/ObjFile/C_CodeFileHeader.h"
#include "Platform/Sleep.h"
#include "Sim/CommandLog.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace icptest {

using Bytes = std::vector<BYTE>;

// `count` bytes of a pattern that differs from piece to piece and from 0xFF.
inline Bytes Pattern(size_t count, BYTE seed = 1) {
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<BYTE>((i * 7 + seed + i / 0x4000) % 0xFB);
    }
    return bytes;
}

inline std::string AsText(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// A "MergeInfoV1" code area with the parts in order (APROM, LDROM, SPI flash).
inline std::string Merged(const std::vector<Bytes>& parts) {
    std::string area("MergeInfoV1\0", 12);
    const auto put32 = [&area](uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            area += static_cast<char>(v >> (8 * i));
        }
    };
    put32(static_cast<uint32_t>(parts.size()));
    uint32_t offset = 16 + 8 * static_cast<uint32_t>(parts.size());
    for (const Bytes& part : parts) {
        put32(offset);
        put32(static_cast<uint32_t>(part.size()));
        offset += static_cast<uint32_t>(part.size());
    }
    for (const Bytes& part : parts) {
        area += AsText(part);
    }
    return area;
}

inline Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class IcpFlowTest : public IcpPageTest {
protected:
    static constexpr DWORD kAprom = 0x10000;
    static constexpr DWORD kLdromStart = 0x100000;
    static constexpr DWORD kLdrom = 0x1000;
    static constexpr DWORD kConfigStart = 0x200000;

    IcpFlowTest() {
        sGlobalSetting& s = g_GlobalSetting;
        m_options = {s.OperationErase, s.OperationVerify, s.StoreCopy, s.SkipDownloadCheck};
        sChipInfo chip = s.CurrentChip;
        chip.ApRomSize = kAprom;
        chip.LdRomStartAddress = kLdromStart;
        chip.LdRomSize = kLdrom;
        chip.CfgStartAddress = kConfigStart;
        chip.CfgSize = 16;
        // The runs program the target's SPI flash: the chip has one.
        chip.HasExtSPIFlash = 1;
        SetChip(chip);
        s.ProgramOption = 0;
        Options(1, 1, 1);
        s.StoreCopy = 0;
        env.UseConsole();
        // Waits of both kinds are skipped; a test that needs them kept installs its own hook.
        m_sleep = platform::SetProtocolPauseHook([](DWORD) {});
        m_wait = platform::SetProgramWaitHook([](DWORD) {});
    }
    ~IcpFlowTest() override {
        sGlobalSetting& s = g_GlobalSetting;
        std::tie(s.OperationErase, s.OperationVerify, s.StoreCopy, s.SkipDownloadCheck) = m_options;
        platform::SetProtocolPauseHook(m_sleep);
        platform::SetProgramWaitHook(m_wait);
    }

    // The current chip, and the database's item of the same name.
    void SetChip(const sChipInfo& chip) {
        g_GlobalSetting.CurrentChip = chip;
        g_ChipInfoList[0] = chip;
    }
    sChipInfo Chip() const { return g_GlobalSetting.CurrentChip; }
    static void Options(BYTE erase, BYTE download, BYTE verify) {
        g_GlobalSetting.OperationErase = erase;
        g_GlobalSetting.OperationProgram = download;
        g_GlobalSetting.OperationVerify = verify;
    }

    // The online box with the K210L board (and a 1 MiB target SPI flash).
    static std::string OnlineBox(const std::string& faces = "disk", const std::string& extra = "") {
        return IcpBox(
            faces, "Cid=0x2101\nPdid=0x00AB2101\nFlash3Size=1M\nFlash3Id=EF 40 14 00\nCfgSize=32\n" + extra);
    }

    // An object file for the body `body`: the code (merged from the parts when there are more
    // than one) and the information block (configuration word first).
    std::string Object(const std::string& name, const std::vector<Bytes>& parts, const Bytes& info,
                       const std::string& body = "K210L", const char* tail = nullptr) {
        C_CodeFileHeader header;
        header.format = 0x1100;
        header.variant = 0x3000;
        header.chipID = 0x05880000;
        std::memset(header.bodyName, 0, sizeof header.bodyName);
        std::memcpy(header.bodyName, body.data(), std::min(body.size(), sizeof header.bodyName));
        if (tail != nullptr) {
            std::memset(header.tail, ' ', sizeof header.tail);
            std::memcpy(header.tail, tail, std::min(std::strlen(tail), sizeof header.tail));
        }
        const std::string code = parts.size() == 1 ? AsText(parts[0]) : Merged(parts);
        std::string written = code + AsText(info);
        written.resize(code.size() + 30, '\0');
        const std::string path = (env.dir.Path() / name).string();
        EXPECT_TRUE(header.WriteFile(path.c_str(), written.data(), static_cast<DWORD>(written.size()),
                                     nullptr, nullptr));
        return path;
    }
    // Makes `path` the run's flash file.
    static void UseFile(const std::string& path) { writertest::SetFileRows(path, "", "", ""); }

    // A console run of the path's process flow on a page of its own; the page's result.
    // A run of its own, as each start of the program is: the record of an earlier one is gone.
    int Process(int path) {
        RunOutcome::ConsoleRun().Begin();
        auto page = MakePage(0);
        return page->ConsoleProcess(path);
    }
    std::string LastStatus() const {
        const auto lines = env.StatusLines();
        return lines.empty() ? std::string() : lines.back();
    }
    bool Printed(const std::string& line) const {
        const auto lines = env.StatusLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    Bytes State(const std::string& name, const std::string& box = "ICP") const {
        return ReadBytes(env.SimFile(box, name));
    }
    // A memory as the box holds it, at least `size` bytes: a box makes a memory's state file on
    // its first write, and one never written reads blank.
    Bytes Memory(const std::string& name, size_t size, const std::string& box = "ICP") const {
        return std::filesystem::exists(env.SimFile(box, name)) ? State(name, box) : Bytes(size, 0xFF);
    }
    // The sub-commands the disk face received, in order.
    std::vector<BYTE> DiskCommands() const {
        std::vector<BYTE> codes;
        for (const auto& command : sim::CommandLog::Read(env.SimFolder())) {
            if (command.face == "disk" && command.block.size() > 1) {
                codes.push_back(command.block[1]);
            }
        }
        return codes;
    }
    size_t CountOf(BYTE code) const {
        const auto codes = DiskCommands();
        return static_cast<size_t>(std::count(codes.begin(), codes.end(), code));
    }

    // The 12-byte configuration of an object: its word, 0xFFFFFFFF, its checksum.
    static Bytes ConfigByWord(DWORD word, WORD checksum) {
        Bytes config(12, 0);
        for (int i = 0; i < 4; ++i) {
            config[static_cast<size_t>(i)] = static_cast<BYTE>(word >> (8 * i));
            config[static_cast<size_t>(4 + i)] = 0xFF;
        }
        config[8] = static_cast<BYTE>(checksum);
        config[9] = static_cast<BYTE>(checksum >> 8);
        return config;
    }

private:
    std::tuple<BYTE, BYTE, BYTE, BYTE> m_options;
    platform::SleepHook m_sleep;
    platform::SleepHook m_wait;
};

} // namespace icptest
