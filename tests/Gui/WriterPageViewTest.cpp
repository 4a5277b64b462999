// The windows of the Sonavel gang pages: built from their pages, the option boxes and edits read
// into a run by Start, Upload with its choice, what the worker reports shown, and a whole download
// on the worker against a simulated box while the window keeps handling the page's messages.
#include "Writers/CDialogWriterForQuadrixSonavel1View.h"
#include "Writers/CDialogWriterForQuadrixSonavel2View.h"

#include "WriterViewTest.h"

#include "Dialogs/CMyEditView.h"
#include "Platform/Prompt.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/hyperlink.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include <chrono>
#include <memory>
#include <thread>

namespace {

// The tests follow the gang pages in both directions. Settings, chip list and page state are shown
// in the view's controls; a click on Start or Upload reads the controls back into the settings,
// the page's record and the frame's command. Reports from the worker arrive as posted messages and
// show after a flush. The settings and the chip list are globals shared with the pages, so a test
// sets what it needs before the code that reads it runs. The download test runs a real worker and
// has to stop it before it ends.
class WriterPageView : public WriterViewTest {
protected:
    // The pages outlive their views, which the test's frame destroys first.
    std::unique_ptr<CDialogWriterForQuadrixSonavel1> m_sonavel1;
    std::unique_ptr<CDialogWriterForQuadrixSonavel2> m_sonavel2;
};

} // namespace

TEST_F(WriterPageView, StartReadsTheOptionsAndEditsAndSetsTheCommand) {
    // Verify starts at 0 and the box is ticked later, so the 1 found at the end must come from
    // Start reading the box.
    g_GlobalSetting.Verify = 0;
    m_sonavel1 = std::make_unique<CDialogWriterForQuadrixSonavel1>();
    CDialogWriterForQuadrixSonavel1& page = *m_sonavel1;
    // Set by hand because no check runs here. The download test below shows that Start on a
    // Sonavel2 page never checked asks for the check first.
    page.Frame().Page().bConnected = true;
    auto* view = new CDialogWriterForQuadrixSonavel1View(Frame(), page); // the frame owns it
    auto* verify = Control<wxCheckBox>(view, CGangWriterPageView::kIdVerify);
    auto* download = Control<wxCheckBox>(view, CGangWriterPageView::kIdDownload);
    ASSERT_TRUE(verify && download);
    EXPECT_FALSE(verify->GetValue());
    EXPECT_TRUE(download->GetValue());

    // SetValue on a wxCheckBox sends no event, so the new states are picked up when Start reads
    // the boxes.
    verify->SetValue(true);
    download->SetValue(false);
    // Both edits are read as hexadecimal without a prefix: "ABCD" becomes 0xABCD, and "200000"
    // becomes 0x200000, which is 2097152.
    Control<CMyEditView>(view, CGangWriterPageView::kIdSPIFlashId)->SetValue("ABCD");
    Control<CMyEditView>(view, CGangWriterPageView::kIdSPIFlashSize)->SetValue("200000");
    Click(view->StartButton());
    EXPECT_EQ(page.Frame().GetCommand(), CWriterPageFrame::kCommandProgram);
    EXPECT_EQ(g_GlobalSetting.Verify, 1);
    EXPECT_EQ(g_GlobalSetting.Download, 0);
    EXPECT_EQ(page.SPIFlash().dwSPIFlashID, 0xABCDu);
    EXPECT_EQ(page.SPIFlash().dwSPIFlashMaxSize, 0x200000u);
}

