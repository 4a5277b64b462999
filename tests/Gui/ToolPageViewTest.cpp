// The windows of the console-tool pages: built from their pages with the labels of a page not yet
// checked, what a device check found shown in its colours, the option boxes of the writer mode,
// ticks going to the page, and every operating control off on code 4 and back on after.
#include "Writers/CDialogWriterForKVD5View.h"
#include "Writers/CDialogWriterForPellockView.h"
#include "Writers/CDialogWriterSonavelWriterView.h"

#include "Links/RunnerStandIn.h"
#include "WriterViewTest.h"

#include "Platform/MessageTarget.h"

#include <wx/button.h>
#include <wx/textctrl.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

namespace {

// Each test makes a page object, builds its view on the fixture's frame and then works from both
// sides. It drives the page through its own methods or through messages posted to its frame, and
// it reads the results back from the view's controls. Ticks and clicks go the other way, from a
// control to the page. Posted messages take effect when the event queue is flushed, so a test
// waits with FlushUntil for one control to change and then reads the others. The order of the
// posts therefore matters: the message waited for has to be the last one posted.
class ToolPageView : public WriterViewTest {
protected:
    // The adapter test deletes a file from this folder. Google Test builds a new fixture object
    // for each test, so the deletion does not carry over to the others.
    runnertest::ModuleFolder module;
    // The pages outlive their views, which the test's frame destroys first.
    std::unique_ptr<CDialogWriterForPellock> m_pellock;
    std::unique_ptr<CDialogWriterSonavelWriter> m_adapter;
    // A test fills just the pointer for the page it needs; the other two stay null.
    std::unique_ptr<CDialogWriterForKVD5> m_kvd5;
};

} // namespace

