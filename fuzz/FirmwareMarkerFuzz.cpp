// A gang box's firmware file: the version is found only in front of a marker that lies in the
// file, its four bytes always inside the file, and a file without the marker gives none.
#include "FuzzCheck.h"
#include "Writers/CWriterPageFrame.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using fuzzsupport::Check;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzzsupport::PrivateFolder("fuzz-firmware") + "/firmware.bin";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    DWORD version = 0;
    const bool found = CWriterPageFrame::ReadFirmwareFileVersion(path, version);
    const uint8_t* end = data + size;
    const uint8_t* marker = size < 4 ? end
                                     : std::search(data + 4, end, std::begin(CWriterPageFrame::kFirmwareMarker),
                                                   std::end(CWriterPageFrame::kFirmwareMarker));
    Check(found == (marker != end));
    if (found) {
        Check(version == (DWORD(marker[-4]) << 24 | DWORD(marker[-3]) << 16 | DWORD(marker[-2]) << 8 | marker[-1]));
    }
    return 0;
}
