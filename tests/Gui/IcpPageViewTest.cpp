// The ICP page's window on its own: the connection record of code 3 drawn in its colours, code 4
// turning the controls off and on (with the main dialog told), code 7, the controls of each path,
// the upload region rule, and both bottom layouts.
#include "Icp/CDialogWriterForK210TessaronView.h"

#include "App/QuadrixPageTable.h"
#include "GuiFixture.h"
#include "Icp/IcpPageTestSupport.h"
#include "Settings/QuadrixConstants.h"
#include "Writers/WriterPageTestSupport.h"

#include "Platform/MessageTarget.h"
#include "Platform/NamedMutex.h"

#include <wx/choice.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace {

using Id = sIcpPageShown::Id;

class IcpPageView : public GuiTest {
protected:
    IcpPageView() {
        sGlobalSetting& s = g_GlobalSetting;
        m_saved = {s.Upload,         s.UploadFlash,          s.UploadSPIFlash,
                   s.UploadConfig,   s.UploadProtectionPage, s.DetectBoardInfo,
                   s.DetectBoardLock};
        m_savedStyle = s.UIStyle;
        s.Upload = s.UploadFlash = s.UploadSPIFlash = s.UploadConfig = s.UploadProtectionPage = 1;
        s.DetectBoardInfo = s.DetectBoardLock = 1;
        s.UIStyle = 0;
        s.Mode = 0; // no worker: the test plays it
    }
    ~IcpPageView() override {
        sGlobalSetting& s = g_GlobalSetting;
        std::tie(s.Upload, s.UploadFlash, s.UploadSPIFlash, s.UploadConfig, s.UploadProtectionPage,
                 s.DetectBoardInfo, s.DetectBoardLock) = m_saved;
        s.UIStyle = m_savedStyle;
    }

    CDialogWriterForK210TessaronView* MakeView() {
        m_page = std::make_unique<CDialogWriterForK210Tessaron>(nullptr, 1);
        m_page->SetMainWnd(&mainWnd);
        auto* view = new CDialogWriterForK210TessaronView(Frame(), *m_page); // the frame owns it
        m_page->InitializeDialog();
        view->ShowPage();
        return view;
    }
    wxColour Colour(wxWindow* view, int id) { return view->FindWindow(id)->GetForegroundColour(); }
    void PostFromWorker(WPARAM code, LPARAM lParam, const std::string& payload = "") {
        std::thread([&] {
            platform::PostMessageWithPayload(m_page->Frame().Window(), sGangPage::kPageMessage, code, lParam,
                                             payload);
        }).join();
    }
    // A Send from the worker, answered while this thread keeps the window going.
    void SendFromWorker(WPARAM code, LPARAM lParam) {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            m_page->Frame().SendCode(code, lParam);
            done = true;
        });
        EXPECT_TRUE(FlushUntil([&] { return done.load(); }));
        worker.join();
    }
    // Work of the page's worker on a thread of its own, while this thread keeps the window going.
    void OnWorker(const std::function<void()>& work) {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            work();
            done = true;
        });
        EXPECT_TRUE(FlushUntil([&] { return done.load(); }));
        worker.join();
        Flush();
    }
    static void Select(wxChoice* choice, int index) {
        choice->SetSelection(index);
        wxCommandEvent event(wxEVT_CHOICE, choice->GetId());
        event.SetInt(index);
        Deliver(choice, event);
    }

    writertest::PageEnvironment environment;
    platform::MessageRecorder mainWnd;
    std::unique_ptr<CDialogWriterForK210Tessaron> m_page;

private:
    std::tuple<BYTE, BYTE, BYTE, BYTE, BYTE, BYTE, BYTE> m_saved;
    int32_t m_savedStyle = 0;
};

} // namespace

