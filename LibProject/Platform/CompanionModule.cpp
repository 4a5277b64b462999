/*
 * Resolves a file beside this code's own module, loads it and hands back one entry's address, or
 * null with the loader's reason.
 */
#include "Platform/CompanionModule.h"

#include "Platform/DynamicLibrary.h"
#include "Platform/ModuleHandle.h"

#include <filesystem>

namespace platform {

std::string CompanionPath(std::string_view fileName) {
    return (std::filesystem::path(ModuleFilePath(ThisModule())).parent_path() / fileName).string();
}

void* LoadCompanionEntry(std::string_view fileName, const char* entry, std::string* error) {
    DynamicLibrary module(CompanionPath(fileName));
    void* address = module.IsLoaded() ? module.Symbol(entry) : nullptr;
    if (address == nullptr) {
        if (error != nullptr) {
            *error = module.Error();
        }
        return nullptr;
    }
    // Gives up the local's ownership, so the module stays loaded and the returned address remains
    // valid.
    module.Release();
    return address;
}

} // namespace platform
