// Finding a file among folders and alternative locations. "Exists" means a file or a folder of
// that name exists. "\" in a path is taken as "/".
#pragma once

#include "Common/Strings/C_CUString.h"

class I_CUStringList;

// A rooted path: found when it exists. Else each folder of the list in order joined directly
// with the path (folder + path, so the folders end with "/"); the first that exists. The path
// found goes into `found`.
bool FindInFolderList(C_CUString& found, const I_CUStringList* folders, const char* path);

// A path with a folder part: the path itself, found when it exists. A bare name with an
// extension: folder/name for each folder. A bare name without extension: folder/name + ending for
// each folder (outer loop) and each ending (inner loop). The first existing candidate goes into
// `found`. 1 or 0.
int FindFileInFolders(const char* path, const I_CUStringList* folders, const I_CUStringList* endings,
                      C_CUString& found);

// Candidate first + middle + last; while it does not exist, field 1, 2, ... of `alternatives`
// (split at "," and ";"; null for none) takes the place of `first`. 1 with `found` the first
// existing candidate; when the fields run out, 1 with `found` set back to first + middle + last;
// 0 (with that candidate in `found`) when there are no alternatives and it does not exist.
int FindAlternativePath(C_CUString& found, const char* first, const char* middle, const char* last,
                        const char* alternatives);
