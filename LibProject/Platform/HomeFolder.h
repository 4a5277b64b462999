// The current user's home folder.
#pragma once

#include <string>

namespace platform {

// An absolute $HOME, else the user database's entry for the real uid; empty when neither is known.
std::string HomeFolder();

} // namespace platform
