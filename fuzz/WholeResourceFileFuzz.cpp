// Whole-resource update files come from users: the check must end in a result or a message for
// any bytes, never read outside them, and every segment it accepts must lie inside the data before
// the file checksum, match its own sum and fit the 32-bit address space.
#include "FuzzCheck.h"
#include "Writers/VoiceFiles/CWholeResourceFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using fuzzsupport::Check;

void CheckFile(const std::vector<BYTE>& bytes) {
    CWholeResourceFile file;
    std::string message;
    const bool ok = file.Parse(bytes, message);
    Check(ok == message.empty());
    Check(ok == !file.Segments().empty());
    for (const auto& segment : file.Segments()) {
        Check(segment.Length >= CWholeResourceFile::kSegmentIdLength);
        Check(segment.DataOffset + segment.Length + 2 <= bytes.size());
        Check(uint64_t(segment.IspAddress) + segment.Length <= 0x100000000ull);
        WORD sum = 0;
        for (const BYTE byte : file.Data(segment)) {
            sum = static_cast<WORD>(sum + byte);
        }
        Check(sum == segment.Checksum);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<BYTE> bytes(data, data + size);
    CheckFile(bytes);
    // The same bytes with a file checksum that holds, so that the header, table and segments are
    // reached too.
    if (size >= 2) {
        WORD sum = 0;
        for (size_t i = 0; i + 2 < size; ++i) {
            sum = static_cast<WORD>(sum + bytes[i]);
        }
        bytes[size - 2] = static_cast<BYTE>(sum >> 8);
        bytes[size - 1] = static_cast<BYTE>(sum);
        CheckFile(bytes);
    }
    return 0;
}
