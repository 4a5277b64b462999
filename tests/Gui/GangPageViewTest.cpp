// The windows of the K210 and OTP gang pages: what the worker reports (progress, status, controls
// off and on) shown, the program-mode row toggled by code 7 and read by Start while shown, the
// lock question answered into the Enable Lock box, and Run switching a supply on a simulated box.
#include "Writers/CDialogWriterForQuadrixK210View.h"
#include "Writers/CDialogWriterForQuadrixOTPView.h"

#include "WriterViewTest.h"

#include "Platform/MessageTarget.h"
#include "Platform/Prompt.h"
#include "Sim/CommandLog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>

#include <chrono>
#include <memory>
#include <thread>

namespace {

class GangPageView : public WriterViewTest {
protected:
    GangPageView() : m_savedProgramOption(g_GlobalSetting.ProgramOption) {}
    void TearDown() override {
        GuiTest::TearDown();
        g_GlobalSetting.ProgramOption = m_savedProgramOption;
    }

    // The pages outlive their views, which the test's frame destroys first.
    std::unique_ptr<CDialogWriterForQuadrixK210> m_k210;
    std::unique_ptr<CDialogWriterForQuadrixOTP> m_otp;

private:
    int32_t m_savedProgramOption;
};

} // namespace

TEST_F(GangPageView, K210WindowShowsTheWorkerAndTheProgramModeRow) {
    m_k210 = std::make_unique<CDialogWriterForQuadrixK210>();
    CDialogWriterForQuadrixK210& page = *m_k210;
    auto* view = new CDialogWriterForQuadrixK210View(Frame(), page); // the frame owns it
    CWriterPageFrame& frame = page.Frame();
    wxChoice* mode = view->ProgramMode();
    ASSERT_EQ(mode, Control<wxChoice>(view, CDialogWriterForQuadrixK210View::kIdProgramMode));
    EXPECT_FALSE(mode->IsShown());
    EXPECT_EQ(mode->GetString(1), "Program only boot loader");

    PostFromWorker(frame, CWriterPageFrame::kCodeOptionRow, 1);
    PostFromWorker(frame, CWriterPageFrame::kCodeProgress, 64, "64 %");
    PostFromWorker(frame, CWriterPageFrame::kCodeStatus, sGangPage::kRed,
                   "SPIFlash 2 reading unsuccessfully!!!");
    PostFromWorker(frame, CWriterPageFrame::kCodeControls, 0);
    ASSERT_TRUE(FlushUntil([&] { return !view->StartButton()->IsEnabled(); }));
    EXPECT_TRUE(mode->IsShown());
    EXPECT_FALSE(mode->IsEnabled());
    EXPECT_FALSE(view->UploadButton()->IsEnabled());
    EXPECT_FALSE(Control<wxCheckBox>(view, CGangWriterPageView::kIdErase)->IsEnabled());
    EXPECT_EQ(view->ProgressBar()->GetValue(), 64);
    EXPECT_EQ(view->StatusLine()->GetLabel(), "SPIFlash 2 reading unsuccessfully!!!");
    EXPECT_EQ(view->StatusLine()->GetForegroundColour(), wxColour(0xFF, 0x00, 0x00));

    PostFromWorker(frame, CWriterPageFrame::kCodeControls, 1);
    ASSERT_TRUE(FlushUntil([&] { return view->StartButton()->IsEnabled(); }));
    EXPECT_TRUE(mode->IsEnabled());

    // Start reads the row while it is shown; a box never checked is checked first.
    mode->SetSelection(1);
    frame.Page().bConnected = true;
    g_GlobalSetting.Download = 0;
    g_GlobalSetting.Verify = 0;
    Click(view->StartButton());
    EXPECT_EQ(g_GlobalSetting.ProgramOption, 1);
    EXPECT_EQ(frame.GetCommand(), CWriterPageFrame::kCommandProgram);

    frame.SetCommand(0);
    PostFromWorker(frame, CWriterPageFrame::kCodeOptionRow, 0);
    ASSERT_TRUE(FlushUntil([&] { return !mode->IsShown(); }));
    mode->SetSelection(0);
    Click(view->StartButton());
    EXPECT_EQ(g_GlobalSetting.ProgramOption, 1) << "a hidden row is not read";
}

