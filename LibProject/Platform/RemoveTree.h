// Deleting a folder with everything in it, never following symbolic links.
//
// A link inside the tree is removed itself; what it points to is left alone, even when the link
// is swapped in while the removal runs (every step goes through O_NOFOLLOW and *at calls on the
// folder already opened). Used for our private temporary folders and for folders the program
// empties.
#pragma once

#include <string>

namespace platform {

// Removes `path` (a folder tree, a file or a link). True when it is gone afterwards (a missing
// path counts as removed); on failure the error names the first entry that could not be removed,
// and the rest is still removed where possible.
bool RemoveTree(const std::string& path, std::string* error = nullptr);

} // namespace platform
