// Runs a program of the test display's tool set (xdotool, xwd) found on PATH and brings back what
// it wrote to its standard output.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// The program's standard output; nothing when it cannot be started or does not exit with 0.
std::optional<std::string> ProgramOutput(const std::vector<std::string>& argv);

} // namespace testsupport