TEST_F(WriterPageView, ChipSelectionShowsTheSPIFlashRowAndTheSupportedSeries) {
    sChipInfo chip;
    chip.ChipName = "K243E";
    chip.EmbeddedSPIFSize = 0x400000;
    chip.SPIFlashID = 0xEF4016;
    // The list is replaced before the selection, which looks the chip up by its name.
    g_ChipInfoList = {chip};
    m_sonavel1 = std::make_unique<CDialogWriterForQuadrixSonavel1>();
    CDialogWriterForQuadrixSonavel1& page = *m_sonavel1;
    auto* view = new CDialogWriterForQuadrixSonavel1View(Frame(), page);
    auto* id = Control<CMyEditView>(view, CGangWriterPageView::kIdSPIFlashId);
    auto* size = Control<CMyEditView>(view, CGangWriterPageView::kIdSPIFlashSize);
    ASSERT_TRUE(id && size);
    // With no chip selected the row is hidden but its edits are enabled; the selection below turns
    // both states round.
    EXPECT_FALSE(id->IsShown());
    EXPECT_TRUE(id->IsEnabled());

    // The line comes from the settings' series names with the chip selection.
    const std::vector<std::string> savedSeries = g_GlobalSetting.SupportSeries;
    // Two series are set, but the label expected below names just K243, the one that fits the
    // chip, without the word "Series".
    g_GlobalSetting.SupportSeries = {"K243 Series", "K210 Series"};
    const bool selected = page.SetCurrentChip("K243E");
    // The saved names go back before the ASSERT, because a failed ASSERT leaves the test at once
    // and would carry the changed setting into the tests after it.
    g_GlobalSetting.SupportSeries = savedSeries;
    ASSERT_TRUE(selected);
    view->ShowChip();
    EXPECT_TRUE(id->IsShown());
    EXPECT_FALSE(id->IsEnabled());
    EXPECT_FALSE(size->IsEnabled());
    // The chip's numbers appear in hexadecimal without a prefix: 0xEF4016 as "EF4016" and 0x400000
    // as "400000".
    EXPECT_EQ(id->GetValue(), "EF4016");
    EXPECT_EQ(size->GetValue(), "400000");
    EXPECT_EQ(Control<wxStaticText>(view, CGangWriterPageView::kIdSupportSeries)->GetLabel(),
              "Support Chip Series (K243)");
}

TEST_F(WriterPageView, UploadAsksForTheFileAndTakesTheChosenFlash) {
    m_sonavel1 = std::make_unique<CDialogWriterForQuadrixSonavel1>();
    CDialogWriterForQuadrixSonavel1& page = *m_sonavel1;
    auto* view = new CDialogWriterForQuadrixSonavel1View(Frame(), page);
    int asked = 0;
    // The first call returns an empty path, as a cancelled dialog would, and the second returns a
    // file, so both outcomes are tried on one view with the same edits.
    view->m_askUploadPath = [&] {
        ++asked;
        return asked == 1 ? std::string() : std::string("/tmp/out.dat");
    };
    Control<wxRadioButton>(view, CDialogWriterForQuadrixSonavel1View::kIdSPIFlash2)->SetValue(true);
    Control<CMyEditView>(view, CDialogWriterForQuadrixSonavel1View::kIdUploadSize)->SetValue("8000");
    Control<CMyEditView>(view, CDialogWriterForQuadrixSonavel1View::kIdUploadStart)->SetValue("40000");
    Click(view->UploadButton());
    // An empty path must leave the command at 0, so that no upload is started.
    EXPECT_EQ(page.Frame().GetCommand(), 0) << "no file chosen";
    Click(view->UploadButton());
    EXPECT_EQ(page.Frame().GetCommand(), CWriterPageFrame::kCommandUpload);
    const sGangPage& record = page.Frame().Page();
    // ".bin" is added even though the chosen name already has an extension: "/tmp/out.dat" becomes
    // "/tmp/out.dat.bin".
    EXPECT_EQ(record.strUploadFile, "/tmp/out.dat.bin");
    EXPECT_FALSE(record.bUploadSPIFlash1);
    EXPECT_TRUE(record.bUploadSPIFlash2);
    // The size and start edits are hexadecimal too: "8000" gives 0x8000 and "40000" gives 0x40000.
    EXPECT_EQ(record.dwUploadLength, 0x8000u);
    EXPECT_EQ(record.dwUploadStart, 0x40000u);
}