TEST_F(IcpPageView, DeviceRecordIsDrawnInItsColours) {
    auto* view = MakeView();
    using V = CDialogWriterForK210TessaronView;
    EXPECT_EQ(Label(view, V::kIdDongle), "USBDongle-Checking");
    EXPECT_EQ(Label(view, V::kIdBoard), "ChipBoard-Checking");

    sIcpConnection record;
    record.FindDongle = true;
    record.FindBoard = true;
    record.ICPMode = 1;
    record.FirmwareVersion = "01.02.03.04";
    record.BoardName = "K210L";
    record.CIDText = "0x2101";
    record.PDIDText = "0x00AB2101";
    record.LockStatus = "Unlock";
    record.BoardFlashSize = 0x20000;
    PostFromWorker(CWriterPageFrame::kCodeDeviceInfo, 0, record.Serialize());
    ASSERT_TRUE(FlushUntil([&] { return Label(view, V::kIdDongle) == "USB Dongle-Connect"; }));
    EXPECT_EQ(Label(view, V::kIdBoard), "Chip Board-Connect");
    EXPECT_EQ(Colour(view, V::kIdDongle), wxColour(0x00, 0xFF, 0x40));
    EXPECT_EQ(Label(view, V::kIdFirmware), "Firmware Version: 01.02.03.04");
    EXPECT_EQ(Label(view, V::kIdBase + Id::BoardInfo),
              "Part Number:K210L\nCID:0x2101\nPDID:0x00AB2101,Size:128K");
    EXPECT_EQ(Label(view, V::kIdBase + Id::BoardLock), "Lock Status: Unlock");
    EXPECT_EQ(static_cast<wxTextCtrl*>(view->FindWindow(V::kIdBase + Id::UploadSizeEdit))->GetValue(),
              "20000");

    record.FindBoard = false;
    PostFromWorker(CWriterPageFrame::kCodeDeviceInfo, 0, record.Serialize());
    ASSERT_TRUE(FlushUntil([&] { return Label(view, V::kIdBoard) == "Chip Board-Disconnect"; }));
    EXPECT_EQ(Colour(view, V::kIdBoard), wxColour(0xFF, 0x00, 0x00));
    EXPECT_EQ(Label(view, V::kIdBase + Id::BoardInfo), "");

    // A path the page does not know shows nothing connected, whatever the flags.
    record.FindBoard = true;
    record.ICPMode = 7;
    PostFromWorker(CWriterPageFrame::kCodeDeviceInfo, 0, record.Serialize());
    ASSERT_TRUE(FlushUntil([&] { return Label(view, V::kIdDongle) == "USB Dongle-Disconnect"; }));
}

TEST_F(IcpPageView, Code4TurnsTheControlsOffAndBackWithTheirRules) {
    auto* view = MakeView();
    using V = CDialogWriterForK210TessaronView;
    m_page->SetICPMode(2);
    view->ShowPage();
    Tick(static_cast<wxCheckBox*>(view->FindWindow(V::kIdBase + Id::SetLimit)), true);
    EXPECT_TRUE(view->FindWindow(V::kIdBase + Id::LimitEdit)->IsEnabled());
    EXPECT_FALSE(view->FindWindow(V::kIdBase + Id::IncreaseFromEdit)->IsEnabled());

    SendFromWorker(CWriterPageFrame::kCodeControls, 0);
    for (const Id id : {Id::Start, Id::Upload, Id::Download, Id::LimitEdit, Id::UploadRegion}) {
        EXPECT_FALSE(view->FindWindow(V::kIdBase + id)->IsEnabled()) << id;
    }
    SendFromWorker(CWriterPageFrame::kCodeControls, 1);
    EXPECT_TRUE(view->FindWindow(V::kIdBase + Id::Start)->IsEnabled());
    EXPECT_TRUE(view->FindWindow(V::kIdBase + Id::LimitEdit)->IsEnabled());
    EXPECT_FALSE(view->FindWindow(V::kIdBase + Id::IncreaseFromEdit)->IsEnabled());
    const auto told = mainWnd.MessagesWithId(WM_USER + 3);
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].wParam, 0u);
    EXPECT_EQ(told[1].wParam, 1u);

    EXPECT_FALSE(view->FindWindow(V::kIdBase + Id::ProgramOption)->IsShown());
    PostFromWorker(CWriterPageFrame::kCodeOptionRow, 1);
    ASSERT_TRUE(FlushUntil([&] { return view->FindWindow(V::kIdBase + Id::ProgramOption)->IsShown(); }));
    PostFromWorker(CWriterPageFrame::kCodeOptionRow, 0);
    ASSERT_TRUE(FlushUntil([&] { return !view->FindWindow(V::kIdBase + Id::ProgramOption)->IsShown(); }));
}

