// What the writer page suites set up: the settings a page run reads (put back afterwards), a
// run-time folder of the test's own for the page locks, a StoreData folder and a program folder,
// console output captured into a file, and a simulation folder of gang boxes.
#pragma once

#include "Dialogs/ChipPages/sK242Config.h"
#include "Dialogs/ChipPages/sK243Config.h"
#include "Dialogs/ChipPages/sK247Config.h"
#include "Dialogs/ChipPages/sK248B392Config.h"
#include "Dialogs/ChipPages/sK248Config.h"
#include "Dialogs/ChipPages/sQ07333Config.h"
#include "Platform/ScopedEnvironment.h"
#include "Platform/StopSource.h"
#include "Settings/RunOutcome.h"
#include "Settings/sGlobalSetting.h"
#include "Support/TempDir.h"
#include "Writers/ChipDatabase.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace writertest {

// The M0 box of the Sonavel1 page and the M4 box of the Sonavel2 page.
// A number as the partial-update file stores it, most significant byte first.
inline std::string Big32(uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

inline std::string M0Box(const std::string& extra = "") {
    return "[M0]\nKind=gangbox\nProfile=M0\nVendor=Veltrane\nProduct=Z0 Izer Avizad\nFirmware=02.01.00.03\n"
           "Flash1Id=EF 40\nFlash1Size=1M\nFlash2Size=512K\nMaxTransfer=64K\n" +
           extra;
}
inline std::string M4Box(const std::string& extra = "") {
    return "[M4]\nKind=gangbox\nProfile=M4\nVendor=Veltrane\nProduct=M4 Quadrix1.0\nFirmware=03.00.00.01\n"
           "Flash1Size=1M\nMaxTransfer=64K\n" +
           extra;
}

// Bytes that differ from piece to piece and from file to file.
inline std::string Pattern(size_t length, int seed) {
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<char>((i * 31 + i / 253 + static_cast<size_t>(seed) * 57 + 1) & 0xFF);
    }
    return bytes;
}

// The four file rows of a console run; an empty path turns its row off.
inline void SetFileRows(const std::string& apromFile, const std::string& dataFlashFile,
                        const std::string& ldromFile, const std::string& spiFile) {
    sGlobalSetting& s = g_GlobalSetting;
    s.FlashFile = apromFile;
    s.DataFlashFile = dataFlashFile;
    s.LDROMFile = ldromFile;
    s.SPIFlashFile = spiFile;
    s.UseFlashFile = !apromFile.empty();
    s.UseDataFlashFile = !dataFlashFile.empty();
    s.UseLDROMFile = !ldromFile.empty();
    s.UseSPIFlashFile = !spiFile.empty();
}

class PageEnvironment {
public:
    PageEnvironment() {
        sGlobalSetting& s = g_GlobalSetting;
        m_saved.Erase = s.Erase;
        m_saved.Download = s.Download;
        m_saved.Verify = s.Verify;
        m_saved.Store = s.Store;
        m_saved.ProgramConfig = s.ProgramConfig;
        m_saved.UpdateFW = s.UpdateFW;
        m_saved.SPIFlashID = s.SPIFlashID;
        m_saved.Mode = s.Mode;
        m_saved.UseFlashFile = s.UseFlashFile;
        m_saved.UseLDROMFile = s.UseLDROMFile;
        m_saved.UseSPIFlashFile = s.UseSPIFlashFile;
        m_saved.UseDataFlashFile = s.UseDataFlashFile;
        m_saved.FlashFile = s.FlashFile;
        m_saved.LDROMFile = s.LDROMFile;
        m_saved.SPIFlashFile = s.SPIFlashFile;
        m_saved.DataFlashFile = s.DataFlashFile;
        m_saved.StoreDataFolder = s.StoreDataFolder;
        m_saved.ExeFolder = s.ExeFolder;
        m_saved.CurrentChip = s.CurrentChip;
        m_saved.Console = s.CommandParam.Console;
        m_saved.LogToFile = s.CommandParam.LogToFile;
        m_saved.ChipList = g_ChipInfoList;
        m_saved.K243 = g_K243Config;
        m_saved.K242 = g_K242Config;
        m_saved.K247 = g_K247Config;
        m_saved.K248 = g_K248Config;
        m_saved.K248B392 = g_K248B392Config;
        m_saved.Q07333 = g_Q07333Config;

        s.Erase = 0;
        s.Download = 1;
        s.Verify = 1;
        s.Store = 0;
        s.ProgramConfig = 1;
        s.UpdateFW = 1;
        s.SPIFlashID = 1;
        s.Mode = 0;
        s.UseFlashFile = s.UseLDROMFile = s.UseSPIFlashFile = s.UseDataFlashFile = 0;
        s.FlashFile.clear();
        s.LDROMFile.clear();
        s.SPIFlashFile.clear();
        s.DataFlashFile.clear();
        std::filesystem::create_directories(dir.Path() / "StoreData");
        std::filesystem::create_directories(dir.Path() / "exe");
        s.StoreDataFolder = (dir.Path() / "StoreData").string() + "/";
        s.ExeFolder = (dir.Path() / "exe").string();
        s.CurrentChip = sChipInfo{};
        s.CommandParam.Console = 0;
        env.Set("FLASHPRESS_RUNTIME_DIR", (dir.Path() / "run").string());
        env.Unset("FLASHPRESS_SIM");
    }
    ~PageEnvironment() {
        sGlobalSetting& s = g_GlobalSetting;
        s.Erase = m_saved.Erase;
        s.Download = m_saved.Download;
        s.Verify = m_saved.Verify;
        s.Store = m_saved.Store;
        s.ProgramConfig = m_saved.ProgramConfig;
        s.UpdateFW = m_saved.UpdateFW;
        s.SPIFlashID = m_saved.SPIFlashID;
        s.Mode = m_saved.Mode;
        s.UseFlashFile = m_saved.UseFlashFile;
        s.UseLDROMFile = m_saved.UseLDROMFile;
        s.UseSPIFlashFile = m_saved.UseSPIFlashFile;
        s.UseDataFlashFile = m_saved.UseDataFlashFile;
        s.FlashFile = m_saved.FlashFile;
        s.LDROMFile = m_saved.LDROMFile;
        s.SPIFlashFile = m_saved.SPIFlashFile;
        s.DataFlashFile = m_saved.DataFlashFile;
        s.StoreDataFolder = m_saved.StoreDataFolder;
        s.ExeFolder = m_saved.ExeFolder;
        s.CurrentChip = m_saved.CurrentChip;
        s.CommandParam.Console = m_saved.Console;
        s.CommandParam.LogToFile = m_saved.LogToFile;
        s.CommandParam.LogFile.reset();
        g_ChipInfoList = m_saved.ChipList;
        g_K243Config = m_saved.K243;
        g_K242Config = m_saved.K242;
        g_K247Config = m_saved.K247;
        g_K248Config = m_saved.K248;
        g_K248B392Config = m_saved.K248B392;
        g_Q07333Config = m_saved.Q07333;
    }
    PageEnvironment(const PageEnvironment&) = delete;
    PageEnvironment& operator=(const PageEnvironment&) = delete;

