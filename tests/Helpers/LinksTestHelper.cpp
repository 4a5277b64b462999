// A second process for the links tests, standing in for the outside program that stops a run
// through the shared stop block, or for another program that created it. One line per step on
// stdout; "create" holds the block until its stdin reaches its end.
//
//   stop NAME RETRIES   opens the block (OpenWithRetry), "open=N"; on success sets data byte 0
//                       to 1 and says "stopped"
//   create NAME         "create=N", holds, then "byte0=N"
#include "Links/CShareMemory.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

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

} // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "stop" && argc == 4) {
        return Stop(argv[2], std::atoi(argv[3]));
    }
    if (command == "create" && argc == 3) {
        return Create(argv[2]);
    }
    std::fprintf(stderr, "usage: %s stop NAME RETRIES | create NAME\n", argv[0]);
    return 2;
}
