// The memory-map builder over an arbitrary SFR description and I/O mapping file (the input is
// "ChipSFR.cfg", a line "====", then "ICEIOMap.ini"): it builds or stops with its message, and
// the mapped list still saves to bytes the reader takes back unchanged.
#include "FuzzCheck.h"

#include "Common/FileIO/C_CUIniFile.h"
#include "IceMap/C_IceMapFileK210.h"
#include "IceMap/IceMappingFunctions.h"
#include "IceTable/C_IceFormatError.h"
#include "IceTable/C_IceTableList.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

// The program and data pages hold some thousands of entries that are the same whatever the input:
// their names are none the mapping asks for, and a fresh build of them saves and reads back whole
// in the builder's own test. Built and saved for every input, they kept the target to a few
// inputs a second, so this builder leaves them out.
class InputMap final : public C_IceMapFileK210 {
public:
    explicit InputMap(C_CUIniFile* sfr) : C_IceMapFileK210("K210A", sfr, "Body") {}

    void BuildMemoryTables(C_IceTableList&, const sPhyBlockSet&) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::SilentPrompts();
    static const std::string mapPath = fuzzsupport::PrivateFolder("fuzz-icemap") + "/ICEIOMap.ini";
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find("\n====\n");
    const std::string_view sfrText = input.substr(0, split);
    const std::string_view mapText =
        split == std::string_view::npos ? std::string_view() : input.substr(split + 6);

    C_CUIniFile sfr;
    sfr.LoadFromMemory(sfrText);
    InputMap builder(&sfr);
    try {
        builder.Build();
    } catch (const std::runtime_error&) {
        return 0;
    }
    {
        std::ofstream out(mapPath, std::ios::binary | std::ios::trunc);
        out.write(mapText.data(), static_cast<std::streamsize>(mapText.size()));
    }
    C_IceTableList* list = builder.GetList();
    ApplyIoMapping(static_cast<C_ItemProperty*>(nullptr), list, fuzzsupport::PrivateFolder("fuzz-icemap").c_str(),
                   list->GetImageSize());
    // Kept from input to input: fresh megabyte buffers cost more than the rest of the round trip.
    static std::vector<uint8_t> saved;
    static std::vector<uint8_t> again;
    list->SaveTo(saved);
    try {
        C_IceTableList::Read(saved)->SaveTo(again);
    } catch (const C_IceFormatError&) {
        fuzzsupport::Check(false);
    }
    fuzzsupport::Check(again == saved);
    return 0;
}
