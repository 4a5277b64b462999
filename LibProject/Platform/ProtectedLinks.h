// The kernel's protected-symlinks rule, applied to every file this program writes whatever the
// machine's setting: in a sticky folder that everyone may write (such as /tmp), another user can
// plant a link named like our output and make us write a file of theirs or of a third user.
// A link there is followed only when it belongs to us or to the folder's owner.
#pragma once

#include <string>

namespace platform {

// True when every symbolic link on the way to `path` (the last name included) may be followed.
// Otherwise false, and `reason` (optional) names the link, its owner and the folder. Names that
// do not exist yet end the walk: there is no link to follow there.
bool PassesLinkRule(const std::string& path, std::string* reason = nullptr);

} // namespace platform
