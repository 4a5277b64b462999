// The ICP writer's console operations on the ICP page, run as a separate process against a
// simulated ICP box with its voice chip: raw commands on the three buses, resource updates, user
// data, resource information and touch configuration, and the device check, free run and
// firmware check of a chip of the writer; asserted by the lines, the exit status and what the
// chip received or holds.
#include "Platform/HelperProcess.h"
#include "Platform/ScopedEnvironment.h"
#include "Sim/CommandLog.h"
#include "Support/ProgramModule.h"
#include "Support/UnreadableFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testsupport::ProgramModule;
using testsupport::ProgramResult;
using testsupport::ReadAll;
using Bytes = std::vector<uint8_t>;

constexpr const char* kChips = "[ICPToolSpeech]\nAvailableSeries = {K210 Series}\n"
                               "[K210 Series]\nAvailableChips = {K210L313}\n"
                               "[K210L313]\nApRomSize = 8192\nChipPID = 0x00AB2101\nICE_ID = 0x2101\n"
                               "SeriesEnum = 0x900001\nGeneralMainBodyName = K210L\nMainBodySize = 131072\n"
                               "LdRomStartAddress = 0x100000\nLdRomSize = 4096\n";

constexpr const char* kSettings = "[Main]\nVersion=1.00.000\n[DEFAULT_UI_SHOW]\nMode=1\nUIStyle=1\nSupportWriter=0\n";

// The chip answers I2C at 0x52; resource 5 and the user space lie where the updates reach them.
std::string VoiceBox(const std::string& extra = "", const std::string& cid = "0x2101") {
    return "[ICP]\nKind=icpbox\nFaces=disk\nVendor=veltRane\nProduct=DIR-AZO V1.1 /B5\nHidProduct=0x5025\n"
           "Firmware=01.02.03.04\nCid=" +
           cid +
           "\nKvdPdid=0x11223344\nKvdI2CAddress=0x52\nKvdResource5=0x3F9C,0x1000,100,8,0x64\n"
           "KvdUserSpace=0x8000,0x300,0,2,0x100\nKvdTouchSize=32\n" +
           extra;
}

