// The resource extractors read lengths, counts and addresses from object files that users hand
// over: every resource they hand out must lie inside the bytes it was read from.
#include "FuzzCheck.h"
#include "App/Console/AudioResourceReader.h"
#include "App/Console/KVD8573ResourceReader.h"
#include "App/Console/QVBResourceReader.h"
#include "Common/ObjFile/C_CodeFile.h"
#include "Common/ObjFile/C_CodeFileHeader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

namespace {

using fuzzsupport::Check;

// Each resource inside `within`, every byte of it read (ASan sees an overrun).
void Inside(const std::vector<std::span<const BYTE>>& resources, std::span<const BYTE> within) {
    for (const std::span<const BYTE> resource : resources) {
        Check(resource.data() >= within.data() &&
              resource.data() + resource.size() <= within.data() + within.size());
        C_CodeFileHeader::Sum16(resource.data(), resource.size());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const BYTE> raw(data, size);
    std::vector<std::span<const BYTE>> resources;
    std::vector<std::string> lines;
    std::string text;

    // The readers over bytes, on the input itself (a flash size at, below and above it).
    if (AudioResourceReader::Read(raw, resources, text)) {
        Inside(resources, raw);
    }
    for (const uint64_t flash : {uint64_t{0}, uint64_t{size / 2}, uint64_t{size} * 2}) {
        if (QVBResourceReader::Read(raw, flash, resources, lines, text)) {
            Inside(resources, raw);
        }
    }

    // And on the code area of the input read as an object file.
    C_CodeFile file;
    if (file.LoadFromMemory(data, size) == C_CodeFile::kTypeNone || file.GetCode() == nullptr) {
        return 0;
    }
    const std::span<const BYTE> code(file.GetCode(), file.GetCodeLength());
    if (AudioResourceReader::Read(code, resources, text)) {
        Inside(resources, code);
    }
    if (QVBResourceReader::Read(code, 0, resources, lines, text)) {
        Inside(resources, code);
    }
    if (KVD8573ResourceReader::Read(file, resources, text)) {
        const BYTE* image = file.GetCode() - file.GetCodeOffset();
        Inside(resources, std::span<const BYTE>(image, file.GetFileSize()));
    }
    return 0;
}
