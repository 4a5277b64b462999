// A second process for the gang box simulation tests: drives the M0 box of the simulation folder
// that FLASHPRESS_SIM names through its command class and prints what came of it.
//
//   write-spi1 FILE CAPACITY    writes SPI flash 1 from FILE: "ok TEXT" or "failed TEXT" (also
//                               when the box cannot be opened: the page's text for it)
//   ids COUNT                   reads the SPI-flash id COUNT times: "ok N" with the reads that worked
#include "Links/CQuadrixK2XXCmd.h"
#include "Platform/ChangeGate.h"
#include "Settings/sGlobalSetting.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: gang_sim_helper write-spi1 FILE CAPACITY | ids COUNT\n", stderr);
        return 2;
    }
    g_GlobalSetting.Download = 1;
    g_GlobalSetting.Verify = 1;
    g_GlobalSetting.Store = 0;
    sGangPage page;
    // The helper writes the box's flash as a page's sealed run does.
    platform::ChangeGate::Run run;
    run.Seal();
    CQuadrixK2XXCmd box;
    box.SetPage(&page);
    if (box.OpenDevice() != 1) {
        std::printf("failed %s\n", box.OpenFailText());
        return 1;
    }
    const std::string what = argv[1];
    if (what == "write-spi1" && argc == 4) {
        page.strSPIFlashFile = argv[2];
        page.bSPIFlash1Selected = true;
        page.dwSPIFlashCapacity = static_cast<DWORD>(std::strtoul(argv[3], nullptr, 0));
        std::string text;
        const bool ok = box.WriteSPIFlash1(text);
        std::printf("%s %s\n", ok ? "ok" : "failed", text.c_str());
        return ok ? 0 : 1;
    }
    if (what == "ids") {
        const long count = std::strtol(argv[2], nullptr, 0);
        long good = 0;
        for (long i = 0; i < count; ++i) {
            std::string text;
            good += box.GetSPIFlash1DeviceInfo(text) == 1 ? 1 : 0;
        }
        std::printf("ok %ld\n", good);
        return good == count ? 0 : 1;
    }
    std::puts("failed unknown request");
    return 2;
}
