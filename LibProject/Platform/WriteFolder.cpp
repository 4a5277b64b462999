/*
 * Chooses the folder for a file the program writes. WriteFolder prefers the module's own folder
 * and turns to a per-user one, created on demand, when that is not writable; WritePath adds the
 * file name.
 */
#include "Platform/WriteFolder.h"

#include "Platform/HomeFolder.h"
#include "Platform/PathBasics.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

struct KindPlace {
    const char* variable;
    const char* homeDefault;
};

KindPlace PlaceOf(WrittenFileKind kind) {
    switch (kind) {
    case WrittenFileKind::Config:
        return {"XDG_CONFIG_HOME", ".config"};
    case WrittenFileKind::Cache:
        return {"XDG_CACHE_HOME", ".cache"};
    case WrittenFileKind::State:
        break;
    }
    // State leaves the switch to end here, so the function returns a place on every path.
    return {"XDG_STATE_HOME", ".local/state"};
}

} // namespace

std::string UserFolderFor(WrittenFileKind kind) {
    const KindPlace place = PlaceOf(kind);
    // A relative value is invalid by the base-directory rules and is ignored.
    if (const char* value = std::getenv(place.variable); value != nullptr && value[0] == '/') {
        return WithoutTrailingSlashes(value) + "/flashpress";
    }
    const std::string home = HomeFolder();
    if (home.empty()) {
        return {};
    }
    return WithoutTrailingSlashes(home) + "/" + place.homeDefault + "/flashpress";
}

bool MakePrivateFolders(const std::string& folder) {
    std::vector<std::string> missing;
    // Climbs to the nearest level that exists, noting the missing ones deepest first. With only
    // /home/u present, /home/u/.cache/flashpress notes itself and then /home/u/.cache. A relative
    // path ends the climb as an empty string.
    for (std::string level = WithoutTrailingSlashes(folder); !level.empty() && level != "/";) {
        struct stat st {};
        if (::stat(level.c_str(), &st) == 0) {
            break;
        }
        missing.push_back(level);
        const size_t slash = level.rfind('/');
        level = slash == std::string::npos ? std::string() : level.substr(0, slash);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // Made in reverse, parents first. EEXIST is accepted because another process may have
        // created the level since the stat.
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
    }
    return true;
}

std::string WriteFolder(std::string_view moduleFolder, WrittenFileKind kind) {
    const std::string module = WithoutTrailingSlashes(moduleFolder);
    // access() answers for the real uid and knows read-only mounts, which root feels too.
    if (::access(module.empty() ? "." : module.c_str(), W_OK) == 0) {
        return module;
    }
    const std::string user = UserFolderFor(kind);
    if (user.empty() || !MakePrivateFolders(user)) {
        // With no usable user folder the module folder is returned although it is not writable, so
        // the caller's own write reports the failure.
        return module;
    }
    return user;
}

std::string WritePath(std::string_view moduleFolder, std::string_view name, WrittenFileKind kind) {
    const std::string folder = WriteFolder(moduleFolder, kind);
    // An empty folder means the current one; adding a slash would point at the root instead.
    return folder.empty() ? std::string(name) : folder + "/" + std::string(name);
}

} // namespace platform
