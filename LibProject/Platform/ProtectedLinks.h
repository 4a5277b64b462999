// The rules every file this program writes is held to, whatever the machine's fs.protected_*
// settings say. Another user who can write a folder on the way (a shared sticky folder such as
// /tmp, or a folder of their own left open to all) can plant a link named like our output and make
// us write a file of ours or of a third user, or plant a file of their own there and read what we
// write into it.
//
// - A symbolic link owned by a user other than the writer and root is never followed, wherever it
//   stands: the last name decides which file is written, a link on the way decides the folder.
// - In a sticky folder that everyone may write, an existing file (regular or FIFO) that belongs
//   neither to the writer nor to the folder's owner is never opened for writing (the kernel's
//   protected-regular rule).
// - Written in place (OpenOutput), an existing file must also be a regular file (no FIFO, device
//   or socket is opened for output; a folder fails the open itself), have one name only (a hard link would carry the
//   output to a name the writer never gave), and, when it is not the writer's own, stand below
//   folders that all belong to the writer or root: a folder of another user's anywhere above lets
//   that user put any file in its place.
#pragma once

#include <string>
#include <sys/types.h>

namespace platform {

// True when every symbolic link on the way to `path` (the last name included) may be followed.
// Otherwise false, and `reason` (optional) names the link and its owner. Names that do not exist
// yet end the walk: there is no link to follow there. A relative path is taken from the current
// folder.
bool PassesLinkRule(const std::string& path, std::string* reason = nullptr);

// PassesLinkRule, and the file the path leads to is none that another user planted (above);
// `reason` names the file, its owner and the folder.
bool PassesOutputRules(const std::string& path, std::string* reason = nullptr);

// The one open for every file this program writes: `path` under PassesOutputRules and the
// in-place rules above. `flags` are open's (O_WRONLY or O_RDWR with O_CREAT, O_EXCL, O_APPEND,
// O_TRUNC and the like). The open never blocks and O_TRUNC only cuts once what was opened is known
// to be a file that may be written; the descriptor blocks unless O_NONBLOCK was asked for. The last
// name is opened without following links unless it was a link the rules allow, and what was
// opened is checked again, so a link or file planted between the check and the open is refused as
// well. -1 when nothing usable was opened: `refusal` then names what the rules refused (errno
// EPERM) or the FIFO, device or socket that is no file to write (errno ENXIO: a mistake rather
// than another user's doing), or stays empty when the open itself failed (errno tells why).
int OpenOutput(const std::string& path, int flags, mode_t mode, std::string& refusal);

// "uid <n> (<name>)", or "uid <n>" for a uid with no name.
std::string UserText(uid_t uid);

} // namespace platform
