// A "VER " file of arbitrary bytes: read or refused, never read past; a record it reads writes back
// to a file that reads the same texts (space padded) and values.
#include "FuzzCheck.h"
#include "Common/ObjFile/C_VersionBlock.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using fuzzsupport::Check;

const std::string& Folder() {
    return fuzzsupport::PrivateFolder("fuzz-version");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = Folder() + "/input.ver";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    C_VersionBlock block;
    const int result = block.Read(path.c_str());
    const bool tagged = size >= 4 && std::string(reinterpret_cast<const char*>(data), 4) == "VER ";
    Check(result == (!tagged ? C_VersionBlock::kNotVersionFile
                             : size < C_VersionBlock::kLength ? C_VersionBlock::kCannotOpen : C_VersionBlock::kOk));
    if (result != C_VersionBlock::kOk) {
        return 0;
    }
    Check(block.GetProduct().size() <= 24 && block.GetVersion().size() <= 8 && block.GetText().size() == 16);
    const std::string copy = Folder() + "/copy.ver";
    Check(block.Write(copy.c_str(), "VER ", block.GetProduct().c_str(), block.GetVersion().c_str(),
                      block.GetText().c_str(), block.GetValue(0), block.GetValue(1),
                      block.GetValue(2)) == C_VersionBlock::kOk);
    C_VersionBlock again;
    Check(again.Read(copy.c_str()) == C_VersionBlock::kOk);
    // A text cut short by a NUL comes back space padded to its width.
    const auto padded = [](const std::string& text, const std::string& original) {
        return text.compare(0, original.size(), original) == 0 &&
               text.find_first_not_of(' ', original.size()) == std::string::npos;
    };
    Check(padded(again.GetProduct(), block.GetProduct()) && padded(again.GetVersion(), block.GetVersion()));
    for (int i = 0; i < 3; ++i) {
        Check(again.GetValue(i) == block.GetValue(i));
    }
    return 0;
}
