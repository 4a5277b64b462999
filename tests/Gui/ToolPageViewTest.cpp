// The windows of the console-tool pages: built from their pages with the labels of a page not yet
// checked, what a device check found shown in its colours, the option boxes of the writer mode,
// ticks going to the page, and every operating control off on code 4 and back on after.
#include "Writers/CDialogWriterForPellockView.h"
#include "Writers/CDialogWriterSonavelWriterView.h"

#include "GuiFixture.h"
#include "Links/RunnerStandIn.h"
#include "Writers/WriterPageTestSupport.h"

#include "Platform/MessageTarget.h"

#include <wx/button.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

namespace {

class ToolPageView : public GuiTest {
protected:
    template <typename T> T* Control(wxWindow* view, int id) {
        auto* control = dynamic_cast<T*>(view->FindWindow(id));
        EXPECT_NE(control, nullptr) << id;
        return control;
    }
    std::string Label(wxWindow* view, int id) {
        auto* label = Control<wxStaticText>(view, id);
        return label != nullptr ? label->GetLabel().ToStdString() : std::string();
    }
    static void PostFromWorker(CWriterPageFrame& frame, WPARAM code, LPARAM lParam) {
        std::thread([&] {
            platform::PostMessageWithPayload(frame.Window(), sGangPage::kPageMessage, code, lParam, "");
        }).join();
    }
    static bool FlushUntil(const std::function<bool()>& condition) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            Flush();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    static void Tick(wxCheckBox* box, bool checked) {
        box->SetValue(checked);
        wxCommandEvent event(wxEVT_CHECKBOX, box->GetId());
        event.SetInt(checked ? 1 : 0);
        Deliver(box, event);
    }

    writertest::PageEnvironment environment;
    runnertest::ModuleFolder module;
    // The pages outlive their views, which the test's frame destroys first.
    std::unique_ptr<CDialogWriterForPellock> m_pellock;
    std::unique_ptr<CDialogWriterSonavelWriter> m_adapter;
};

} // namespace

TEST_F(ToolPageView, OTPPageShowsItsLabelsColoursAndModeAndLocksItsControlsOnCode4) {
    g_GlobalSetting.DetectBoardInfo = 1;
    m_pellock = std::make_unique<CDialogWriterForPellock>(
        module.Path(), platform::UserProfile((environment.dir.Path() / "profile.ini").string()));
    CDialogWriterForPellock& page = *m_pellock;
    auto* view = new CDialogWriterForPellockView(Frame(), page); // the frame owns it
    EXPECT_EQ(Label(view, CToolWriterPageView::kIdDongle), "USBDongle-Checking");
    EXPECT_EQ(Label(view, CToolWriterPageView::kIdBoard), "ChipBoard-Checking");
    EXPECT_EQ(Label(view, CToolWriterPageView::kIdMode), "Current Mode");
    EXPECT_EQ(Label(view, CToolWriterPageView::kIdFirmware), "UnKnow");
    page.InitializeDialog();
    view->ShowPage();
    EXPECT_EQ(Label(view, CToolWriterPageView::kIdFirmware), "");
    EXPECT_EQ(Label(view, CToolWriterPageView::kIdMode), "Online Mode");

    ASSERT_EQ(page.CheckDevice(), 1);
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
    PostFromWorker(frame, CWriterPageFrame::kCodeControls, 0);
    ASSERT_TRUE(FlushUntil([&] { return !view->StartButton()->IsEnabled(); }));
    EXPECT_FALSE(download->IsEnabled());
    EXPECT_FALSE(Control<wxCheckBox>(view, CToolWriterPageView::kIdVerify)->IsEnabled());
    PostFromWorker(frame, CWriterPageFrame::kCodeStatus, 0x0000FF);
    PostFromWorker(frame, CWriterPageFrame::kCodeControls, 1);
    ASSERT_TRUE(FlushUntil([&] { return view->StartButton()->IsEnabled(); }));
    EXPECT_TRUE(download->IsEnabled());
    EXPECT_FALSE(lock->IsEnabled()) << "the lock rule holds after the run";
    EXPECT_EQ(view->StatusLine()->GetForegroundColour(), wxColour(0xFF, 0x00, 0x00));
}

TEST_F(ToolPageView, AdapterPageShowsWhatTheCheckFoundAndItsProgress) {
    std::filesystem::remove(std::filesystem::path(module.Path()) / runnertest::kZoLink);
    m_adapter = std::make_unique<CDialogWriterSonavelWriter>(module.Path());
    CDialogWriterSonavelWriter& page = *m_adapter;
    auto* view = new CDialogWriterSonavelWriterView(Frame(), page);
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
    std::thread([&] {
        platform::PostMessageWithPayload(page.Frame().Window(), sGangPage::kPageMessage,
                                         CWriterPageFrame::kCodeProgress, 64, "64 %");
    }).join();
    PostFromWorker(page.Frame(), CWriterPageFrame::kCodeControls, 0);
    ASSERT_TRUE(FlushUntil([&] { return !view->StartButton()->IsEnabled(); }));
    EXPECT_EQ(view->ProgressBar()->GetValue(), 64);
    EXPECT_FALSE(Control<wxCheckBox>(view, CToolWriterPageView::kIdErase)->IsEnabled());
}
