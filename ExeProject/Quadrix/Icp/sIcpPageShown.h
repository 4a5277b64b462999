// What the ICP page's window shows, kept by the page on its window thread; the view draws it and
// forwards its events to the page.
#pragma once

#include "Platform/WinTypes.h"

#include <array>
#include <string>
#include <vector>

struct sIcpPageShown {
    struct sControl {
        bool Shown = true;
        bool Enabled = true;
        bool Checked = false;
        std::string Text;
    };
    enum Id {
        Download,
        Verify,
        Erase,
        StoreMiddleData,
        Start,
        SetLimit,
        LimitEdit,
        IncreaseNumber,
        IncreaseFromEdit,
        WriteAddressEdit,
        Upload,
        UploadRegion,
        UploadSizeEdit,
        UploadStartEdit,
        Test,
        ClearLog,
        CheckObj,
        ProgramOption,
        OpenDirectory,
        BoardInfo,
        BoardLock,
        kControlCount
    };
    std::array<sControl, kControlCount> Controls{};
    sControl& operator[](Id id) { return Controls[id]; }
    const sControl& operator[](Id id) const { return Controls[id]; }

    std::string ModeText;
    std::string DongleLabel = "USBDongle-Checking";
    std::string BoardLabel = "ChipBoard-Checking";
    std::string FirmwareText;
    DWORD DongleColor = 0xFF;
    DWORD BoardColor = 0xFF;
    // The result lamp: lit by a run (green while it runs and after a success, red after a
    // failure); before the first run it shows no result.
    static constexpr DWORD kNoResult = 0xFFFFFFFF;
    DWORD ResultColor = kNoResult;
    int ProgressPos = 0;
    // The upload region entries and the selected one (-1 none).
    std::vector<std::string> Regions;
    int RegionIndex = -1;
    bool UploadRegionList = false;
    // The program-option entries ("Program all data", "Program only boot loader").
    std::vector<std::string> ProgramOptions;
    int ProgramOptionIndex = 0;
};
