// A second process for the links tests, standing in for the outside program that stops a run
// through the shared stop block, or for another program that created it. One line per step on
// stdout; "create" holds the block until its stdin reaches its end.
//
//   stop NAME RETRIES   opens the block (OpenWithRetry), "open=N"; on success sets data byte 0
//                       to 1 and says "stopped"
//   create NAME         "create=N", holds, then "byte0=N"
//   ice-read MODULE CHIP aprom|spi OFFSET LENGTH
//                       binds the driver in the module folder through the emulator binding and
//                       prints the chip memory read as hex bytes on one line
#include "Links/CK210OnlineICECmd.h"
#include "Links/CShareMemory.h"
#include "Settings/sGlobalSetting.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

void Say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

int Stop(const char* name, int retries) {
    CShareMemory block;
    std::string error;
    const int result = block.OpenWithRetry(name, error, retries);
    Say("open=" + std::to_string(result));
    if (result != 0) {
        Say("error " + error);
        return 1;
    }
    std::atomic_ref<BYTE>(block.GetData()[0]).store(1);
    Say("stopped");
    return 0;
}

int Create(const char* name) {
    CShareMemory block;
    std::string error;
    const int result = block.Create(name, error);
    Say("create=" + std::to_string(result));
    if (result != 0) {
        Say("error " + error);
        return 1;
    }
    char buffer[64];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    Say("byte0=" + std::to_string(std::atomic_ref<BYTE>(block.GetData()[0]).load()));
    return 0;
}

int IceRead(char** argv) {
    g_GlobalSetting.Mode = 1;
    g_GlobalSetting.ExeFolder = argv[2];
    CK210OnlineICECmd cmd;
    int32_t box = 0, board = 0, request = 0;
    DWORD version = 0, chip = 0;
    std::string text;
    if (cmd.GetFirmwareVersion(argv[3], &box, &board, &version, &chip, text, &request) != 1) {
        Say("not bound");
        return 1;
    }
    const uint32_t offset = static_cast<uint32_t>(std::strtoul(argv[5], nullptr, 0));
    std::vector<BYTE> data(std::strtoul(argv[6], nullptr, 0));
    platform::NamedMutex::ScopedLock lock(cmd.Mutex(), platform::NamedMutex::kForever);
    const uint32_t length = static_cast<uint32_t>(data.size());
    const HRESULT result = std::string(argv[4]) == "spi"
                               ? cmd.WIceICP()->ReadSPIFlash(data.data(), offset, length)
                               : cmd.WIceICP()->ReadAPROM(data.data(), offset, length);
    if (result != S_OK) {
        Say("read failed");
        return 1;
    }
    std::string line;
    for (const BYTE b : data) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X ", b);
        line += hex;
    }
    Say(line.substr(0, line.empty() ? 0 : line.size() - 1));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "stop" && argc == 4) {
        return Stop(argv[2], std::atoi(argv[3]));
    }
    if (command == "create" && argc == 3) {
        return Create(argv[2]);
    }
    if (command == "ice-read" && argc == 7) {
        return IceRead(argv);
    }
    std::fprintf(stderr,
                 "usage: %s stop NAME RETRIES | create NAME | ice-read MODULE CHIP aprom|spi OFFSET LENGTH\n",
                 argv[0]);
    return 2;
}