    // Console mode with the printed lines going into a file of the test; a console run begins, with
    // a record of its own.
    void UseConsole() {
        RunOutcome::ConsoleRun().Begin();
        g_GlobalSetting.CommandParam.Console = 1;
        g_GlobalSetting.CommandParam.LogToFile = 1;
        g_GlobalSetting.CommandParam.LogFile.reset(std::fopen(dir.Write("console.txt", "").c_str(), "wb"));
    }
    // The printed text, lines split at "\r\n".
    std::vector<std::string> ConsoleLines() const {
        const std::string text = testsupport::ReadAll(dir.Path() / "console.txt");
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", start)) {
            lines.push_back(text.substr(start, end - start));
            start = end + 2;
        }
        if (start < text.size()) {
            lines.push_back(text.substr(start));
        }
        return lines;
    }
    // The "Information: " and "Error: " lines without their prefix and the trailing blank.
    std::vector<std::string> StatusLines() const {
        std::vector<std::string> texts;
        for (const std::string& line : ConsoleLines()) {
            for (const std::string_view prefix : {"Information:  ", "Error:  "}) {
                if (line.rfind(prefix, 0) == 0 && line.size() > prefix.size()) {
                    texts.push_back(line.substr(0, prefix.size() - 1) +
                                    line.substr(prefix.size(), line.size() - prefix.size() - 1));
                }
            }
        }
        return texts;
    }

    // A simulation folder holding the description; FLASHPRESS_SIM names it. A process keeps what
    // it read of a folder, so other boxes need another folder.
    void Simulate(const std::string& boxes, const std::string& folder = "sim") {
        dir.Write(folder + "/boxes.ini", boxes);
        m_simFolder = folder;
        env.Set("FLASHPRESS_SIM", (dir.Path() / folder).string());
    }
    std::string SimFolder() const { return (dir.Path() / m_simFolder).string(); }
    std::string SimFile(const std::string& box, const std::string& name) const {
        return (dir.Path() / m_simFolder / "state" / box / name).string();
    }
    // Runs `run` on a simulation whose box `box` holds a command's reply (a "hold" fault rule):
    // once the hold is there, the process's stop is asked for and the hold let go, so the stop
    // comes in the middle of that command. The run's result; the stop is forgotten afterwards.
    int RunStoppedAtHold(const std::string& box, const std::function<int()>& run) const {
        std::atomic<bool> done{false};
        const std::filesystem::path held = SimFile(box, "held");
        std::thread stopper([&] {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!done && !std::filesystem::exists(held) && std::chrono::steady_clock::now() < end) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            platform::StopSource::Process().Request(platform::StopCause::Other);
            std::error_code ignored;
            std::filesystem::remove(held, ignored);
        });
        const int result = run();
        done = true;
        stopper.join();
        platform::StopSource::Process().Clear();
        return result;
    }
    std::string StoreFile(const std::string& name) const {
        return (dir.Path() / "StoreData" / name).string();
    }
    // Puts a copy of a built library into the program folder.
    void InstallLibrary(const std::string& built, const std::string& name) const {
        std::filesystem::copy_file(built, dir.Path() / "exe" / name,
                                   std::filesystem::copy_options::overwrite_existing);
    }

    testsupport::TempDir dir;
    testsupport::ScopedEnvironment env;

private:
    struct Saved {
        BYTE Erase, Download, Verify, Store, ProgramConfig, UpdateFW, SPIFlashID;
        int32_t Mode;
        BYTE UseFlashFile, UseLDROMFile, UseSPIFlashFile, UseDataFlashFile;
        std::string FlashFile, LDROMFile, SPIFlashFile, DataFlashFile, StoreDataFolder, ExeFolder;
        sChipInfo CurrentChip;
        BYTE Console, LogToFile;
        std::vector<sChipInfo> ChipList;
        sK243Config K243;
        sK242Config K242;
        sK247Config K247;
        sK248Config K248;
        sK248B392Config K248B392;
        sQ07333Config Q07333;
    };
    Saved m_saved{};
    std::string m_simFolder = "sim";
};

} // namespace writertest
