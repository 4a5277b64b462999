// The chip database parser over arbitrary "ChipProperty.cfg" text, in every writer mode: it must
// neither crash nor grow without bound, and the package-form table must come out sorted with
// known packet types only.
#include "FuzzCheck.h"
#include "App/PacketTypeTable.h"
#include "App/ParseChipConfigInfo.h"
#include "Writers/ChipDatabase.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using fuzzsupport::Check;

// One file for the whole run, in a private folder under TMPDIR that goes with the process's
// static objects.
const std::string& InputPath() {
    static const std::string path = fuzzsupport::PrivateFolder("fuzz-chipconfig") + "/ChipProperty.cfg";
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::SilentPrompts();
    const std::string& path = InputPath();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    Check(file != nullptr);
    Check(std::fwrite(data, 1, size, file) == size);
    std::fclose(file);

    for (int32_t uiType = 0; uiType <= 3; ++uiType) {
        g_PackageFormList.clear();
        ParseChipConfigInfo(uiType).Parse(path);
        for (size_t i = 0; i < g_PackageFormList.size(); ++i) {
            const sPackageFormItem& row = g_PackageFormList[i];
            Check(row.PacketType >= 0 && row.PacketType < kPacketTypeUnknown);
            Check(row.PrefixedPacketName == "_" + row.PacketName);
            Check(i == 0 || g_PackageFormList[i - 1].PacketName.size() >= row.PacketName.size());
        }
        for (const sChipInfo& chip : g_ChipInfoList) {
            for (const sChipInfo& entry : chip.CompatibleChips) {
                for (const sChipInfo& nested : entry.CompatibleChips) {
                    Check(nested.CompatibleChips.empty());
                }
            }
        }
    }
    g_ChipInfoList.clear();
    return 0;
}
