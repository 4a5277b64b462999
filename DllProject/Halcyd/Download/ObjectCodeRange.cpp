/*
 * Tests an object's header against the file's real size and returns the first fault as text, or an
 * empty string. The order of the tests matters: the trailer is subtracted only once the code
 * length is known to cover it, and the asked length is compared only with code known to lie inside
 * the file.
 */
#include "Download/ObjectCodeRange.h"

#include "Common/Strings/StringFormat.h"
#include "Download/DownloadConstants.h"

namespace download {

std::string CodeRangeFault(const std::string& path, const C_CodeFileHeader& header, uint64_t fileSize,
                           DWORD asked) {
    if (fileSize < C_CodeFileHeader::kHeaderLength) {
        return FormatString("The obj file is too short (0x%llX bytes) to hold its header: %s",
                            static_cast<unsigned long long>(fileSize), path.c_str());
    }
    if (header.codeLength < kTrailerAndSums) {
        return FormatString("The obj file gives a code length (0x%lX) shorter than its trailer: %s",
                            static_cast<unsigned long>(header.codeLength), path.c_str());
    }
    const uint64_t offset = header.headerLength;
    const uint64_t length = uint64_t{header.codeLength} - kTrailerAndSums;
    // Summed in 64 bits, so large header values cannot wrap and pass. Code may end exactly at the
    // file's end: 0x1000 bytes at 0x200 need a file of 0x1200.
    if (offset + length > fileSize) {
        return FormatString(
            "The obj file gives 0x%llX code bytes at 0x%llX, but the file holds 0x%llX bytes: %s",
            static_cast<unsigned long long>(length), static_cast<unsigned long long>(offset),
            static_cast<unsigned long long>(fileSize), path.c_str());
    }
    // More than the code would send the trailer and sums as data.
    if (asked > length) {
        return FormatString("0x%lX bytes are asked of the obj file, but it holds 0x%llX code bytes: %s",
                            static_cast<unsigned long>(asked), static_cast<unsigned long long>(length),
                            path.c_str());
    }
    return {};
}

} // namespace download
