// The per-user run-time folder: where the named locks keep their lock files.
//
// It is chosen on every call, from the environment:
//   $FLASHPRESS_RUNTIME_DIR  when set (absolute); tests point each case at a folder of its
//                            own, so parallel runs never share a lock or a shared-memory name;
//   $XDG_RUNTIME_DIR/flashpress  for a logged-in user (absolute XDG_RUNTIME_DIR only);
//   /tmp/flashpress-<uid>    otherwise.
// The folder is created 0700. An existing one must be a real folder (not a symbolic link)
// owned by us and not writable by group or others: anyone who could write there could take
// or fake our locks. We refuse such a folder with an error naming it rather than fall back
// to another place, which another user could have prepared too.
#pragma once

#include <string>

namespace platform {

class RuntimeDirectory {
public:
    static constexpr const char* kOverrideVariable = "FLASHPRESS_RUNTIME_DIR";

    // The folder the rules above choose; nothing is created or checked.
    static std::string Locate();

    // Chooses the folder, creates it (and, for the override, missing parents) when needed and
    // checks it. Returns its path, or an empty text with `error` saying what failed and where.
    static std::string Prepare(std::string* error);
};

} // namespace platform