// The stages run on one page and view and build on each other: the check online, the option boxes
// offline, then the controls locked and released. The last stage needs the Lock box still held by
// the offline stage.
TEST_F(ToolPageView, OTPPageShowsItsLabelsColoursAndModeAndLocksItsControlsOnCode4) {
    g_GlobalSetting.DetectBoardInfo = 1;
    // The profile path points into the test environment's directory, so the page is not given the
    // user's own settings file.
    m_pellock = std::make_unique<CDialogWriterForPellock>(
        module.Path(), platform::UserProfile((environment.dir.Path() / "profile.ini").string()));
    CDialogWriterForPellock& page = *m_pellock;
    auto* view = new CDialogWriterForPellockView(Frame(), page); // the frame owns it
    EXPECT_EQ(Label(view, CToolWriterPageView::kIdDongle), "USBDongle-Checking");
    EXPECT_EQ(Label(view, CToolWriterPageView::kIdBoard), "ChipBoard-Checking");
    EXPECT_EQ(Label(view, CToolWriterPageView::kIdMode), "Current Mode");
    EXPECT_EQ(Label(view, CToolWriterPageView::kIdFirmware), "UnKnow");
    // ShowPage comes after InitializeDialog so that the labels are read from the initialized page:
    // the firmware text goes from "UnKnow" to empty and the mode gets its real name.
    page.InitializeDialog();
    view->ShowPage();
    EXPECT_EQ(Label(view, CToolWriterPageView::kIdFirmware), "");
    EXPECT_EQ(Label(view, CToolWriterPageView::kIdMode), "Online Mode");

    ASSERT_EQ(page.CheckDevice(), 1);
    // ShowPage is not called after the check; the labels change while the queue is flushed. The
    // wait is on the dongle text alone, so the board, firmware and chip texts must be in place by
    // the time it changes.
    ASSERT_TRUE(
        FlushUntil([&] { return Label(view, CToolWriterPageView::kIdDongle) == "OTP Dongle-Connect"; }));
    auto* dongle = Control<wxStaticText>(view, CToolWriterPageView::kIdDongle);
    EXPECT_EQ(dongle->GetForegroundColour(), wxColour(0x00, 0xFF, 0x40));
    EXPECT_EQ(Label(view, CToolWriterPageView::kIdBoard), "Chip Board-Connect");
    EXPECT_EQ(Label(view, CToolWriterPageView::kIdFirmware), "Firmware Version: 2.01.003");
    EXPECT_EQ(Label(view, CToolWriterPageView::kIdChipName), "Chip Name: KVD0501");
    // The OTP tool online: no Erase box.
    auto* erase = Control<wxCheckBox>(view, CToolWriterPageView::kIdErase);
    auto* blank = Control<wxCheckBox>(view, CToolWriterPageView::kIdBlankCheck);
    auto* lock = Control<wxCheckBox>(view, CToolWriterPageView::kIdLock);
    auto* download = Control<wxCheckBox>(view, CToolWriterPageView::kIdDownload);
    // The pointers are dereferenced from here on. A null one has to end the test here, because it
    // would crash in the lines below.
    ASSERT_TRUE(erase && blank && lock && download);
    EXPECT_FALSE(erase->IsShown());
    EXPECT_TRUE(blank->IsShown());
    Tick(blank, true);
    EXPECT_TRUE(page.Shown().BlankCheck.Checked);

    // Offline with the tool's lock flag: clearing Download ticks Lock and holds it.
    page.SetWriterMode(1);
    view->ShowPage();
    EXPECT_EQ(Label(view, CToolWriterPageView::kIdMode), "Offline Mode");
    EXPECT_FALSE(blank->IsShown());
    Tick(download, false);
    EXPECT_TRUE(lock->GetValue());
    EXPECT_FALSE(lock->IsEnabled());

    CWriterPageFrame& frame = page.Frame();
    // Value 0 turns the operating controls off and value 1 turns them on again.
    PostFromWorker(frame, CWriterPageFrame::kCodeControls, 0);
    ASSERT_TRUE(FlushUntil([&] { return !view->StartButton()->IsEnabled(); }));
    EXPECT_FALSE(download->IsEnabled());
    EXPECT_FALSE(Control<wxCheckBox>(view, CToolWriterPageView::kIdVerify)->IsEnabled());
    // The status goes out before the controls message, so it has been handled once Start is
    // enabled again. The colour value keeps red in its lowest byte: 0x0000FF gives red 0xFF, green
    // 0 and blue 0, as expected below.
    PostFromWorker(frame, CWriterPageFrame::kCodeStatus, 0x0000FF);
    PostFromWorker(frame, CWriterPageFrame::kCodeControls, 1);
    ASSERT_TRUE(FlushUntil([&] { return view->StartButton()->IsEnabled(); }));
    EXPECT_TRUE(download->IsEnabled());
    // Switching the controls on must bring back their former state and not enable them all:
    // Download is still clear, so Lock stays disabled.
    EXPECT_FALSE(lock->IsEnabled()) << "the lock rule holds after the run";
    EXPECT_EQ(view->StatusLine()->GetForegroundColour(), wxColour(0xFF, 0x00, 0x00));
}

TEST_F(ToolPageView, AdapterPageShowsWhatTheCheckFoundAndItsProgress) {
    // The file is removed before the page exists, so the check finds no device: it returns 0 and
    // both texts turn to their disconnected form.
    std::filesystem::remove(std::filesystem::path(module.Path()) / runnertest::kZoLink);
    m_adapter = std::make_unique<CDialogWriterSonavelWriter>(module.Path());
    CDialogWriterSonavelWriter& page = *m_adapter;
    auto* view = new CDialogWriterSonavelWriterView(Frame(), page);
    // FindWindow gives null when the view has no child with that id. This page has no Lock box and
    // no firmware text, unlike the OTP page.
    EXPECT_EQ(view->FindWindow(CToolWriterPageView::kIdLock), nullptr);
    EXPECT_EQ(view->FindWindow(CToolWriterPageView::kIdFirmware), nullptr);
    EXPECT_EQ(page.CheckDevice(), 0);
    ASSERT_TRUE(
        FlushUntil([&] { return Label(view, CToolWriterPageView::kIdDongle) == "Dongle-Disconnect"; }));
    EXPECT_EQ(Control<wxStaticText>(view, CToolWriterPageView::kIdBoard)->GetForegroundColour(),
              wxColour(0xFF, 0x00, 0x00));
    EXPECT_EQ(Label(view, CToolWriterPageView::kIdBoard), "Chip Board-Disconnect");

    Tick(Control<wxCheckBox>(view, CToolWriterPageView::kIdErase), true);
    EXPECT_TRUE(page.Shown().Erase.Checked);
    // The join ends the post before the controls message is sent, so progress is first in the
    // queue. When Start goes off, the bar already reads 64.
    std::thread([&] {
        platform::PostMessageWithPayload(page.Frame().Window(), sGangPage::kPageMessage,
                                         CWriterPageFrame::kCodeProgress, 64, "64 %");
    }).join();
    PostFromWorker(page.Frame(), CWriterPageFrame::kCodeControls, 0);
    ASSERT_TRUE(FlushUntil([&] { return !view->StartButton()->IsEnabled(); }));
    EXPECT_EQ(view->ProgressBar()->GetValue(), 64);
    EXPECT_FALSE(Control<wxCheckBox>(view, CToolWriterPageView::kIdErase)->IsEnabled());
}

