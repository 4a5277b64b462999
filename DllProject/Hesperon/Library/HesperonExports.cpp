// The library's entry point: the manager answers from the chip database beside the library.
#include "CHesperonManager.h"

#include <dlfcn.h>

#include <string>

namespace {

std::string OwnFolder() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&OwnFolder), &info) == 0 || info.dli_fname == nullptr) {
        return "";
    }
    const std::string file = info.dli_fname;
    return file.substr(0, file.rfind('/') + 1);
}

} // namespace

extern "C" __attribute__((visibility("default"))) int CreateVantryManager(IVantryManager** manager) {
    if (manager == nullptr) {
        return 0;
    }
    // One manager for the process; its Release leaves it for the next creation.
    static CHesperonManager shared(OwnFolder() + "ChipProperty.cfg");
    *manager = &shared;
    return 1;
}