TEST_F(WriterPageView, WhatTheWorkerReportsIsShown) {
    m_sonavel1 = std::make_unique<CDialogWriterForQuadrixSonavel1>();
    CDialogWriterForQuadrixSonavel1& page = *m_sonavel1;
    auto* view = new CDialogWriterForQuadrixSonavel1View(Frame(), page);
    CWriterPageFrame& frame = page.Frame();
    // The progress is posted ahead of the device information on purpose: the bar goes to 42 and is
    // then put back to 0, which is checked below.
    PostFromWorker(frame, CWriterPageFrame::kCodeProgress, 42, "42 %");
    PostFromWorker(frame, CWriterPageFrame::kCodeStatus, sGangPage::kGreen, "SPIFlash Programming...");
    // The text holds one item per line, and the first line goes to the first information label.
    PostFromWorker(frame, CWriterPageFrame::kCodeDeviceInfo, 0,
                   "Firmware Version: 02.01.00.03\nSPIFlash1 ID: x\n");
    // Posted last, this message marks the end of the batch: once Start is off, the three reports
    // before it have been handled.
    PostFromWorker(frame, CWriterPageFrame::kCodeControls, 0);
    ASSERT_TRUE(FlushUntil([&] { return !view->StartButton()->IsEnabled(); }));
    EXPECT_EQ(view->StatusLine()->GetLabel(), "SPIFlash Programming...");
    EXPECT_EQ(view->StatusLine()->GetForegroundColour(), wxColour(0x00, 0xFF, 0x40));
    EXPECT_EQ(view->ProgressBar()->GetValue(), 0) << "the device information resets the bar";
    EXPECT_EQ(Control<wxStaticText>(view, CGangWriterPageView::kIdInfo1)->GetLabel(),
              "Firmware Version: 02.01.00.03");
    EXPECT_FALSE(view->UploadButton()->IsEnabled());
    // This progress has no device information after it, so the bar keeps its 77.
    PostFromWorker(frame, CWriterPageFrame::kCodeProgress, 77, "77 %");
    PostFromWorker(frame, CWriterPageFrame::kCodeControls, 1);
    ASSERT_TRUE(FlushUntil([&] { return view->StartButton()->IsEnabled(); }));
    EXPECT_EQ(view->ProgressBar()->GetValue(), 77);
    EXPECT_TRUE(view->UpdateFWButton()->IsShown());
}

TEST_F(WriterPageView, Sonavel2DownloadRunsOnTheWorkerWhileTheWindowShowsIt) {
    // The simulated box and the library must be in place before InitializeDialog, after which the
    // worker is running.
    environment.Simulate(writertest::M4Box());
    environment.InstallLibrary(FLASHPRESS_HESPERON_FULL, "Hesperon.so");
    sChipInfo chip;
    chip.ChipName = "Q07333T";
    chip.SeriesEnum = 0x100001;
    chip.ChipPID = 0x00A33301;
    g_ChipInfoList = {chip};
    g_GlobalSetting.CurrentChip = chip;
    g_GlobalSetting.UseFlashFile = 1;
    g_GlobalSetting.FlashFile = environment.dir.Write("aprom.bin", writertest::Pattern(5000, 1));
    // One OK is scripted, for the single question that Start asks. The scoped object is declared
    // second, so it is destroyed before the prompt it refers to.
    platform::ScriptedPrompt prompt({IDOK});
    platform::ScopedPrompt scoped(prompt);

    m_sonavel2 = std::make_unique<CDialogWriterForQuadrixSonavel2>();
    CDialogWriterForQuadrixSonavel2* page = m_sonavel2.get();
    page->SetCurrentChip("Q07333T");
    page->SetConfigWords(0xFFFFFFFF, 0xFFFFFFFF);
    auto* view = new CDialogWriterForQuadrixSonavel2View(Frame(), *page);
    // The view already exists when the worker starts, so it is there to show what the worker
    // posts.
    page->InitializeDialog();
    ASSERT_TRUE(page->Frame().IsWorkerRunning());

    // Never checked: Start asks for the check first.
    Click(view->StartButton());
    // The question is asked during the click, so it can be counted at once; the check it leads to
    // needs the wait below.
    EXPECT_EQ(prompt.Questions().size(), 1u);
    // Both conditions are needed: the page can count as connected while the controls are still
    // off, and the next click needs Start enabled.
    ASSERT_TRUE(
        FlushUntil([&] { return page->Frame().Page().bConnected && view->StartButton()->IsEnabled(); }));
    EXPECT_EQ(Control<wxStaticText>(view, CGangWriterPageView::kIdInfo1)->GetLabel(),
              "Firmware Version: 03.00.00.01");

    // The page is connected now, so the same button runs the download.
    Click(view->StartButton());
    // The success text alone is not enough, since the run is over for the window when Start is
    // enabled again. If the wait fails, the last status text is printed.
    ASSERT_TRUE(FlushUntil([&] {
        return view->StatusLine()->GetLabel() == "All Process Success!!!" && view->StartButton()->IsEnabled();
    })) << view->StatusLine()->GetLabel();
    EXPECT_TRUE(view->CrcReport()->IsShown());
    // Only the fixed start of the report is compared; the checksum digits after it are left open.
    EXPECT_TRUE(view->CrcReport()->GetValue().StartsWith("APROM Total Size CRC:0x"));
    EXPECT_EQ(view->ProgressBar()->GetValue(), 100);
    // The worker is stopped while the prompt, a local of this test, still exists.
    page->StopAll();
}