TEST_F(IcpPageView, EachPathShowsItsControlsAndRegions) {
    auto* view = MakeView();
    using V = CDialogWriterForK210TessaronView;
    struct Case {
        int path;
        const char* mode;
        bool erase;
        bool limit;
        std::vector<std::string> regions;
    };
    const std::vector<Case> cases = {
        {0, "ICP Interface (ICECLK,ICEDATA)", true, false, {"Flash", "SPIFlash", "Protection Page"}},
        {1, "ICP Interface (BP00,BP01)", true, false, {"Flash", "SPIFlash", "Config", "Protection Page"}},
        {2, "Offline Mode", false, true, {"2st-SPIFlash", "1nd-SPIFlash"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        m_page->SetICPMode(c.path);
        view->ShowPage();
        EXPECT_EQ(Label(view, V::kIdMode), c.mode);
        EXPECT_EQ(view->FindWindow(V::kIdBase + Id::Erase)->IsShown(), c.erase);
        EXPECT_EQ(view->FindWindow(V::kIdBase + Id::SetLimit)->IsShown(), c.limit);
        auto* regions = static_cast<wxChoice*>(view->FindWindow(V::kIdBase + Id::UploadRegion));
        ASSERT_EQ(regions->GetCount(), c.regions.size());
        for (size_t i = 0; i < c.regions.size(); ++i) {
            EXPECT_EQ(regions->GetString(static_cast<unsigned>(i)).ToStdString(), c.regions[i]);
        }
    }
    // The region rule on path 1: "Config" and "Protection Page" take no size or start.
    m_page->SetICPMode(1);
    view->ShowPage();
    auto* regions = static_cast<wxChoice*>(view->FindWindow(V::kIdBase + Id::UploadRegion));
    EXPECT_EQ(regions->GetSelection(), 1);
    EXPECT_TRUE(view->FindWindow(V::kIdBase + Id::UploadSizeEdit)->IsShown());
    Select(regions, 2);
    EXPECT_FALSE(view->FindWindow(V::kIdBase + Id::UploadSizeEdit)->IsShown());
    EXPECT_FALSE(view->FindWindow(V::kIdBase + Id::UploadStartEdit)->IsShown());
    Select(regions, 0);
    EXPECT_TRUE(view->FindWindow(V::kIdBase + Id::UploadStartEdit)->IsShown());

    // Without "Upload" in the settings the combo stays empty and the size and start are hidden.
    g_GlobalSetting.Upload = 0;
    m_page->SetICPMode(1);
    view->ShowPage();
    EXPECT_EQ(regions->GetCount(), 0u);
    EXPECT_FALSE(view->FindWindow(V::kIdBase + Id::UploadSizeEdit)->IsShown());
}

TEST_F(IcpPageView, BottomRowsFollowTheUIStyle) {
    for (const int style : {0, 1, 3}) {
        SCOPED_TRACE(style);
        g_GlobalSetting.UIStyle = style;
        auto* view = MakeView();
        EXPECT_EQ(view->IsTwoColumnLayout(), style == 1);
        view->Destroy();
        Flush();
    }
}

// Information lines are not failures: the status line takes the colour of each text's kind, and the
// lamp shows a result only once a run has one.
TEST_F(IcpPageView, TheStatusColourFollowsTheTextAndTheLampWaitsForARun) {
    auto* view = MakeView();
    using V = CDialogWriterForK210TessaronView;
    const wxColour green(0x00, 0xFF, 0x40);
    const wxColour red(0xFF, 0x00, 0x00);
    wxWindow* lamp = view->FindWindow(V::kIdResultLamp);
    ASSERT_NE(lamp, nullptr);
    Flush();
    EXPECT_NE(lamp->GetBackgroundColour(), red);
    EXPECT_NE(lamp->GetBackgroundColour(), green);

    struct Case {
        const char* text;
        int type;
        wxColour colour;
    };
    const wxColour plain(0x00, 0x00, 0x00);
    for (const Case& test : {Case{"Board CID:0x2101, PID:0x00AB210F", 1, plain},
                             Case{"Open Device Fail!!!", 0, red}, Case{"Chip Board-Connect", 1, plain}}) {
        m_page->ReportStatus(test.text, test.type);
        ASSERT_TRUE(FlushUntil([&] { return Label(view, V::kIdStatus) == test.text; })) << test.text;
        EXPECT_EQ(Colour(view, V::kIdStatus), test.colour) << test.text;
        EXPECT_NE(lamp->GetBackgroundColour(), red) << "no run yet";
    }

    for (const int result : {0, 1}) {
        // The run tells the window as a worker does, while this thread keeps the window going.
        std::atomic<bool> done{false};
        std::thread worker([&] {
            m_page->Frame().RunDevice([&] { return result; });
            done = true;
        });
        EXPECT_TRUE(FlushUntil([&] { return done.load(); }));
        worker.join();
        const wxColour expected = result == 1 ? green : red;
        EXPECT_TRUE(FlushUntil([&] { return lamp->GetBackgroundColour() == expected; })) << result;
    }
}

// A run's result (its text and colour) stays in the status line whatever the device checks after it
// report; they show in a line of their own. The next run, or another file, ends it.
TEST_F(IcpPageView, TheLastRunsResultStaysWhileTheDeviceCheckShowsItsOwnLine) {
    auto* view = MakeView();
    using V = CDialogWriterForK210TessaronView;
    const wxColour red(0xFF, 0x00, 0x00);
    const wxColour green(0x00, 0xFF, 0x40);
    const auto run = [&](int result, const std::string& text) {
        OnWorker([&] {
            m_page->Frame().RunDevice([&] {
                m_page->ReportStatus(text, result);
                return result;
            });
        });
    };
    const auto check = [&](const std::string& state, int type) { OnWorker([&] { m_page->ReportStatus(state, type); }); };

    run(0, "Erase Fail!!!");
    EXPECT_EQ(Label(view, V::kIdDeviceLine), "");
    check("Open Device Fail!!!", 0);
    check("Board CID:0x2101, PID:0x00AB210F", 1);
    EXPECT_EQ(Label(view, V::kIdStatus), "Erase Fail!!!");
    EXPECT_EQ(Colour(view, V::kIdStatus), red);
    EXPECT_EQ(Label(view, V::kIdDeviceLine), "Board CID:0x2101, PID:0x00AB210F");

    // The next run takes the status line; its result stays in turn.
    run(1, "All Process Success...0.512 sec");
    EXPECT_EQ(Label(view, V::kIdDeviceLine), "");
    check("Board CID:0x2101, PID:0x00AB210F", 1);
    EXPECT_EQ(Label(view, V::kIdStatus), "All Process Success...0.512 sec");
    EXPECT_EQ(Colour(view, V::kIdStatus), green);

    // Another file: the result no longer speaks of what is chosen, and the check has the line.
    g_GlobalSetting.FlashFile = environment.dir.Write("other.obj", "x");
    check("Board CID:0x2102, PID:0x00AB2102", 1);
    EXPECT_EQ(Label(view, V::kIdStatus), "Board CID:0x2102, PID:0x00AB2102");
    EXPECT_EQ(Label(view, V::kIdDeviceLine), "");
}

// A result held from a run on one path says nothing on another: the offline tab after a failed
// online verify shows neither the failure nor its red lamp.
TEST_F(IcpPageView, AHeldResultGivesWayWhenThePathChanges) {
    auto* view = MakeView();
    using V = CDialogWriterForK210TessaronView;
    m_page->SetICPMode(1);
    OnWorker([&] {
        m_page->Frame().RunDevice([&] {
            m_page->ReportStatus("Flash verifying fail", 0);
            return 0;
        });
    });
    wxWindow* lamp = view->FindWindow(V::kIdResultLamp);
    ASSERT_EQ(Label(view, V::kIdStatus), "Flash verifying fail");
    ASSERT_EQ(lamp->GetBackgroundColour(), wxColour(0xFF, 0x00, 0x00));

    m_page->SetICPMode(1);
    Flush();
    EXPECT_EQ(Label(view, V::kIdStatus), "Flash verifying fail") << "the same path keeps it";

    m_page->SetICPMode(2);
    Flush();
    EXPECT_NE(Label(view, V::kIdStatus), "Flash verifying fail");
    EXPECT_NE(lamp->GetBackgroundColour(), wxColour(0xFF, 0x00, 0x00));
    OnWorker([&] { m_page->ReportStatus("Offline box found", 1); });
    EXPECT_EQ(Label(view, V::kIdStatus), "Offline box found");
    EXPECT_EQ(Label(view, V::kIdDeviceLine), "");
}

// The page's own worker on a simulated box: a run the box's unplug fails still shows its failure
// seconds later, while the checks after it find the box again.
TEST_F(IcpPageView, ARunFailedByAnUnplugStillShowsItsFailureLater) {
    using V = CDialogWriterForK210TessaronView;
    sGlobalSetting& s = g_GlobalSetting;
    const int32_t savedInterval = s.CheckDeviceInterval;
    s.CheckDeviceInterval = 200;
    s.Mode = 1;
    s.Download = 0;
    s.Verify = 0;
    s.Erase = 1;
    sChipInfo chip = icptest::Item("K210L", icptest::kK210LId, icptest::kK210LPdid);
    chip.ApRomSize = 0x10000;
    g_ChipInfoList = {chip};
    s.CurrentChip = chip;
    environment.dir.Write("sim/halcyd.ini", "[Driver]\n");
    environment.Simulate(icptest::IcpBox("disk", "Cid=0x2101\nPdid=0x00AB2101\nFault1=E9 unplug 1\n"));
    environment.InstallLibrary(FLASHPRESS_HALCYD_STANDIN, "Halcyd.so");
    auto* view = MakeView();
    ASSERT_TRUE(FlushUntil([&] { return Label(view, V::kIdBoard) == "Chip Board-Connect"; }));

    Click(Control<CButtonSTView>(view, V::kIdBase + Id::Start));
    wxWindow* lamp = view->FindWindow(V::kIdResultLamp);
    ASSERT_TRUE(FlushUntil([&] { return lamp->GetBackgroundColour() == wxColour(0xFF, 0x00, 0x00); }));
    const std::string failure = Label(view, V::kIdStatus);
    EXPECT_FALSE(failure.empty());
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    FlushUntil([&] { return std::chrono::steady_clock::now() > end; });
    EXPECT_EQ(Label(view, V::kIdStatus), failure);
    EXPECT_EQ(Colour(view, V::kIdStatus), wxColour(0xFF, 0x00, 0x00));
    EXPECT_EQ(Label(view, V::kIdDeviceLine), "Board CID:0x2101, PID:0x00AB2101") << "the box found again";
    EXPECT_EQ(Label(view, V::kIdBoard), "Chip Board-Connect");
    m_page->StopAll();
    s.CheckDeviceInterval = savedInterval;
}

// The tab's path check runs on the window's thread and never waits for the page's lock: while the
// page's worker holds it (as it does while the window answers its firmware question), the window
// goes on at once, and the status does not take the page's own worker for another process.
TEST_F(IcpPageView, TheTabsPathCheckDoesNotWaitForTheWorkersLock) {
    auto* view = MakeView();
    using V = CDialogWriterForK210TessaronView;
    const std::vector<sWriterPageRow> table = QuadrixPageTable();
    const auto row = std::find_if(table.begin(), table.end(),
                                  [](const sWriterPageRow& r) { return r.kind == sWriterPageRow::kICP; });
    ASSERT_NE(row, table.end());
    ASSERT_NE(row->followTab, nullptr);
    m_page->SetICPMode(2);

    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    std::thread worker([&] {
        platform::NamedMutex::ScopedLock lock(m_page->Frame().Mutex(), platform::NamedMutex::kForever);
        held = true;
        while (!release.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    while (!held.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto start = std::chrono::steady_clock::now();
    row->followTab(*m_page, false, -1);
    const auto took = std::chrono::steady_clock::now() - start;
    release = true;
    worker.join();
    EXPECT_LT(took, std::chrono::milliseconds(500));
    EXPECT_EQ(m_page->GetICPMode(), 1) << "the box path until the worker's check decides";
    Flush();
    EXPECT_NE(m_page->Frame().Page().strStatus, kWriterMutexBusyText);
    EXPECT_NE(Label(view, V::kIdStatus), kWriterMutexBusyText);
}
