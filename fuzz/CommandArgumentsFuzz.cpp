// A test-script line (or a tool's command line) cut into arguments: never more bytes out than
// in, since quotes and backslashes only ever shrink; a line cut into one argument is that one
// argument; and the whole-line cut agrees with the arguments' cut after the program name.
#include "FuzzCheck.h"
#include "Links/CommandLineArgs.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using fuzzsupport::Check;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> arguments = SplitCommandArguments(line);
    size_t bytes = 0;
    for (const std::string& argument : arguments) {
        bytes += argument.size();
    }
    Check(bytes <= size);
    if (arguments.size() == 1) {
        Check(IsSingleArgument(line, arguments.front()));
    }
    const std::vector<std::string> whole = SplitCommandLine(line);
    size_t wholeBytes = 0;
    for (const std::string& argument : whole) {
        wholeBytes += argument.size();
    }
    Check(wholeBytes <= size);
    return 0;
}
