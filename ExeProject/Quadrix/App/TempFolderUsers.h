// Who else uses the program's temporary folder: the window empties and removes its temporary
// folders when it closes, unless another instance of the same user works in the same folder.
// Instances of other users, or of this user with another temporary folder (another TMPDIR),
// have folders of their own and keep nothing here alive.
#pragma once

#include <string>
#include <string_view>

// True when a process other than this one, whose executable's file name is `programFileName`,
// runs as this user with `folder` as its temporary folder (the folder UserTempFolder gives it,
// without a trailing "/"). True as well when the processes cannot be read: then nothing is
// removed that another instance might be writing in.
bool OtherInstanceUsesTempFolder(std::string_view programFileName, const std::string& folder);