void PutBig(Bytes& out, uint64_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

uint16_t Sum16(const Bytes& bytes, size_t to) {
    unsigned sum = 0;
    for (size_t i = 0; i < to; ++i) {
        sum += bytes[i];
    }
    return static_cast<uint16_t>(sum);
}

// Data without a trailing 0xFF (the chip takes those of a last page for fill).
Bytes Pattern(size_t length, int seed) {
    Bytes data(length);
    for (size_t i = 0; i < length; ++i) {
        data[i] = static_cast<uint8_t>((i * 7 + static_cast<size_t>(seed) * 13 + i / 251) % 0xF0);
    }
    return data;
}

// A whole-resource file of one segment at `address`: project ID and PDID, then the pattern.
Bytes WholeFile(uint32_t address, size_t length, uint32_t pdid, Bytes& segment) {
    segment.clear();
    PutBig(segment, 0xAABBCCDD, 4);
    PutBig(segment, pdid, 4);
    const Bytes rest = Pattern(length - 8, 1);
    segment.insert(segment.end(), rest.begin(), rest.end());
    Bytes body;
    PutBig(body, address, 4);
    PutBig(body, segment.size(), 4);
    PutBig(body, Sum16(segment, segment.size()), 2);
    body.insert(body.end(), segment.begin(), segment.end());
    Bytes file = {'K', 'V', 'D', 'B', 0, 0, 0, 0, 0, 0, 0, 0};
    PutBig(file, 1, 2);
    PutBig(file, 18 + body.size(), 4);
    file.insert(file.end(), body.begin(), body.end());
    PutBig(file, 18, 4);
    PutBig(file, Sum16(file, file.size()), 2);
    return file;
}

// A partial-update file with one data chunk.
Bytes PartialFile(const Bytes& data) {
    Bytes file = {'K', 'V', 'D', ' '};
    PutBig(file, 4, 4);
    PutBig(file, 1, 4);
    PutBig(file, 2, 4);
    PutBig(file, data.size() + 2, 4);
    PutBig(file, Sum16(data, data.size()), 2);
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

std::vector<std::string> LinesOf(const ProgramResult& result, std::string_view prefix) {
    std::vector<std::string> lines;
    for (const std::string& line : result.Lines()) {
        if (line.rfind(prefix, 0) == 0) {
            lines.push_back(line);
        }
    }
    return lines;
}

class ConsoleIcpVoice : public ::testing::Test {
protected:
    ConsoleIcpVoice() : module(FLASHPRESS_PROGRAM) {
        module.Write("Flashpress.ini", kSettings);
        module.Write("ChipProperty.cfg", kChips);
        module.SetEnvironment("FLASHPRESS_SIM", SimFolder());
        Attach(VoiceBox());
    }

    // A fresh simulation folder with these boxes.
    void Attach(const std::string& boxes, const std::string& driver = "") const {
        fs::remove_all(SimFolder());
        fs::create_directories(SimFolder());
        std::ofstream(SimFolder() + "/boxes.ini") << "[Simulation]\nKeepPauses=0\n" << boxes;
        std::ofstream(SimFolder() + "/halcyd.ini") << "[Driver]\n" << driver;
    }
    std::string SimFolder() const { return (module.Root() / "sim").string(); }
    std::string Write(const std::string& name, const Bytes& bytes) const {
        return module.Write(name, std::string(bytes.begin(), bytes.end()));
    }
    // What the chip received, in order: "<bus> <hex bytes>", "play ...", "reset <level>".
    std::vector<std::string> Notes() const {
        std::istringstream log(ReadAll(fs::path(SimFolder()) / "commands.log"));
        std::vector<std::string> notes;
        for (std::string line; std::getline(log, line);) {
            const auto at = line.find(" note kvd ");
            if (at != std::string::npos) {
                notes.push_back(line.substr(at + 10));
            }
        }
        return notes;
    }
    bool Noted(const std::string& note) const {
        const auto notes = Notes();
        return std::find(notes.begin(), notes.end(), note) != notes.end();
    }
    Bytes Memory(size_t at, size_t length) const {
        const std::string all = ReadAll(fs::path(SimFolder()) / "state" / "ICP" / "kvd.bin");
        if (all.size() < at + length) {
            return {};
        }
        return Bytes(all.begin() + static_cast<std::ptrdiff_t>(at),
                     all.begin() + static_cast<std::ptrdiff_t>(at + length));
    }

    ProgramModule module;
};

TEST_F(ConsoleIcpVoice, RawCommandsReachTheChipOnEachBus) {
    const struct {
        std::vector<std::string> arguments;
        std::string result; // the result line
        std::string note;   // what the chip received
    } cases[] = {
        // The help's own examples.
        {{"/KVDCmdTwoWire:10,EF"}, "Information:  KVD command result:00", "two-wire 10 EF"},
        {{"/KVDCmdI2C:10,EF", "/I2CAddress:0x52"},
         "Information:  KVD I2C command using I2C protocol result:00",
         "i2c 10 EF"},
        {{"/KVDCmdOneWire:01", "/KVDOneWirePullHighLow:1"}, "Information:  KVD command result:1", "one-wire 01"},
        // An ISP command outside ISP mode: the chip's refusal is the answer.
        {{"/KVDCmdTwoWire:D5,00,05,25"}, "Information:  KVD command result:5A", "two-wire D5 00 05 25"},
        // Playback lists and the channel volume go by their own box commands; the echo answers.
        {{"/KVDCmdTwoWire:7D,01,10,11"}, "Information:  KVD command result:A5", "play 7D 01 10 11"},
        {{"/KVDCmdI2C:73,02,02,01,01,01,01,01,01,01", "/I2CAddress:0x52"},
         "Information:  KVD I2C command using I2C protocol result:A5",
         "play 73 02 02 01 01 01 01 01 01 01"},
        {{"/KVDCmdTwoWire:F2,01,10,20"}, "Information:  KVD command result:A5", "volume F2 01 10 20"},
        {{"/KVDCmdOneWire:F1,02,10,11"}, "Information:  KVD command result:1", ""},
        // The shortest playback list: one data byte.
        {{"/KVDCmdOneWire:F1,02,03", "/KVDOneWirePullHighLow:0"}, "Information:  KVD command result:1", "play F1 02 03"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        Attach(VoiceBox());
        const ProgramResult result = module.Run(c.arguments);
        EXPECT_EQ(result.exitCode, 0) << Describe(result);
        EXPECT_TRUE(LinesOf(result, "Error: ").empty()) << Describe(result);
        EXPECT_TRUE(result.HasLine(c.result)) << Describe(result);
        if (!c.note.empty()) {
            EXPECT_TRUE(Noted(c.note)) << testing::PrintToString(Notes());
        }
    }

    // The volume the chip took comes back through its own box command.
    Attach(VoiceBox());
    ASSERT_EQ(module.Run({"/KVDCmdTwoWire:F2,01,10,20"}).exitCode, 0);
    const ProgramResult volume = module.Run({"/KVDCmdTwoWire:F3,01,02"});
    EXPECT_EQ(volume.exitCode, 0) << Describe(volume);
    EXPECT_TRUE(volume.HasLine("Information:  KVD command result:10,20")) << Describe(volume);
}

TEST_F(ConsoleIcpVoice, RefusedRawCommandsNeverReachTheBox) {
    const struct {
        std::vector<std::string> arguments;
        const char* error;
    } cases[] = {
        {{"/KVDCmdTwoWire:55,12"}, "Error:  Not support this KVD command..."},
        {{"/KVDCmdI2C:55", "/I2CAddress:0x52"}, "Error:  Not support this KVD I2C command..."},
        // The one-wire bus has a table of its own.
        {{"/KVDCmdOneWire:10,EF"}, "Error:  Not support this KVD command..."},
        {{"/KVDCmdTwoWire:10"}, "Error:  KVD command send size no match on PWR_UP(1, 2) ..."},
        {{"/KVDCmdI2C:84,7B,00"}, "Error:  KVD I2C command send size no match on ISP_ENTER(3, 2) ..."},
        // The list's count byte gives its length.
        {{"/KVDCmdTwoWire:7D,02,10,11"}, "Error:  KVD command send size no match on MULTI_PLAY(4, 5) ..."},
        {{"/KVDCmdTwoWire:72,01,02,01,01,01"},
         "Error:  KVD command send size no match on MULTI_PLAY_SILENCE(6, 8) ..."},
        {{"/KVDCmdTwoWire:F2,01,10"}, "Error:  KVD command send size no match on SET_CH_VOL(3, 4) ..."},
        {{"/KVDCmdOneWire:F1,02"}, "Error:  KVD command send size no match on MULTI_PLAY_ONE_WIRE(2, 3) ..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        const ProgramResult result = module.Run(c.arguments);
        EXPECT_EQ(result.exitCode, 1) << Describe(result);
        EXPECT_EQ(LinesOf(result, "Error: "), std::vector<std::string>{c.error}) << Describe(result);
        EXPECT_FALSE(fs::exists(fs::path(SimFolder()) / "commands.log"));
    }
}

TEST_F(ConsoleIcpVoice, RawCommandsTheChipDoesNotTakeFail) {
    const struct {
        std::string extra;
        std::vector<std::string> arguments;
        const char* error;
    } cases[] = {
        // Nothing answers at that I2C address.
        {"", {"/KVDCmdI2C:10,EF", "/I2CAddress:0x10"}, "Error:  Run KVD I2C command using I2C protocol fail..."},
        {"Fault1=B3 model wire\n", {"/KVDCmdOneWire:01"}, "Error: Run KVD command result:0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        Attach(VoiceBox(c.extra));
        const ProgramResult result = module.Run(c.arguments);
        EXPECT_EQ(result.exitCode, 1) << Describe(result);
        const auto errors = LinesOf(result, "Error: ");
        ASSERT_FALSE(errors.empty()) << Describe(result);
        EXPECT_EQ(errors.back(), c.error) << Describe(result);
    }
    Attach("\n");
    const ProgramResult noBox = module.Run({"/KVDCmdTwoWire:10,EF"});
    EXPECT_EQ(noBox.exitCode, 1) << Describe(noBox);
    EXPECT_EQ(LinesOf(noBox, "Error: ").back(), "Error:  Run KVD command fail...");
    // The empty search says once what to check: in a simulated run, the description.
    const auto noBoxErrors = LinesOf(noBox, "Error: ");
    const std::string noBoxLine = "Error: No box was found: the simulation description " + SimFolder() +
                                  "/boxes.ini (FLASHPRESS_SIM) lists no box of this kind that answers";
    EXPECT_EQ(std::count(noBoxErrors.begin(), noBoxErrors.end(), noBoxLine), 1)
        << Describe(noBox);
}

TEST_F(ConsoleIcpVoice, ResourceUpdatesOnTwoWireAndI2C) {
    Bytes segment;
    const std::string whole = Write("input/whole.bin", WholeFile(0x3000, 1000, 0x11223344, segment));
    const Bytes partialData = Pattern(100 + 512 + 30, 3);
    const std::string partial = Write("input/partial.bin", PartialFile(partialData));
    const struct {
        std::vector<std::string> arguments;
        const char* process;
        size_t at;
        const Bytes* data;
    } cases[] = {
        // The board is checked against the chip item of the box's CID.
        {{"/KVDUpdateResource:" + whole}, "KVD ISP update resource process", 0x3000, &segment},
        {{"/KVDUpdateResourceI2C:" + whole, "/I2CAddress:0x52", "/SkipCheckBoardInfo"},
         "KVD ISP update resource process using I2C protocol",
         0x3000,
         &segment},
        {{"/KVDUpdatePartialResource:" + partial, "/ResIndex:5"},
         "KVD ISP update partial resource process",
         0x3F9C,
         &partialData},
        {{"/KVDUpdatePartialResourceI2C:" + partial, "/ResIndex:5", "/I2CAddress:0x52"},
         "KVD ISP update partial resource process using I2C protocol",
         0x3F9C,
         &partialData},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.process);
        Attach(VoiceBox());
        const ProgramResult result = module.Run(c.arguments);
        ASSERT_EQ(result.exitCode, 0) << Describe(result);
        const auto lines = result.Lines();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
                  (std::vector<std::string>{std::string("Information:  Run ") + c.process + " success.",
                                            std::string("Terminated Run ") + c.process + "."}));
        EXPECT_EQ(Memory(c.at, c.data->size()), *c.data);
    }

    // A file for another chip: refused by the chip, the run fails and says so last.
    const std::string other = Write("input/other.bin", WholeFile(0x3000, 600, 0x55667788, segment));
    Attach(VoiceBox());
    const ProgramResult refused = module.Run({"/KVDUpdateResource:" + other});
    EXPECT_EQ(refused.exitCode, 1) << Describe(refused);
    const auto lines = refused.Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
              (std::vector<std::string>{"Error:  Run KVD ISP update resource process fail.",
                                        "Terminated Run KVD ISP update resource process."}));
    EXPECT_NE(Memory(0x3000, 16), Bytes(segment.begin(), segment.begin() + 16));
}

TEST_F(ConsoleIcpVoice, UserDataAndResourceInformation) {
    const ProgramResult save = module.Run({"/KVDSaveUserData:AA,BB,CC,01"});
    ASSERT_EQ(save.exitCode, 0) << Describe(save);
    EXPECT_EQ(Memory(0x8000, 5), (Bytes{0xAA, 0xBB, 0xCC, 0x01, 0xFF}));
    const auto saved = save.Lines();
    EXPECT_EQ(std::vector<std::string>(saved.end() - 2, saved.end()),
              (std::vector<std::string>{"Information:  KVD ISP save user data success.",
                                        "Terminated KVD ISP save user data."}));
    // An empty list is refused before the box: nothing reaches the chip.
    const size_t notes = Notes().size();
    const ProgramResult empty = module.Run({"/KVDSaveUserData:"});
    EXPECT_EQ(empty.exitCode, 1) << Describe(empty);
    EXPECT_EQ(Notes().size(), notes) << testing::PrintToString(Notes());
    EXPECT_EQ(empty.Lines().back(), "Terminated KVD ISP save user data.") << Describe(empty);
    EXPECT_EQ(Memory(0x8000, 5), (Bytes{0xAA, 0xBB, 0xCC, 0x01, 0xFF}));

    const struct {
        std::vector<std::string> arguments;
        int exitCode;
        std::vector<std::string> lines; // in this order among the run's lines
    } cases[] = {
        {{"/KVDLoadUserData:6"},
         0,
         {"Information:  KVD ISP load user data result:AA,BB,CC,01,FF,FF", "Terminated KVD ISP load user data."}},
        {{"/KVDLoadUserDataI2C:16", "/I2CAddress:0x52"},
         0,
         {"Information:  KVD ISP load user data using I2C protocol result:AA,BB,CC,01,FF,FF,FF,FF,FF,FF,FF,FF,FF,"
          "FF,FF,FF",
          "Terminated KVD ISP load user data using I2C protocol."}},
        {{"/KVDSaveUserDataI2C:11,22", "/I2CAddress:0x52"},
         0,
         {"Information:  KVD ISP save user data using I2C protocol success.",
          "Terminated KVD ISP save user data using I2C protocol."}},
        {{"/KVDGetUserDataInfo"},
         0,
         {"Information:  Address:0x8000,Size:0x300", "Terminated KVD ISP get user data information."}},
        {{"/KVDGetResDataInfoI2C", "/ResIndex:5", "/I2CAddress:0x52"},
         0,
         {"Information:  Resource Index 5: ISP Address:0x3F9C, Space Size:0x1000",
          "Terminated KVD ISP get resource data information using I2C protocol."}},
        // An index the chip does not have.
        {{"/KVDGetResDataInfo", "/ResIndex:6"}, 1, {"Terminated KVD ISP get resource data information."}},
        // Nothing answers at that address.
        {{"/KVDLoadUserDataI2C:4", "/I2CAddress:0x10"},
         1,
         {"Error:  KVD ISP load user data using I2C protocol fail.",
          "Terminated KVD ISP load user data using I2C protocol."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        const ProgramResult result = module.Run(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << Describe(result);
        const auto lines = result.Lines();
        auto at = lines.begin();
        for (const auto& line : c.lines) {
            at = std::find(at, lines.end(), line);
            EXPECT_NE(at, lines.end()) << line << "\n" << Describe(result);
        }
        EXPECT_EQ(lines.back(), c.lines.back()) << Describe(result);
    }
    // The bytes after the saved ones stay.
    EXPECT_EQ(Memory(0x8000, 3), (Bytes{0x11, 0x22, 0xCC}));
}

// A user-space record cut short names no address: the save fails and the chip's memory stays.
TEST_F(ConsoleIcpVoice, AUserSpaceRecordCutShortFailsTheSaveAndWritesNothing) {
    for (const std::string& road : {std::string("Fault1=B4 short 3\n"),
                                    std::string("Faces=hid\nFault1=B4#2 short 6\n")}) {
        SCOPED_TRACE(road);
        // The first Faces line wins: the HID road's goes in front of the box's own.
        std::string boxes = VoiceBox(road);
        if (road.rfind("Faces=", 0) == 0) {
            boxes.replace(boxes.find("Faces=disk\n"), 11, "");
        }
        Attach(boxes);
        const Bytes before = Memory(0, 0x8010);
        const ProgramResult save = module.Run({"/KVDSaveUserData:AA,BB,CC"});
        EXPECT_EQ(save.exitCode, 1) << Describe(save);
        EXPECT_FALSE(LinesOf(save, "Error: ").empty()) << Describe(save);
        EXPECT_TRUE(LinesOf(save, "Information:  KVD ISP save user data success.").empty()) << Describe(save);
        EXPECT_EQ(Memory(0, 0x8010), before);
    }
}

TEST_F(ConsoleIcpVoice, TouchConfigurationDownAndUp) {
    const Bytes touch = Pattern(32, 5);
    const std::string in = Write("input/touch.bin", touch);
    const std::string out = (module.Root() / "touch-out.bin").string();
    const struct {
        std::vector<std::string> down;
        std::vector<std::string> up;
        std::string operation;
    } cases[] = {
        {{"/KVDTouchConfigDownload:" + in}, {"/KVDTouchConfigUpload:32", "/OutputPath:" + out}, ""},
        {{"/KVDTouchConfigDownloadI2C:" + in, "/I2CAddress:0x52"},
         {"/KVDTouchConfigUploadI2C:32", "/OutputPath:" + out, "/I2CAddress:0x52"},
         " using I2C protocol"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.down.front());
        Attach(VoiceBox());
        fs::remove(out);
        const ProgramResult down = module.Run(c.down);
        ASSERT_EQ(down.exitCode, 0) << Describe(down);
        EXPECT_EQ(ReadAll(fs::path(SimFolder()) / "state" / "ICP" / "kvdtouch.bin"),
                  std::string(touch.begin(), touch.end()));
        const auto downLines = down.Lines();
        EXPECT_EQ(std::vector<std::string>(downLines.end() - 2, downLines.end()),
                  (std::vector<std::string>{"Information:  KVD download touch configuration file" + c.operation +
                                                " success.",
                                            "Terminated KVD download touch configuration file" + c.operation + "."}));
        const ProgramResult up = module.Run(c.up);
        ASSERT_EQ(up.exitCode, 0) << Describe(up);
        EXPECT_EQ(ReadAll(out), std::string(touch.begin(), touch.end()));
        EXPECT_EQ(up.Lines().back(), "Terminated KVD upload touch configuration file" + c.operation + ".");
    }

    // Without an output path nothing reaches the box.
    Attach(VoiceBox());
    const ProgramResult noPath = module.Run({"/KVDTouchConfigUpload:32"});
    EXPECT_EQ(noPath.exitCode, 1) << Describe(noPath);
    EXPECT_EQ(LinesOf(noPath, "Error: "),
              (std::vector<std::string>{"Error:  Please set the output path.",
                                        "Error:  KVD upload touch configuration file fail."}));
    EXPECT_TRUE(Notes().empty());
}

// Another user plants links named like the run's outputs, in a shared sticky folder and one folder
// down in an open folder of their own, and files of their own in the sticky one: the run refuses
// each before the box is asked anything, with an error naming it and its owner, and what was
// planted, and what it leads to, stays as it was.
TEST_F(ConsoleIcpVoice, WhatAnotherUserPlantedForTheOutputsIsRefused) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can make links and files that another user owns";
    }
    constexpr uid_t kStranger = 65534;
    const fs::path sticky = module.Root() / "shared";
    fs::create_directory(sticky);
    fs::permissions(sticky, fs::perms::all | fs::perms::sticky_bit);
    const fs::path open = module.Root() / "logs";
    fs::create_directory(open);
    fs::permissions(open, fs::perms::all);
    ASSERT_EQ(::chown(open.c_str(), kStranger, kStranger), 0);
    const std::string victim = module.Write("victim.txt", "theirs");
    const auto link = [&](const fs::path& folder, const char* name) {
        const fs::path at = folder / name;
        fs::create_symlink(victim, at);
        EXPECT_EQ(::lchown(at.c_str(), kStranger, kStranger), 0);
        return at.string();
    };
    const auto file = [&](const char* name) {
        const fs::path at = sticky / name;
        std::ofstream(at) << "theirs";
        EXPECT_EQ(::chown(at.c_str(), kStranger, kStranger), 0);
        fs::permissions(at, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
        return at.string();
    };
    const std::string out = (module.Root() / "out.bin").string();
    const std::vector<std::string> touch = {"/KVDTouchConfigUpload:32", "/OutputPath:" + out};
    const auto with = [&](std::vector<std::string> first, const std::vector<std::string>& then) {
        first.insert(first.end(), then.begin(), then.end());
        return first;
    };
    const std::string linkText = "refusing to follow the symbolic link ";
    const std::string fileText = "refusing to write the file ";
    const struct {
        const char* name;
        std::string planted;
        std::vector<std::string> arguments;
        bool zoLog;
        const std::string& refusal;
    } cases[] = {
        {"log redirection, link in a sticky folder", link(sticky, "run.log"), {}, false, linkText},
        {"log redirection, link one folder down", link(open, "run.log"), {}, false, linkText},
        {"log redirection, planted file", file("planted.log"), {}, false, fileText},
        {"touch upload, link one folder down", link(open, "touch.bin"),
         {"/KVDTouchConfigUploadI2C:32", "/I2CAddress:0x52"}, false, linkText},
        {"touch upload, planted file", file("planted.bin"), {"/KVDTouchConfigUploadI2C:32", "/I2CAddress:0x52"},
         false, fileText},
        {"ZoLog.ini's File, link one folder down", link(open, "zo.log"), touch, true, linkText},
        {"ZoLog.ini's File, planted file", file("planted-zo.log"), touch, true, fileText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = c.arguments;
        if (c.zoLog) {
            module.Write("ZoLog.ini", "[Flashpress]\nLevel=5\nType=1\nFile=" + c.planted + "\n");
        } else if (arguments.empty()) {
            arguments = with({"/LogToFile:" + c.planted}, touch);
        } else {
            arguments.push_back("/OutputPath:" + c.planted);
        }
        Attach(VoiceBox());
        const ProgramResult result = module.Run(arguments);
        fs::remove(fs::path(module.Folder()) / "ZoLog.ini");
        EXPECT_EQ(result.exitCode, 1) << Describe(result);
        const auto errors = LinesOf(result, "Error: ");
        ASSERT_FALSE(errors.empty()) << Describe(result);
        EXPECT_NE(errors.front().find(c.refusal + c.planted + " of uid " + std::to_string(kStranger)),
                  std::string::npos)
            << Describe(result);
        EXPECT_TRUE(Notes().empty()) << "the box was asked";
        EXPECT_EQ(ReadAll(victim), "theirs");
        EXPECT_EQ(ReadAll(c.planted), "theirs");
        EXPECT_FALSE(fs::exists(out));
    }
}

TEST_F(ConsoleIcpVoice, DeviceCheckOfTheChip) {
    constexpr const char* kClosing = "Information:  Terminated to check connection...";
    const struct {
        const char* name;
        std::string boxes;
        bool locked;
        int exitCode;
        const char* found;
    } cases[] = {
        {"the chip's board", VoiceBox(), false, 0, "Information:  Device Valid."},
        {"another chip's board", VoiceBox("", "0x2102"), false, 1, "Information:  Device Invalid."},
        {"no box", "\n", false, 1, "Information:  Device Invalid."},
        {"page held by another process", VoiceBox(), true, 1, "Error:  Already other process access."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Attach(c.boxes);
        testsupport::ScopedEnvironment environment;
        std::unique_ptr<testsupport::HelperProcess> holder;
        if (c.locked) {
            environment.Set("FLASHPRESS_RUNTIME_DIR", (module.Root() / "run").string());
            holder = std::make_unique<testsupport::HelperProcess>(std::vector<std::string>{"lock", "K210Tessaron"});
            ASSERT_EQ(holder->ReadLine(), std::optional<std::string>("locked"));
        }
        const ProgramResult result = module.Run({"/Device:K210L313"});
        EXPECT_EQ(result.exitCode, c.exitCode) << Describe(result);
        EXPECT_TRUE(result.HasLine(c.found)) << Describe(result);
        EXPECT_EQ(result.Lines().back(), kClosing);
    }
}

TEST_F(ConsoleIcpVoice, FreeRunNeedsAnAnsweringChip) {
    module.Copy(FLASHPRESS_HALCYD_STANDIN, "Halcyd.so");
    const struct {
        const char* name;
        const char* driver;
        int exitCode;
        const char* line;
    } cases[] = {
        // Nothing ran, and no line claims a free run either way.
        {"no chip", "", 1, nullptr},
        {"chip answers",
         "[Probe.K210L313]\nResult=0\nBoxFound=1\nBoardFound=1\nFirmware=0x01020304\nChipId=0x2101\n",
         0,
         "Information:  FreeRun"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Attach("\n", c.driver);
        const ProgramResult result = module.Run({"/PureRun:K210L313"});
        EXPECT_EQ(result.exitCode, c.exitCode) << Describe(result);
        if (c.line == nullptr) {
            EXPECT_FALSE(result.HasLine(" FreeRun")) << Describe(result);
        } else {
            EXPECT_EQ(result.Lines().back(), c.line) << Describe(result);
        }
        const std::string calls = ReadAll(fs::path(SimFolder()) / "halcyd.log");
        EXPECT_EQ(calls.find("Run 44 0") != std::string::npos, c.exitCode == 0) << calls;
    }
}

TEST_F(ConsoleIcpVoice, FirmwareCheckFailsWhenNoBoxAnswers) {
    const ProgramResult found = module.Run({"/CheckFWVer:K210L313"});
    EXPECT_EQ(found.exitCode, 0) << Describe(found);
    EXPECT_TRUE(LinesOf(found, "Error: ").empty()) << Describe(found);
    EXPECT_TRUE(found.HasLine("Information:  Dongle Connect. ChipBoard Connect. Firmware version:01.02.03.04."))
        << Describe(found);
    EXPECT_EQ(found.Lines().back(), "Terminated Check firmware version.");

    Attach("\n");
    const ProgramResult none = module.Run({"/CheckFWVer:K210L313"});
    EXPECT_EQ(none.exitCode, 1) << Describe(none);
    EXPECT_EQ(LinesOf(none, "Error: "), std::vector<std::string>{"Error:  No box answered the firmware check."})
        << Describe(none);
}

TEST_F(ConsoleIcpVoice, EnableInterruptStopsAnUpdate) {
    // An update long enough for the pollers (once a second) to hear the stop.
    constexpr size_t kLength = 0x180000;
    Bytes segment;
    const std::string file = Write("input/long.bin", WholeFile(0, kLength, 0x11223344, segment));
    const std::string runtime = (module.Root() / "run").string();
    module.SetEnvironment("FLASHPRESS_RUNTIME_DIR", runtime);
    testsupport::ScopedEnvironment environment;
    environment.Set("FLASHPRESS_RUNTIME_DIR", runtime);
    const std::string key = module.Folder() + "/ZoInterrupt.ini";
    for (const bool byKey : {false, true}) {
        SCOPED_TRACE(byKey ? "interrupt key" : "stop byte");
        Attach(VoiceBox("KvdMemorySize=2M\n"));
        fs::remove(key);
        std::unique_ptr<testsupport::HelperProcess> stopper;
        std::atomic<bool> running{true};
        std::thread keyWriter;
        if (byKey) {
            // The run clears the key when it starts; the stop is set after that.
            keyWriter = std::thread([&] {
                while (running && ReadAll(key).find("IsInterrupt=0") == std::string::npos) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
                if (running) {
                    std::ofstream(key, std::ios::trunc) << "[Interrupt]\nIsInterrupt=1\n";
                }
            });
        } else {
            stopper = std::make_unique<testsupport::HelperProcess>(
                FLASHPRESS_LINKS_HELPER, std::vector<std::string>{"stop", "Global\\FlashpressSharedMemory", "600"});
        }
        const ProgramResult result =
            module.Run({"/KVDUpdateResource:" + file, "/SkipCheckBoardInfo", "/EnableInterrupt"});
        running = false;
        if (keyWriter.joinable()) {
            keyWriter.join();
        }
        EXPECT_EQ(result.exitCode, 1) << Describe(result);
        EXPECT_TRUE(result.HasLine("Error:  Exist external interrupt")) << Describe(result);
        // The outside flag is the process's stop request: the run's end says so last.
        EXPECT_EQ(result.Lines().back(), "Error:  The run was stopped by the outside stop flag before it finished.");
        // It stopped on the way, or before the chip was touched at all: the segment's end was
        // never written.
        const Bytes end = Memory(kLength - 16, 16);
        EXPECT_TRUE(end.empty() || end == Bytes(16, 0xFF));
        if (stopper) {
            stopper->CloseInput();
            EXPECT_EQ(stopper->ReadLine(), std::optional<std::string>("open=0"));
        }
    }
}

// The two-wire and I2C commands go to the chip through the box's 0xF0: a user data save sends the
// busy wait's status read (11 EE) first, enter ISP (84 7B) second and leave ISP (83 7C) ninth.
constexpr const char* kStatusReadFault = "F0#1 fail";
constexpr const char* kEnterIspFault = "F0#2 fail";
constexpr const char* kLeaveIspFault = "F0#9 fail";

// A frame step the box fails (a reset level, the busy wait's status read, enter or leave ISP)
// fails the operation: its "Error: " line, the operation's fail line, exit 1, and no success line
// after them; the chip's reset line ends at 0 whenever the box took the last level.
TEST_F(ConsoleIcpVoice, AFailedFrameStepFailsTheOperation) {
    const struct {
        const char* step;
        std::string fault;
    } steps[] = {
        {"first reset level", "AE#1 fail"},
        {"last reset level", "AE#4 fail"},
        {"busy wait's status read", kStatusReadFault},
        {"enter ISP", kEnterIspFault},
        {"leave ISP", kLeaveIspFault},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        Attach(VoiceBox("Fault1=" + step.fault + "\n"));
        const ProgramResult result = module.Run({"/KVDSaveUserDataI2C:AA,BB,CC", "/I2CAddress:0x52"});
        EXPECT_EQ(result.exitCode, 1) << Describe(result);
        EXPECT_TRUE(result.HasLine("Error:  KVD ISP save user data using I2C protocol fail.")) << Describe(result);
        bool failed = false;
        for (const std::string& line : result.Lines()) {
            failed = failed || line.rfind("Error: ", 0) == 0;
            EXPECT_FALSE(failed && line.find("success") != std::string::npos) << line << "\n" << Describe(result);
        }
    }
}

// The file of a resource update or a touch configuration download is judged before the box hears
// a command: an empty, unreadable or unusable file is refused with nothing sent.
TEST_F(ConsoleIcpVoice, AnUnusableFileIsRefusedBeforeTheBoxHearsACommand) {
    const std::string unreadable = testsupport::UnreadableFile(module.Root(), "unreadable.bin");
    const struct {
        const char* name;
        std::string file;
    } files[] = {
        {"empty", Write("input/empty.bin", Bytes{})},
        {"unreadable", unreadable},
        {"garbage", Write("input/garbage.bin", Bytes(0x20000, 0x5A))},
    };
    for (const char* option : {"/KVDUpdateResourceI2C:", "/KVDTouchConfigDownloadI2C:", "/KVDUpdateResource:",
                               "/KVDTouchConfigDownload:"}) {
        for (const auto& file : files) {
            if (file.file.empty()) {
                continue;
            }
            SCOPED_TRACE(std::string(option) + file.name);
            Attach(VoiceBox());
            const ProgramResult result = module.Run({option + file.file, "/I2CAddress:0x52"});
            EXPECT_EQ(result.exitCode, 1) << Describe(result);
            EXPECT_FALSE(result.HasLine("Run KVD set reset level")) << Describe(result);
            EXPECT_FALSE(result.HasLine("Board CID")) << Describe(result);
            EXPECT_EQ(ReadAll(fs::path(SimFolder()) / "commands.log"), "") << Describe(result);
            if (std::string(file.name) == "unreadable" && std::string(option).find("Touch") != std::string::npos) {
                // The system's line, then the reason the system gave.
                EXPECT_TRUE(result.HasLine("Unknown file size. File Path:")) << Describe(result);
                EXPECT_TRUE(result.HasLine("Permission denied")) << Describe(result);
            }
        }
    }
}

// The commands that change what the voice chip holds: page and partial writes and the touch
// configuration's write, on the disk face (two-wire and I2C) and the HID face (the frame's header).
std::vector<std::string> VoiceWrites(const std::string& folder) {
    std::vector<std::string> writes;
    for (const sim::LoggedCommand& command : sim::CommandLog::Read(folder)) {
        const bool disk = command.face == "disk" && command.block.size() > 1;
        const bool header = command.face == "hid" && command.direction == "feature-out" && command.block.size() > 2;
        if (!disk && !header) {
            continue;
        }
        const uint8_t op = disk ? command.block[1] : command.block[2];
        for (const uint8_t write : {0xB0, 0xB5, 0x71, 0xF1, 0xF5, 0x73}) {
            if (op == write) {
                char text[16];
                std::snprintf(text, sizeof text, "%s %02X", command.face.c_str(), op);
                writes.emplace_back(text);
            }
        }
    }
    return writes;
}

// The process's one stop (SIGINT, SIGTERM, the outside stop flag) reaches each voice-chip
// operation on each link: asked while the box holds a command before the chip's first write, the
// run ends with nothing written; asked while the box holds the first write, the run ends with
// that write. Either way within a second of the release, with the stop line last, exit 1, no
// success line after an error, and an upload writes no file.
TEST_F(ConsoleIcpVoice, AStopWhileACommandIsHeldFailsTheOperation) {
    const std::string out = (module.Root() / "touch.bin").string();
    Bytes segment;
    const std::string whole = Write("input/whole.bin", WholeFile(0x3000, 1000, 0x11223344, segment));
    const std::string partial = Write("input/partial.bin", PartialFile(Pattern(100 + 512 + 30, 3)));
    const std::string touch = Write("input/touch.bin", Pattern(32, 5));
    const std::string key = module.Folder() + "/ZoInterrupt.ini";
    module.SetEnvironment("FLASHPRESS_RUNTIME_DIR", (module.Root() / "run").string());
    const std::string update = "/KVDUpdateResource:" + whole;
    const std::string partialUpdate = "/KVDUpdatePartialResource:" + partial;
    const struct {
        const char* name;
        const char* face;
        std::vector<std::string> arguments;
        // Held before the first write (a query, the busy wait's status read or enter ISP), and
        // the first write.
        const char* before;
        const char* middle;
    } roads[] = {
        {"resource update, two-wire", "disk", {update, "/SkipCheckBoardInfo"}, "EF#1", "B0#1"},
        {"partial update, two-wire", "disk", {partialUpdate, "/ResIndex:5"}, "EF#1", "B5#1"},
        {"user data save, two-wire", "disk", {"/KVDSaveUserData:AA,BB,CC"}, "B4#1", "B5#1"},
        {"touch download, two-wire", "disk", {"/KVDTouchConfigDownload:" + touch}, "EF#1", "71#1"},
        {"touch upload, two-wire", "disk", {"/KVDTouchConfigUpload:32", "/OutputPath:" + out}, "EF#1", "70#1"},
        {"resource update, HID", "hid", {update, "/SkipCheckBoardInfo"}, "EF#1", "B0#1"},
        {"partial update, HID", "hid", {partialUpdate, "/ResIndex:5"}, "EF#1", "B5#1"},
        {"user data save, HID", "hid", {"/KVDSaveUserData:AA,BB,CC"}, "B4#1", "B5#1"},
        {"touch upload, I2C", "disk",
         {"/KVDTouchConfigUploadI2C:32", "/OutputPath:" + out, "/I2CAddress:0x52"}, "F0#1", "72#1"},
        {"user data save, I2C", "disk", {"/KVDSaveUserDataI2C:AA,BB,CC", "/I2CAddress:0x52"}, "F4#1", "F5#1"},
    };
    enum Stop { kInterrupt, kTerminate, kOutsideFlag };
    const char* const stopNames[] = {"SIGINT", "SIGTERM", "the outside stop flag"};
    int turn = 0;
    for (const auto& road : roads) {
        for (const bool middle : {false, true}) {
            // The three stops take turns, so that each link meets each stop at both points.
            const Stop stop = static_cast<Stop>(turn++ % 3);
            const std::string hold = middle ? road.middle : road.before;
            SCOPED_TRACE(std::string(road.name) + ", " + hold + ", " + stopNames[stop]);
            std::string boxes = VoiceBox("Fault1=" + hold + " hold 20000\n");
            if (std::string(road.face) == "hid") {
                boxes.replace(boxes.find("Faces=disk"), 10, "Faces=hid");
            }
            Attach(boxes);
            fs::remove(out);
            fs::remove(key);
            std::vector<std::string> arguments = road.arguments;
            if (stop == kOutsideFlag) {
                arguments.push_back("/EnableInterrupt");
            }
            const fs::path held = fs::path(SimFolder()) / "state" / "ICP" / "held";
            std::chrono::steady_clock::time_point released{};
            const ProgramResult result = module.Run(
                arguments, std::chrono::seconds(120), {"Information:  ", {}, std::chrono::milliseconds(0)},
                [&](pid_t pid) {
                    for (int wait = 0; wait < 2000 && !fs::exists(held); ++wait) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    }
                    ASSERT_TRUE(fs::exists(held)) << "the box never held " << hold;
                    if (stop == kOutsideFlag) {
                        std::ofstream(key, std::ios::trunc) << "[Interrupt]\nIsInterrupt=1\n";
                        // The key is polled once a second; a loaded machine may take longer.
                        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
                    } else {
                        ::kill(pid, stop == kInterrupt ? SIGINT : SIGTERM);
                    }
                    fs::remove(held);
                    released = std::chrono::steady_clock::now();
                });
            EXPECT_LT(std::chrono::steady_clock::now() - released, std::chrono::seconds(1)) << Describe(result);
            EXPECT_EQ(result.exitCode, 1) << Describe(result);
            ASSERT_FALSE(result.Lines().empty());
            EXPECT_EQ(result.Lines().back(),
                      std::string("Error:  The run was stopped by ") + stopNames[stop] + " before it finished.")
                << Describe(result);
            bool failed = false;
            for (const std::string& line : result.Lines()) {
                failed = failed || line.rfind("Error: ", 0) == 0;
                EXPECT_FALSE(failed && line.find("success") != std::string::npos) << line << "\n" << Describe(result);
            }
            EXPECT_FALSE(fs::exists(out));
            const std::vector<std::string> writes = VoiceWrites(SimFolder());
            if (!middle) {
                EXPECT_EQ(writes, std::vector<std::string>()) << Describe(result);
                const Bytes memory = Memory(0, 0x10000);
                EXPECT_TRUE(memory.empty() || memory == Bytes(memory.size(), 0xFF));
            } else if (hold.rfind("70", 0) != 0 && hold.rfind("72", 0) != 0) {
                // The held write was the one and only.
                EXPECT_EQ(writes, std::vector<std::string>{std::string(road.face) + " " + hold.substr(0, 2)})
                    << Describe(result);
            }
        }
    }
}

} // namespace
