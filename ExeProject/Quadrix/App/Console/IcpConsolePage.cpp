#include "App/Console/IcpConsolePage.h"

#include "Icp/CDialogWriterForK210Tessaron.h"
#include "Settings/sGlobalSetting.h"

std::unique_ptr<CDialogWriterForK210Tessaron> MakeIcpConsolePage() {
    auto page = std::make_unique<CDialogWriterForK210Tessaron>(nullptr, 0);
    if (g_GlobalSetting.EnableInterrupt != 0) {
        page->StartPollers();
    }
    return page;
}
