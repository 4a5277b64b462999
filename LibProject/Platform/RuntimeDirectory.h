// The per-user run-time folder: where the named locks keep their lock files.
//
// It is chosen on every call, from the environment:
//   $FLASHPRESS_RUNTIME_DIR  when set (absolute); tests point each case at a folder of its
//                            own, so parallel runs never share a lock or a shared-memory name;
//   $XDG_RUNTIME_DIR/flashpress  for a logged-in user (absolute XDG_RUNTIME_DIR only);
//   /tmp/flashpress-<uid>    otherwise.
// The folder is created 0700. An existing one must be a real folder (not a symbolic link)
// owned by us and not writable by group or others: anyone who could write there could take
// or fake our locks. The override is refused with an error naming it. The other two, when
// refused (another user made /tmp/flashpress-<uid> first, to block us), give way to
//   <home>/.cache/flashpress/run-<host>
// which only we can make and which every process of ours finds by the same rule (the host
// name keeps machines that share a home from sharing locks); `notice` then says why.
#pragma once

#include <string>

namespace platform {

class RuntimeDirectory {
public:
    static constexpr const char* kOverrideVariable = "FLASHPRESS_RUNTIME_DIR";

    // The folder the rules above choose first; nothing is created or checked.
    static std::string Locate();
    // The folder taken when the first choice (not the override) is refused; empty without a home.
    static std::string Fallback();

    // Chooses the folder, creates it (and, for the override, missing parents) when needed and
    // checks it. Returns its path, or an empty text with `error` saying what failed and where.
    // `notice` (may be null) gets why the first choice gave way to the fallback, else stays as is.
    static std::string Prepare(std::string* error, std::string* notice = nullptr);
};

} // namespace platform
