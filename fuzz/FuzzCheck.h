// What every target shares: a failed check ends the run where the fuzzer sees it, and the files
// a target must write go to one private folder under TMPDIR that is gone when the run ends.
#pragma once

#include "Platform/UniqueTempFolder.h"

#include <cstdlib>
#include <optional>
#include <string>

namespace fuzzsupport {

inline void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// One folder a run: the first call names it.
inline const std::string& PrivateFolder(const char* prefix) {
    static const std::optional<platform::UniqueTempFolder> folder = platform::UniqueTempFolder::Create({}, prefix);
    Check(folder.has_value());
    return folder->Path();
}

} // namespace fuzzsupport
