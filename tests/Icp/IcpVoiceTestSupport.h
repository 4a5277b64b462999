// What the ICP page's voice-chip suites share: a box with the voice chip on the chosen faces, the
// chip's notes from the command log (every sequence it received and every reset level), the
// console's status lines, pauses recorded instead of slept, and update files built byte by byte.
#pragma once

#include "IcpPageTestSupport.h"

#include "Platform/Sleep.h"
#include "Sim/DeviceBus.h"
#include "Support/VoiceUpdateFiles.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace icpvoice {

inline constexpr BYTE kI2C = 0x52;

// The roads to the chip: two-wire and I2C on the disk face, two-wire on the hid face.
enum class Road { Disk, I2C, Hid };

inline const char* Faces(Road road) {
    return road == Road::Hid ? "hid" : "disk";
}
inline const char* RoadName(Road road) {
    return road == Road::Disk ? "disk two-wire" : road == Road::I2C ? "disk i2c" : "hid two-wire";
}

inline std::string VoiceBox(Road road, const std::string& extra = "") {
    return icptest::IcpBox(Faces(road), "Cid=0x2101\nKvdPdid=0x11223344\nKvdI2CAddress=0x52\n" + extra);
}

class IcpVoiceTest : public icptest::IcpPageTest {
protected:
    IcpVoiceTest() {
        m_previous = platform::SetProtocolPauseHook({});
        sCommandParam& param = g_GlobalSetting.CommandParam;
        m_saved = {g_GlobalSetting.ISPUpdateVerify, param.SkipCheckBoardInfo, param.WaitTimeGiven,
                   param.WaitTimeForLDROMToAPROM};
        g_GlobalSetting.ISPUpdateVerify = 0;
        param.SkipCheckBoardInfo = 0;
        param.WaitTimeGiven = 0;
        env.UseConsole();
    }
    ~IcpVoiceTest() override {
        platform::SetProtocolPauseHook(m_previous);
        sCommandParam& param = g_GlobalSetting.CommandParam;
        std::tie(g_GlobalSetting.ISPUpdateVerify, param.SkipCheckBoardInfo, param.WaitTimeGiven,
                 param.WaitTimeForLDROMToAPROM) = m_saved;
    }

    // A fresh simulation folder (a process keeps what it read of one) with the voice box.
    void Use(Road road, const std::string& extra = "") {
        this->road = road;
        Simulate(VoiceBox(road, extra), "", "sim" + std::to_string(++m_folders));
        page = MakePage(0);
        // The process's bus takes the new folder now (and skips pauses); ours record them instead.
        sim::DeviceBus::Instance().CurrentHost();
        RecordPauses();
        pauses.clear();
    }
    void RecordPauses() {
        platform::SetProtocolPauseHook([this, test = std::this_thread::get_id()](DWORD ms) {
            // The pollers' threads keep their real pace; only the operation's pauses are recorded.
            if (std::this_thread::get_id() != test) {
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                return;
            }
            pauses.push_back(ms);
            if (onPause) {
                onPause(ms);
            }
        });
    }
    std::string Bus() const { return road == Road::I2C ? "i2c " : "two-wire "; }

    // The chip's notes without its status reads (their count depends on the busy polls).
    std::vector<std::string> Notes(bool withStatus = false) const {
        std::istringstream log(ReadFile(env.SimFolder() + "/commands.log"));
        std::vector<std::string> notes;
        for (std::string line; std::getline(log, line);) {
            const auto at = line.find(" note kvd ");
            if (at == std::string::npos) {
                continue;
            }
            std::string note = line.substr(at + 10);
            if (!withStatus && note.size() > 5 && note.compare(note.size() - 5, 5, "11 EE") == 0) {
                continue;
            }
            notes.push_back(note);
        }
        return notes;
    }
    // The notes that are chip sequences (not reset levels).
    std::vector<std::string> ChipNotes() const {
        std::vector<std::string> chip;
        for (const auto& note : Notes(true)) {
            if (note.rfind("reset ", 0) != 0) {
                chip.push_back(note);
            }
        }
        return chip;
    }
    std::vector<BYTE> Memory(size_t at, size_t length) const {
        const std::string all = ReadFile(env.SimFile("ICP", "kvd.bin"));
        return std::vector<BYTE>(all.begin() + static_cast<long>(at),
                                 all.begin() + static_cast<long>(at + length));
    }
    std::string WriteBytes(const std::string& name, const std::vector<BYTE>& bytes) {
        return env.dir.Write(name, std::string(bytes.begin(), bytes.end()));
    }
    bool HasLine(const std::string& line) const {
        const auto lines = Lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // The last error line ("" when none); the box's reset lines come after it.
    std::string LastError() const {
        const auto lines = Lines();
        for (auto at = lines.rbegin(); at != lines.rend(); ++at) {
            if (at->rfind("Error: ", 0) == 0) {
                return *at;
            }
        }
        return "";
    }
    // The status lines ("Information: text", "Error: text"); the box ends some of its own lines with a
    // bare "\n", so lines are split there too.
    std::vector<std::string> Lines() const {
        std::istringstream text(ReadFile((env.dir.Path() / "console.txt").string()));
        std::vector<std::string> lines;
        for (std::string line; std::getline(text, line);) {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            for (const std::string prefix : {"Information:  ", "Error:  "}) {
                if (line.rfind(prefix, 0) == 0 && line.size() > prefix.size()) {
                    lines.push_back(line.substr(0, prefix.size() - 1) +
                                    line.substr(prefix.size(), line.size() - prefix.size() - 1));
                }
            }
        }
        return lines;
    }
    size_t ErrorCount() const {
        const auto lines = Lines();
        return static_cast<size_t>(std::count_if(
            lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("Error: ", 0) == 0; }));
    }
    // Each line appears, in this order, among the status lines.
    bool LinesInOrder(const std::vector<std::string>& wanted) const {
        const auto lines = Lines();
        auto at = lines.begin();
        for (const auto& line : wanted) {
            at = std::find(at, lines.end(), line);
            if (at == lines.end()) {
                return false;
            }
            ++at;
        }
        return true;
    }

    Road road = Road::Disk;
    std::unique_ptr<CDialogWriterForK210Tessaron> page;
    std::vector<DWORD> pauses;
    std::function<void(DWORD)> onPause;

private:
    platform::SleepHook m_previous;
    std::tuple<BYTE, BYTE, BYTE, int32_t> m_saved;
    int m_folders = 0;
};

} // namespace icpvoice