// The Sonavel2 window's "Open Directory" link: shown while Store Middle Data is checked, it opens
// the capture folder, and a folder that cannot be opened is said on the status line.
TEST_F(WriterPageView, Sonavel2OpenDirectoryOpensTheCaptureFolder) {
    // Store is cleared before the view is built, so the link must start hidden.
    g_GlobalSetting.Store = 0;
    g_GlobalSetting.StoreDataFolder = environment.dir.Path().string();
    m_sonavel2 = std::make_unique<CDialogWriterForQuadrixSonavel2>();
    auto* view = new CDialogWriterForQuadrixSonavel2View(Frame(), *m_sonavel2);
    wxHyperlinkCtrl* link = view->OpenDirectoryLink();
    ASSERT_EQ(link, Control<wxHyperlinkCtrl>(view, CGangWriterPageView::kIdOpenDirectory));
    EXPECT_FALSE(link->IsShown());
    auto* store = Control<wxCheckBox>(view, CGangWriterPageView::kIdStore);
    store->SetValue(true);
    // SetValue sends no event, so the tick is announced by hand. The integer 1 is what the event
    // reports as the checked state.
    wxCommandEvent checked(wxEVT_CHECKBOX, store->GetId());
    checked.SetInt(1);
    Deliver(store, checked);
    EXPECT_TRUE(link->IsShown());

    std::vector<std::string> opened;
    bool fails = false;
    // The hook takes the place of opening a real folder. It fills the error text even when it
    // returns true, so the returned value is what tells success from failure. It holds "fails" by
    // reference, so changing that variable affects the next click.
    view->m_openFolder = [&](const std::string& folder, std::string& error) {
        opened.push_back(folder);
        error = "Cannot open the folder " + folder + ": xdg-open was not found";
        return !fails;
    };
    wxHyperlinkEvent click(link, link->GetId(), link->GetURL());
    Deliver(link, click);
    fails = true;
    Deliver(link, click);
    // Both clicks must reach the hook with the folder from the settings, the failing one included.
    EXPECT_EQ(opened,
              (std::vector<std::string>{g_GlobalSetting.StoreDataFolder, g_GlobalSetting.StoreDataFolder}));
    // The hook's error text has to appear on the status line unchanged.
    EXPECT_EQ(view->StatusLine()->GetLabel(),
              "Cannot open the folder " + g_GlobalSetting.StoreDataFolder + ": xdg-open was not found");
}
