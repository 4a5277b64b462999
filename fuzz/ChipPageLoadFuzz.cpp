// A project file of arbitrary bytes loaded into every chip page that reads one: whatever the
// "CHIP_CONFIG" keys hold, the option values stay inside their lists, the word is the one those
// values compose, and the data-flash address the writers read agrees with CONFIG1 and the limit.
#include "Common/FileIO/CZoIniFile.h"
#include "Dialogs/ChipPages/CDialogK210HProperty.h"
#include "Dialogs/ChipPages/CDialogK210Property.h"
#include "Dialogs/ChipPages/CDialogK242Property.h"
#include "Dialogs/ChipPages/CDialogK243Property.h"
#include "Dialogs/ChipPages/CDialogK247Property.h"
#include "Dialogs/ChipPages/CDialogK248B392Property.h"
#include "Dialogs/ChipPages/CDialogK248Property.h"
#include "Dialogs/ChipPages/CDialogQ07333Property.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

template <class Page, class Record>
void Load(Page& page, const Record& config, CZoIniFile& ini, bool composed) {
    page.LoadConfig(ini);
    for (const auto& item : page.Table().Items) {
        if (chippages::OptionOfValue(item.Bits, config.*item.Field, static_cast<int>(item.Options.size())) <
            0) {
            std::abort();
        }
    }
    if (composed && config.*page.Table().Word != page.ComposeWord(config)) {
        std::abort();
    }
    if constexpr (Page::kHasDataFlash) {
        const bool on = config.*page.Table().Items[0].Field == 0;
        if (on && (config.CONFIG1 > page.Limit() || config.DataFlashAddress != config.CONFIG1)) {
            std::abort();
        }
    }
    // What was loaded saves and loads back to the same record. The project is kept in memory:
    // a file would go through the safe writer's flush to disk at every input.
    CZoIniFile project = CZoIniFile::InMemory("");
    page.SaveConfig(project);
    const Record saved = config;
    page.LoadConfig(project);
    if (config.*page.Table().Word != saved.*page.Table().Word) {
        std::abort();
    }
}

struct sPages {
    sPages() {
        for (CChipPropertyPage* page :
             {static_cast<CChipPropertyPage*>(&q07333), static_cast<CChipPropertyPage*>(&k243),
              static_cast<CChipPropertyPage*>(&k247), static_cast<CChipPropertyPage*>(&k242),
              static_cast<CChipPropertyPage*>(&k248b392), static_cast<CChipPropertyPage*>(&k248),
              static_cast<CChipPropertyPage*>(&k210h), static_cast<CChipPropertyPage*>(&k210)}) {
            page->InitializeDialog();
        }
    }
    CDialogQ07333Property q07333;
    CDialogK243Property k243;
    CDialogK247Property k247;
    CDialogK242Property k242;
    CDialogK248B392Property k248b392;
    CDialogK248Property k248;
    CDialogK210HProperty k210h;
    CDialogK210Property k210;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static sPages pages;
    CZoIniFile ini = CZoIniFile::InMemory(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const bool ldrom : {false, true}) {
        pages.k242.SetDataFlashSizeRange(ldrom ? 0x800 : 0x10000, 0x400);
        Load(pages.k242, g_K242Config, ini, true);
    }
    Load(pages.q07333, g_Q07333Config, ini, false);
    Load(pages.k243, g_K243Config, ini, true);
    Load(pages.k247, g_K247Config, ini, true);
    Load(pages.k248b392, g_K248B392Config, ini, true);
    Load(pages.k248, g_K248Config, ini, true);
    Load(pages.k210h, g_K210HConfig, ini, true);
    Load(pages.k210, g_K210Config, ini, true);
    return 0;
}