TEST_F(GangPageView, OTPWindowAnswersTheLockQuestionAndRunsASupply) {
    environment.Simulate("[OTP]\nKind=gangbox\nProfile=OTP\nVendor=Veltrane\nProduct=ZoOTP Quadrix\n"
                         "Firmware=04.00.00.01\nFlash1Size=1M\n");
    platform::ScriptedPrompt prompt({IDYES});
    platform::ScopedPrompt scoped(prompt);
    m_otp = std::make_unique<CDialogWriterForQuadrixOTP>();
    CDialogWriterForQuadrixOTP& page = *m_otp;
    auto* view = new CDialogWriterForQuadrixOTPView(Frame(), page);
    CWriterPageFrame& frame = page.Frame();
    auto* lock = Control<wxCheckBox>(view, CDialogWriterForQuadrixOTPView::kIdEnableLock);
    ASSERT_NE(lock, nullptr);
    EXPECT_FALSE(lock->GetValue());
    EXPECT_EQ(view->SupplyList()->GetCount(), 12u);
    EXPECT_EQ(view->RunButton()->GetToolTipText(), "Run this produce");

    PostFromWorker(frame, CWriterPageFrame::kCodeLockQuestion, 0);
    ASSERT_TRUE(FlushUntil([&] { return lock->GetValue(); }));
    EXPECT_EQ(page.EnableLock, 1);

    PostFromWorker(frame, CWriterPageFrame::kCodeControls, 0);
    ASSERT_TRUE(FlushUntil([&] { return !view->RunButton()->IsEnabled(); }));
    EXPECT_FALSE(view->SupplyList()->IsEnabled());
    EXPECT_FALSE(lock->IsEnabled());
    PostFromWorker(frame, CWriterPageFrame::kCodeControls, 1);
    ASSERT_TRUE(FlushUntil([&] { return view->RunButton()->IsEnabled(); }));

    view->SupplyList()->SetSelection(7);
    Click(view->RunButton());
    const auto log = sim::CommandLog::Read(environment.SimFolder());
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().block.at(1), 0x3E);
    EXPECT_EQ(log.back().block.at(2), 0);
}

// A run's result stays on the page until the next Start, whatever the device checks after it
// report; they show in a line of their own.
TEST_F(GangPageView, TheLastRunsResultStaysWhileTheDeviceCheckShowsItsOwnLine) {
    m_k210 = std::make_unique<CDialogWriterForQuadrixK210>();
    CDialogWriterForQuadrixK210& page = *m_k210;
    auto* view = new CDialogWriterForQuadrixK210View(Frame(), page);
    CWriterPageFrame& frame = page.Frame();
    frame.Page().bConnected = true;
    g_GlobalSetting.Download = 0;
    g_GlobalSetting.Verify = 0;
    const auto run = [&](DWORD colour, const std::string& result) {
        Click(view->StartButton());
        frame.SetCommand(0);
        PostFromWorker(frame, CWriterPageFrame::kCodeControls, 0);
        PostFromWorker(frame, CWriterPageFrame::kCodeProgress, 40, "40 %");
        PostFromWorker(frame, CWriterPageFrame::kCodeStatus, colour, result);
        PostFromWorker(frame, CWriterPageFrame::kCodeControls, 1);
        ASSERT_TRUE(FlushUntil([&] { return view->StartButton()->IsEnabled(); }));
    };
    const auto check = [&](DWORD colour, const std::string& state) {
        PostFromWorker(frame, CWriterPageFrame::kCodeStatus, sGangPage::kGreen, "Check Connection....");
        PostFromWorker(frame, CWriterPageFrame::kCodeStatus, colour, state);
        PostFromWorker(frame, CWriterPageFrame::kCodeDeviceInfo, 0, "Firmware Version: 04.00.00.01\n\n");
        ASSERT_TRUE(FlushUntil([&] { return view->DeviceLine()->GetLabel() == state; }));
    };

    // The box went away in the middle of the run and came back.
    run(sGangPage::kRed, "SPIFlash 1 writing unsuccessfully!!!");
    check(sGangPage::kRed, "Disconnect");
    check(sGangPage::kGreen, "Connect");
    EXPECT_EQ(view->StatusLine()->GetLabel(), "SPIFlash 1 writing unsuccessfully!!!");
    EXPECT_EQ(view->StatusLine()->GetForegroundColour(), wxColour(0xFF, 0x00, 0x00));
    EXPECT_EQ(view->ProgressBar()->GetValue(), 40);

    // The next Start clears it; a run that went well shows the whole bar.
    run(sGangPage::kGreen, "Program Success!!!");
    EXPECT_EQ(view->DeviceLine()->GetLabel(), "");
    check(sGangPage::kGreen, "Connect");
    EXPECT_EQ(view->StatusLine()->GetLabel(), "Program Success!!!");
    EXPECT_EQ(view->ProgressBar()->GetValue(), 100);
}
