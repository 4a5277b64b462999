// Whole-resource update files come from users: the check must end in a result or a message for
// any bytes, never read outside them, and every segment it accepts must lie inside the data before
// the file checksum, match its own sum and fit the 32-bit address space.
#include "Writers/VoiceFiles/CWholeResourceFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CWholeResourceFile file;
    std::string message;
    const bool ok = file.Parse(std::vector<BYTE>(data, data + size), message);
    Check(ok == message.empty());
    Check(ok == !file.Segments().empty());
    for (const auto& segment : file.Segments()) {
        Check(segment.Length >= CWholeResourceFile::kSegmentIdLength);
        Check(segment.DataOffset + segment.Length + 2 <= size);
        Check(uint64_t(segment.IspAddress) + segment.Length <= 0x100000000ull);
        WORD sum = 0;
        for (const BYTE byte : file.Data(segment)) {
            sum = static_cast<WORD>(sum + byte);
        }
        Check(sum == segment.Checksum);
    }
    return 0;
}
