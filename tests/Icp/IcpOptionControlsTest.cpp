// The option flags of the settings handed to the ICP page: each control shown by its key, the
// path's own rules over them, "Increase Number" hidden and off, and the run options read again.
#include "IcpPageTestSupport.h"

using icptest::IcpPageTest;

namespace {

using Id = sIcpPageShown::Id;

// The table below fills this by position, so a change in the order of the fields changes the
// meaning of its rows.
struct Keys {
    BYTE Erase, Download, Verify, Store, TestMode, Upload, DetectBoardInfo, DetectBoardLock;
};

void Apply(const Keys& keys) {
    sGlobalSetting& s = g_GlobalSetting;
    s.Erase = keys.Erase;
    s.Download = keys.Download;
    s.Verify = keys.Verify;
    s.Store = keys.Store;
    s.TestMode = keys.TestMode;
    s.Upload = keys.Upload;
    s.DetectBoardInfo = keys.DetectBoardInfo;
    s.DetectBoardLock = keys.DetectBoardLock;
}

} // namespace

TEST_F(IcpPageTest, OptionControlsFollowTheirKeysAndThePath) {
    // The fixture's saved settings do not include TestMode, so the test keeps it itself; the
    // upload flags set next are put back by the fixture.
    const BYTE savedTestMode = g_GlobalSetting.TestMode;
    g_GlobalSetting.UploadFlash = g_GlobalSetting.UploadSPIFlash = 1;
    g_GlobalSetting.UploadConfig = g_GlobalSetting.UploadProtectionPage = 0;
    struct Case {
        const char* name;
        int path;
        Keys keys;
        bool erase; // shown and checked
        bool upload;
        bool limit;
    };
    // The limit follows the path alone: it shows on path 2 even with just the erase key on, and
    // stays hidden on path 1 with all the keys on.
    const std::vector<Case> cases = {
        {"every key on, box path", 1, {1, 1, 1, 1, 1, 1, 1, 1}, true, true, false},
        {"every key on, offline: no erase there", 2, {1, 1, 1, 1, 1, 1, 1, 1}, false, true, true},
        {"every key off, emulator path", 0, {0, 0, 0, 0, 0, 0, 0, 0}, false, false, false},
        {"only the erase key, offline", 2, {1, 0, 0, 0, 0, 0, 0, 0}, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Apply(c.keys);
        auto page = MakePage();
        page->SetICPMode(c.path);
        // Both boxes are ticked beforehand, so a box found unticked afterwards was cleared by the
        // page and did not merely start that way.
        page->SetControlChecked(Id::Erase, true);
        page->SetControlChecked(Id::IncreaseNumber, true);
        page->ShowOptionControls();
        const sIcpPageShown& shown = page->Shown();
        EXPECT_EQ(page->GetICPMode(), c.path);
        EXPECT_EQ(shown[Id::Erase].Shown, c.erase);
        // The tick follows the path and not the key. In the emulator row the key is off and the
        // control hidden, yet it stays ticked and OperationErase reads 1.
        EXPECT_EQ(shown[Id::Erase].Checked, c.path != 2);
        // The first row leaves 1 here and the second, offline, must bring it back to 0, so a stale
        // value would be noticed.
        EXPECT_EQ(g_GlobalSetting.OperationErase, c.path != 2 ? 1 : 0) << "the options are read again";
        EXPECT_EQ(shown[Id::Download].Shown, c.keys.Download == 1);
        EXPECT_EQ(shown[Id::Verify].Shown, c.keys.Verify == 1);
        EXPECT_EQ(shown[Id::StoreMiddleData].Shown, c.keys.Store == 1);
        EXPECT_EQ(shown[Id::Test].Shown, c.keys.TestMode == 1);
        EXPECT_EQ(shown[Id::BoardInfo].Shown, c.keys.DetectBoardInfo == 1);
        EXPECT_EQ(shown[Id::BoardLock].Shown, c.keys.DetectBoardLock == 1);
        for (const Id id : {Id::Upload, Id::UploadRegion}) {
            EXPECT_EQ(shown[id].Shown, c.upload) << id;
        }
        // Path 2 selects no region, so only the paths with a region list show the size and start.
        const bool sized = c.upload && c.path != 2;
        EXPECT_EQ(shown[Id::UploadSizeEdit].Shown, sized);
        EXPECT_EQ(shown[Id::UploadStartEdit].Shown, sized);
        EXPECT_EQ(shown[Id::SetLimit].Shown, c.limit);
        EXPECT_EQ(shown[Id::LimitEdit].Shown, c.limit);
        // "Increase Number" and its two edits stay hidden in all the rows, and the tick given
        // above must be gone.
        for (const Id id : {Id::IncreaseNumber, Id::IncreaseFromEdit, Id::WriteAddressEdit}) {
            EXPECT_FALSE(shown[id].Shown) << id;
        }
        EXPECT_FALSE(shown[Id::IncreaseNumber].Checked);
        EXPECT_FALSE(shown[Id::IncreaseFromEdit].Enabled);
    }
    g_GlobalSetting.TestMode = savedTestMode;
}
