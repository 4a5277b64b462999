// Packages come from users: loading must fail cleanly on damage, never read outside the bytes,
// and a package that loads must save and load again unchanged.
#include "FuzzCheck.h"
#include "Common/ObjFile/C_CodeFile.h"
#include "Common/ObjFile/C_CodeFileHeader.h"
#include "Common/ObjFile/C_MCPFile.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using fuzzsupport::Check;

// No clock or user lookups per input.
class C_FixedStamp final : public I_StampSource {
public:
    // A constant time and user name keep the stamps equal between runs, so two serialized packages
    // can be compared byte for byte.
    std::chrono::system_clock::time_point Now() const override { return {}; }
    std::string UserName() const override { return "fuzz"; }
};

// Walks every entry of a loaded package through its getters. The Sum16 results are dropped: the
// calls are there to read each byte of the returned range, so that a wrong pointer or length shows
// up as a bad access.
void Exercise(C_MCPFile& package) {
    for (int i = 0; i < package.GetEntryCount(); ++i) {
        const BYTE* bytes = nullptr;
        DWORD length = 0;
        Check(package.GetEntryData(i, &bytes, &length) == 1);
        C_CodeFileHeader::Sum16(bytes, length);
        Check(package.GetEntryChunk(i, &bytes, &length) == 1);
        C_CodeFileHeader::Sum16(bytes, length);
        // Every entry of a package that loaded must offer both a code reader and a header, not
        // just raw bytes.
        const C_CodeFile* reader = package.GetEntryCodeFile(i);
        Check(reader != nullptr && package.GetEntryHeader(i) != nullptr);
        bytes = package.GetEntryCode(i, &length);
        C_CodeFileHeader::Sum16(bytes, length);
        bytes = package.GetEntryInfoBlock(i, &length);
        C_CodeFileHeader::Sum16(bytes, length);
        package.GetEntryCodeSum(i);
        package.GetEntryFileSum(i);
        const sAddressRange* ranges = nullptr;
        int count = 0;
        if (package.GetEntryRanges(i, &ranges, &count) == 1) {
            // Testing count first makes count - 1 a valid index; the sum then reads both fields of
            // the last range, the one that a count too large would push past the array.
            Check(count > 0 && ranges[count - 1].start + ranges[count - 1].end >= 0);
        }
        Check(package.GetEntryName(i) != nullptr);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const C_FixedStamp stamp;
    C_MCPFile package(stamp);
    if (!package.LoadFromMemory(data, size)) {
        // A failed load must leave the package empty, with no entries kept from the part read
        // before the damage.
        Check(package.GetEntryCount() == 0);
        return 0;
    }
    Exercise(package);

    std::string saved;
    // The saved form is not compared with the input, only with what it gives when loaded and
    // serialized again.
    Check(package.Serialize(saved));
    C_MCPFile again(stamp);
    Check(again.LoadFromMemory(saved.data(), saved.size()));
    Check(again.GetEntryCount() == package.GetEntryCount());
    std::string resaved;
    Check(again.Serialize(resaved) && resaved == saved);

    // The same bytes then go through the general object-file reader, which must recognise them as
    // a package and find both checksums right, so Serialize has to write sums that this second
    // reader accepts.
    C_CodeFile file;
    Check(file.LoadFromMemory(saved.data(), saved.size()) == C_CodeFile::kTypePackage);
    Check(file.VerifyChecksum(nullptr) == 1 && file.VerifyCodeChecksum(nullptr) == 1);
    return 0;
}
