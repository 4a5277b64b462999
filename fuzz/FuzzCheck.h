// What every target shares: a failed check ends the run where the fuzzer sees it, the files a
// target must write go to one private folder under TMPDIR that is gone when the run ends, and
// questions are answered by no one.
#pragma once

#include "Platform/Prompt.h"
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

// Questions the code asks get the cautious answer, printed nowhere and kept nowhere: a prompt
// that records them would grow with every input of a long run.
inline void SilentPrompts() {
    static platform::ConsolePrompt prompt(nullptr);
    static platform::ScopedPrompt scope(prompt);
}

} // namespace fuzzsupport
