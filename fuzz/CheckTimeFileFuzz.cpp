// The version checker's time file of arbitrary bytes: the next check time is its first eight
// bytes, least significant first, whatever follows; a shorter file gives none.
#include "FuzzCheck.h"
#include "App/Update/CVersionChecker.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using fuzzsupport::Check;

const std::string& Folder() {
    return fuzzsupport::PrivateFolder("fuzz-timefile");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = Folder() + "/" + CVersionChecker::kTimeFileName;
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::string error;
    const std::optional<int64_t> next = CVersionChecker::ReadNextCheckTime(path, &error);
    Check(error.empty());
    Check(next.has_value() == (size >= 8));
    if (next) {
        uint64_t value = 0;
        for (size_t i = 0; i < 8; ++i) {
            value |= uint64_t{data[i]} << (8 * i);
        }
        Check(static_cast<uint64_t>(*next) == value);
    }
    return 0;
}