TEST_F(ToolPageView, KVD5PageShowsTheConnectionAndLocksItsControlsOnCode4) {
    // The simulated device has to be described before CheckDeviceThread looks for it.
    environment.Simulate(
        "[KVD5]\nKind=kvd5\nFaces=hid,bulk\nHidProduct=0x8223\nHidInputLength=65\n"
        "HidOutputLength=65\nHidFeatureLength=65\nFlash1Id=EF 40 01\nFlash1Size=64K\nStatus=0x40\n");
    m_kvd5 = std::make_unique<CDialogWriterForKVD5>();
    CDialogWriterForKVD5& page = *m_kvd5;
    auto* view = new CDialogWriterForKVD5View(Frame(), page);
    EXPECT_EQ(view->ConnectionLabel()->GetLabel(), "USBDongle-Checking");
    EXPECT_EQ(Label(view, CDialogWriterForKVD5View::kIdUploadLabel), "Upload: Size 0x");
    // The edit holds hexadecimal digits and the label in front supplies the "0x", so "10000" means
    // 0x10000, which is 65536.
    EXPECT_EQ(Control<wxTextCtrl>(view, CDialogWriterForKVD5View::kIdUploadSize)->GetValue(), "10000");
    // Called directly, the check runs on the test's own thread and hands back its result, so
    // ShowPage can follow at once without waiting for a message.
    ASSERT_EQ(page.CheckDeviceThread(), 1);
    view->ShowPage();
    EXPECT_EQ(view->ConnectionLabel()->GetLabel(), "Connect");
    EXPECT_EQ(view->ConnectionLabel()->GetForegroundColour(), wxColour(0x00, 0xFF, 0x40));

    Tick(Control<wxCheckBox>(view, CDialogWriterForKVD5View::kIdDownload), false);
    EXPECT_FALSE(page.m_bDownload);
    // The hook answers the question for a file name in place of a dialog, which would block the
    // test. It must be set before the click.
    view->m_askUploadPath = [&] { return (environment.dir.Path() / "flash").string(); };
    wxCommandEvent click(wxEVT_BUTTON, CDialogWriterForKVD5View::kIdUpload);
    Deliver(view->UploadButton(), click);
    EXPECT_EQ(page.Frame().GetCommand(), CDialogWriterForKVD5::kCommandUpload);

    PostFromWorker(page.Frame(), CWriterPageFrame::kCodeControls, 0);
    ASSERT_TRUE(FlushUntil([&] { return !view->StartButton()->IsEnabled(); }));
    EXPECT_FALSE(view->UploadButton()->IsEnabled());
    EXPECT_FALSE(Control<wxTextCtrl>(view, CDialogWriterForKVD5View::kIdUploadSize)->IsEnabled());
    EXPECT_FALSE(Control<wxCheckBox>(view, CDialogWriterForKVD5View::kIdDownload)->IsEnabled());
    // As on the OTP page, the status is posted ahead of the controls message that the test waits
    // for.
    PostFromWorker(page.Frame(), CWriterPageFrame::kCodeStatus, 0x0000FF);
    PostFromWorker(page.Frame(), CWriterPageFrame::kCodeControls, 1);
    ASSERT_TRUE(FlushUntil([&] { return view->StartButton()->IsEnabled(); }));
    EXPECT_EQ(view->StatusLine()->GetForegroundColour(), wxColour(0xFF, 0x00, 0x00));
}
