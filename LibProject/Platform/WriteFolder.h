// Where a file the system keeps beside its module (the log, the interrupt file, a deciphered
// settings copy) is written. An installed module folder belongs to root and is read-only for the
// user who runs the program: the files then go to that user's base folders instead, one per kind,
// so every run of the same user finds them again in the same place.
#pragma once

#include <string>
#include <string_view>

namespace platform {

enum class WrittenFileKind {
    State,  // logs and the interrupt file: $XDG_STATE_HOME/flashpress (~/.local/state/flashpress)
    Config, // settings the program writes: $XDG_CONFIG_HOME/flashpress (~/.config/flashpress)
    Cache,  // files that may be made again: $XDG_CACHE_HOME/flashpress (~/.cache/flashpress)
};

// The user's folder for the kind (without a trailing "/"), from the environment at the time of the
// call: an absolute XDG variable, else the home folder's default. Empty when neither is known.
std::string UserFolderFor(WrittenFileKind kind);

// Makes every missing level of `folder` with mode 0700. False (errno set) when a level cannot be
// made.
bool MakePrivateFolders(const std::string& folder);

// The folder (without a trailing "/") where files of the kind that belong beside `moduleFolder`
// are written: the module folder itself when this process may write there (read-only mounts
// count), else UserFolderFor(kind), made 0700 when missing. The module folder again when there is
// no user folder or it cannot be made: the write then fails there, as it always did.
std::string WriteFolder(std::string_view moduleFolder, WrittenFileKind kind);

// WriteFolder(moduleFolder, kind) + "/" + name.
std::string WritePath(std::string_view moduleFolder, std::string_view name, WrittenFileKind kind);

} // namespace platform
