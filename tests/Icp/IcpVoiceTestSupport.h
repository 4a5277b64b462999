// What the ICP page's voice-chip suites share: a box with the voice chip on the chosen faces, the
// chip's notes from the command log (every sequence it received and every reset level), the
// console's status lines, pauses recorded instead of slept, and update files built byte by byte.
#pragma once

#include "IcpPageTestSupport.h"

#include "Platform/Sleep.h"
#include "Sim/DeviceBus.h"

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
inline constexpr DWORD kPdid = 0x11223344;
inline constexpr DWORD kProjectId = 0xAABBCCDD;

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

// Bytes with no 0xFF at the end (the chip takes trailing 0xFF of a page for fill).
inline std::vector<BYTE> Bytes(size_t length, int seed) {
    std::vector<BYTE> data(length);
    for (size_t i = 0; i < length; ++i) {
        data[i] = static_cast<BYTE>((i * 7 + static_cast<size_t>(seed) * 13 + i / 251) % 0xF0);
    }
    return data;
}

inline void PutBig(std::vector<BYTE>& out, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        out.push_back(static_cast<BYTE>(value >> (8 * i)));
    }
}

inline WORD Sum16(const std::vector<BYTE>& bytes, size_t from = 0, size_t to = SIZE_MAX) {
    unsigned sum = 0;
    for (size_t i = from; i < std::min(to, bytes.size()); ++i) {
        sum += bytes[i];
    }
    return static_cast<WORD>(sum);
}

struct Segment {
    DWORD address;
    std::vector<BYTE> data; // begins with project ID and PDID
};

// A segment's data: project ID, PDID, then `length` - 8 further bytes.
inline std::vector<BYTE> SegmentData(size_t length, int seed, DWORD pdid = kPdid) {
    std::vector<BYTE> data;
    PutBig(data, kProjectId, 4);
    PutBig(data, pdid, 4);
    const auto rest = Bytes(length - 8, seed);
    data.insert(data.end(), rest.begin(), rest.end());
    return data;
}

// A good whole-resource file: header, segments, table, file checksum.
inline std::vector<BYTE> WholeFile(const std::vector<Segment>& segments) {
    std::vector<BYTE> file = {'K', 'V', 'D', 'B', 0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<BYTE> body;
    std::vector<uint32_t> offsets;
    for (const Segment& segment : segments) {
        offsets.push_back(static_cast<uint32_t>(18 + body.size()));
        PutBig(body, segment.address, 4);
        PutBig(body, segment.data.size(), 4);
        PutBig(body, Sum16(segment.data), 2);
        body.insert(body.end(), segment.data.begin(), segment.data.end());
    }
    PutBig(file, segments.size(), 2);
    PutBig(file, 18 + body.size(), 4);
    file.insert(file.end(), body.begin(), body.end());
    for (const uint32_t offset : offsets) {
        PutBig(file, offset, 4);
    }
    PutBig(file, Sum16(file), 2);
    return file;
}

// Puts the file checksum right again after an edit.
inline void Reseal(std::vector<BYTE>& file) {
    const WORD sum = Sum16(file, 0, file.size() - 2);
    file[file.size() - 2] = static_cast<BYTE>(sum >> 8);
    file.back() = static_cast<BYTE>(sum);
}

// A partial-update file: "KVD ", header length 4, chunk count, chunks (type, payload).
inline std::vector<BYTE> PartialFile(const std::vector<std::pair<uint32_t, std::vector<BYTE>>>& chunks) {
    std::vector<BYTE> file = {'K', 'V', 'D', ' '};
    PutBig(file, 4, 4);
    PutBig(file, chunks.size(), 4);
    for (const auto& [type, data] : chunks) {
        PutBig(file, type, 4);
        if (type == 2) {
            PutBig(file, data.size() + 2, 4);
            PutBig(file, Sum16(data), 2);
        } else {
            PutBig(file, data.size(), 4);
        }
        file.insert(file.end(), data.begin(), data.end());
    }
    return file;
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
