// A simulation's state is the user's own: its folders are 0700 and its files 0600, so another
// user can neither read a box's flash nor open its control file to hold the box's lock.
#pragma once

#include <string>

namespace sim {

// Makes the folder (its parent must exist) with mode 0700, or brings an existing one of ours to
// 0700. A link or anything but a folder at that path is refused. Throws SimError naming the path.
void MakePrivateFolder(const std::string& path);

// Brings a file we just wrote (safely, so with 0666 less the umask when new) to mode 0600, without
// following a link. Throws SimError naming the path.
void KeepPrivate(const std::string& path);

} // namespace sim
