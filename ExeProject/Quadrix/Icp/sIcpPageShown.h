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
    // The status line, and the device check's own line below it. The result of the last run
    // (its text and colour) stays in the status line until the operator starts another run or
    // changes the file or chip; the device checks show their state in the device line meanwhile.
    std::string StatusLine;
    DWORD StatusColor = 0;
    std::string DeviceLine;
    DWORD DeviceLineColor = 0;
    // The upload region entries and the selected one (-1 none).
    std::vector<std::string> Regions;
    int RegionIndex = -1;
    bool UploadRegionList = false;
    // The program-option entries ("Program all data", "Program only boot loader").
    std::vector<std::string> ProgramOptions;
    int ProgramOptionIndex = 0;
};
