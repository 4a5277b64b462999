// Partial-update files come from users: the check must end in a result or a message for any
// bytes, never read outside them, and a data chunk it accepts must lie inside the file and match
// its checksum.
#include "FuzzCheck.h"
#include "Writers/VoiceFiles/CPartialUpdateFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

namespace {

using fuzzsupport::Check;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CPartialUpdateFile::sResource resource;
    std::string message;
    const bool ok = CPartialUpdateFile::Parse(std::span<const BYTE>(data, size), resource, message);
    Check(ok == message.empty());
    if (ok) {
        Check(!resource.Data.empty() && resource.Data.size() + 2 <= size);
        WORD sum = 0;
        for (const BYTE byte : resource.Data) {
            sum = static_cast<WORD>(sum + byte);
        }
        Check(sum == resource.Checksum);
    } else {
        Check(resource.Data.empty());
    }
    return 0;
}
