// The program's own folder under the user's temporary folder: <TMPDIR or /tmp>/flashpress-<uid>,
// mode 0700. The StoreData and QuadrixImport folders (and the program-log fallback) live in it,
// so one user never reads, plants or empties another user's files through a name every user of
// /tmp shares.
#pragma once

#include <string>

// Creates the folder when missing and checks an existing one: a real folder (no symbolic link)
// owned by us, closed to group and others (its mode is narrowed to 0700 when it is wider). When
// it cannot be used, a private folder "flashpress-<uid>-XXXXXX" beside it is taken instead: the
// one an earlier run made when it is still ours and closed to others, else a fresh one, kept. Returns the folder without a trailing "/"; `error` (may be null) says why the usual
// folder was not taken. When even the fresh folder cannot be made, the usual path is returned.
std::string UserTempFolder(std::string* error);
