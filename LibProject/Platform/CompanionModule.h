// A module of a deliverable's own beside it, loaded only where it is needed: the toolkit's views,
// which a console run must not pay for. Once loaded it stays for the life of the process, since
// what it brings in registers itself with the process (the toolkit's exit hooks, GLib's types)
// and cannot be torn down; so a host that unloads the deliverable leaves nothing dangling.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The file `fileName` in the folder of the deliverable this is linked into.
std::string CompanionPath(std::string_view fileName);

// The entry `entry` of the file `fileName` in the folder of the deliverable this is linked into
// (the program's folder, or the shared object's); null, with the file and the loader's reason in
// `error`, when the file is missing, does not load or lacks the entry.
void* LoadCompanionEntry(std::string_view fileName, const char* entry, std::string* error);

} // namespace platform
