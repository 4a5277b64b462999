// The memory-map builder over an arbitrary SFR description and I/O mapping file (the input is
// "ChipSFR.cfg", a line "====", then "ICEIOMap.ini"): it builds or stops with its message, and
// the mapped list still saves to bytes the reader takes back unchanged.
#include "Common/FileIO/C_CUIniFile.h"
#include "IceMap/C_IceMapFileK210.h"
#include "IceMap/IceMappingFunctions.h"
#include "IceTable/C_IceFormatError.h"
#include "IceTable/C_IceTableList.h"
#include "Platform/Prompt.h"
#include "Platform/UniqueTempFolder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

// The program and data pages are the same whatever the input; building and saving their few
// thousand entries for every input kept the target to a few inputs a second. They are built for
// inputs whose first byte is 'M', so that names of the input may still meet them.
class InputMap final : public C_IceMapFileK210 {
public:
    InputMap(C_CUIniFile* sfr, bool withPages) : C_IceMapFileK210("K210A", sfr, "Body"), m_withPages(withPages) {}

    void BuildMemoryTables(C_IceTableList& list, const sPhyBlockSet& blocks) override {
        if (m_withPages) {
            C_IceMapFileK210::BuildMemoryTables(list, blocks);
        }
    }

private:
    bool m_withPages;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static platform::ScriptedPrompt prompt;
    static platform::ScopedPrompt scope(prompt);
    static auto folder = platform::UniqueTempFolder::Create();
    if (!folder) {
        std::abort();
    }
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find("\n====\n");
    const std::string_view sfrText = input.substr(0, split);
    const std::string_view mapText =
        split == std::string_view::npos ? std::string_view() : input.substr(split + 6);

    C_CUIniFile sfr;
    sfr.LoadFromMemory(sfrText);
    InputMap builder(&sfr, size > 0 && data[0] == 'M');
    try {
        builder.Build();
    } catch (const std::runtime_error&) {
        return 0;
    }
    {
        std::ofstream out(folder->Path() + "/ICEIOMap.ini", std::ios::binary | std::ios::trunc);
        out.write(mapText.data(), static_cast<std::streamsize>(mapText.size()));
    }
    C_IceTableList* list = builder.GetList();
    ApplyIoMapping(static_cast<C_ItemProperty*>(nullptr), list, folder->Path().c_str(), list->GetImageSize());
    const std::vector<uint8_t> saved = list->Save();
    try {
        if (C_IceTableList::Read(saved)->Save() != saved) {
            std::abort();
        }
    } catch (const C_IceFormatError&) {
        std::abort();
    }
    return 0;
}
