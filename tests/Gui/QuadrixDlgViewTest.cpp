// The main window with the real page table: in writer mode 0 it shows the chip's gang page, the
// chip property page and the file rows, in modes 2 and 3 the mode's gang page; a page's disable (code 4)
// turns rows and tabs off; the rows take files; and the writer choice dialog maps its caption.
#include "App/CDlgWriterSelectView.h"
#include "App/CQuadrixDlgView.h"
#include "App/Menu/CQuadrixMenuBarView.h"
#include "App/QuadrixPageTable.h"
#include "Settings/sGlobalSetting.h"

#include "Dialogs/CButtonSTView.h"
#include "Dialogs/CDialogScrollerView.h"
#include "Dialogs/CMyFileComboboxView.h"
#include "Dialogs/CMyTabControlView.h"
#include "Dialogs/ChipPages/CChipPropertyPageView.h"
#include "ChipPageTexts.h"
#include "GuiFixture.h"
#include "Icp/CDialogWriterForK210Tessaron.h"
#include "Links/sGangPage.h"
#include "Platform/Prompt.h"
#include "Platform/ScopedEnvironment.h"
#include "Support/TempDir.h"
#include "Writers/CDialogWriterForKVD5View.h"
#include "Writers/CDialogWriterForPellock.h"
#include "Writers/CDialogWriterForQuadrixOTP.h"
#include "Writers/CDialogWriterForQuadrixSonavel1.h"
#include "Writers/CGangWriterPageView.h"
#include "Writers/ChipDatabase.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/display.h>
#include <wx/menu.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

namespace {

class QuadrixDlgView : public GuiTest {
protected:
    QuadrixDlgView() {
        m_env.Set("XDG_CONFIG_HOME", m_dir / "config");
        m_env.Set("FLASHPRESS_RUNTIME_DIR", m_dir / "run");
        // An empty simulation: the pages' box checks touch no real device.
        m_dir.Write("sim/boxes.ini", "[Simulation]\nKeepPauses=0\n");
        m_env.Set("FLASHPRESS_SIM", m_dir / "sim");
        sGlobalSetting& s = g_GlobalSetting;
        m_savedMode = s.Mode;
        s.Mode = 0;
        s.DefaultChip = "K243S16";
        s.ExePath = m_dir / "Flashpress";
        m_savedTitle = s.ExeTitle;
        s.ExeTitle = "Flashpress";
        sChipInfo chip;
        chip.ChipName = "K243S16";
        chip.SeriesEnum = 0x500001;
        chip.ApRomSize = 0x10000;
        chip.ErasePageSize = 0x200;
        chip.EmbeddedSPIFSize = 0x200000;
        g_ChipInfoList = {chip};
    }
    ~QuadrixDlgView() override {
        if (m_view != nullptr) {
            m_view->Close();
            delete m_view;
        }
        m_dialog.reset();
        Flush();
        g_ChipInfoList.clear();
        g_GlobalSetting.Mode = m_savedMode;
        g_GlobalSetting.ExeTitle = m_savedTitle;
        g_GlobalSetting.DefaultChip.clear();
        g_GlobalSetting.CurrentChip.Reset();
        g_GlobalSetting.SPIFlashFile.clear();
    }

    void Open() {
        m_dialog = std::make_unique<CQuadrixDlg>(QuadrixPageTable());
        m_view = new CQuadrixDlgView(*m_dialog, nullptr);
        m_view->Show();
    }

    testsupport::TempDir m_dir;
    testsupport::ScopedEnvironment m_env;
    int m_savedMode = 0;
    std::string m_savedTitle;
    std::unique_ptr<CQuadrixDlg> m_dialog;
    CQuadrixDlgView* m_view = nullptr;
};

TEST_F(QuadrixDlgView, ModeZeroShowsTheChipsGangPageChipPageAndRows) {
    Open();
    ASSERT_TRUE(m_view->Started());
    EXPECT_TRUE(m_view->GetTitle().StartsWith("Flashpress - V1.00.000 - Warning: simulated boxes"))
        << m_view->GetTitle();
    ASSERT_NE(m_view->WriterPageView(sWriterPageRow::kSonavel1), nullptr);
    EXPECT_TRUE(m_view->WriterPageView(sWriterPageRow::kSonavel1)->IsShown());
    EXPECT_FALSE(m_view->WriterPageView(sWriterPageRow::kSonavel2)->IsShown());
    EXPECT_TRUE(m_view->ChipPageView(CQuadrixDlg::K243)->IsShown());
    EXPECT_FALSE(m_view->ChipPageView(CQuadrixDlg::K210)->IsShown());
    EXPECT_NE(m_view->ChipPageView(CQuadrixDlg::K243)->ItemProperty(0), nullptr) << "the page built its grid";
    for (int row = 1; row <= 4; ++row) {
        EXPECT_TRUE(m_view->RowCheck(row)->IsShown()) << row;
        EXPECT_TRUE(m_view->RowLoad(row)->IsShown()) << row;
    }
    // The chip has no LDROM: that row is off; its SPI flash keeps the SPI-flash row on.
    EXPECT_FALSE(m_view->RowCheck(2)->IsEnabled());
    EXPECT_TRUE(m_view->RowCheck(3)->IsEnabled());
    EXPECT_TRUE(m_view->RowCheck(3)->GetValue());
    EXPECT_EQ(m_view->TabControl()->GetPageText(0), "Download Flash");
    EXPECT_TRUE(m_view->TimerRunning()) << "the page checks its box 100 ms after the start";
    // The row buttons carry the tooltips the dialog gave them.
    EXPECT_EQ(m_view->RowLoad(1)->GetToolTipText(), "Open APROM File");
    EXPECT_EQ(m_view->RowLoad(4)->GetToolTipText(), "Open Data-Flash File");
}

// The gang page's "Support Chip Series" line lists the settings' series its chips belong to.
TEST_F(QuadrixDlgView, TheGangPageListsTheSupportedSeriesOfTheSettings) {
    const std::vector<std::string> saved = g_GlobalSetting.SupportSeries;
    g_GlobalSetting.SupportSeries = {"K243 Series", "K210 Series"};
    Open();
    g_GlobalSetting.SupportSeries = saved;
    ASSERT_TRUE(m_view->Started());
    wxWindow* page = m_view->WriterPageView(sWriterPageRow::kSonavel1);
    ASSERT_NE(page, nullptr);
    auto* line = dynamic_cast<wxStaticText*>(page->FindWindow(CGangWriterPageView::kIdSupportSeries));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->GetLabel(), "Support Chip Series (K243)");
}

TEST_F(QuadrixDlgView, ModesTwoAndThreeShowTheirGangPage) {
    struct Case {
        int mode;
        int32_t shown;
        int32_t other;
    };
    for (const Case& test : {Case{2, sWriterPageRow::kK210Gang, sWriterPageRow::kOTPGang},
                             Case{3, sWriterPageRow::kOTPGang, sWriterPageRow::kK210Gang}}) {
        SCOPED_TRACE(test.mode);
        g_GlobalSetting.Mode = test.mode;
        Open();
        ASSERT_TRUE(m_view->Started());
        ASSERT_NE(m_view->WriterPageView(test.shown), nullptr);
        EXPECT_TRUE(m_view->WriterPageView(test.shown)->IsShown());
        EXPECT_EQ(m_view->WriterPageView(test.other), nullptr) << "a page of another mode";
        EXPECT_EQ(m_view->WriterPageView(sWriterPageRow::kSonavel1), nullptr);
        EXPECT_EQ(m_view->RowLoad(1)->GetToolTipText(), "Open Flash File");
        m_view->Close();
        delete m_view;
        m_view = nullptr;
        m_dialog.reset();
        Flush();
    }
}

TEST_F(QuadrixDlgView, APagesDisableTurnsRowsAndTabsOffUntilItEnablesAgain) {
    Open();
    auto* page =
        dynamic_cast<CDialogWriterForQuadrixSonavel1*>(m_dialog->WriterPage(sWriterPageRow::kSonavel1));
    ASSERT_NE(page, nullptr);
    for (const LPARAM enable : {0, 1}) {
        std::thread([&] {
            PostMessageA(page->Frame().Window(), sGangPage::kPageMessage, CWriterPageFrame::kCodeControls,
                         enable);
        }).join();
        EXPECT_TRUE(FlushUntil([&] { return m_view->TabControl()->IsEnabled() == (enable == 1); })) << enable;
        EXPECT_EQ(m_view->RowCheck(1)->IsEnabled(), enable == 1);
        EXPECT_EQ(m_view->RowCombo(3)->IsEnabled(), enable == 1);
        EXPECT_EQ(m_view->RowLoad(4)->IsEnabled(), enable == 1);
    }
}

TEST_F(QuadrixDlgView, LoadPutsTheChosenFileIntoItsRowAndItsWatcherReports) {
    Open();
    const std::string file = m_dir.Write("spi.bin", std::string(1000, 'x'));
    m_view->m_askOpenFile = [&](std::string_view) { return file; };
    wxCommandEvent click(wxEVT_BUTTON, CQuadrixDlg::kLoadIds[2]);
    Deliver(m_view->RowLoad(3), click);
    EXPECT_EQ(g_GlobalSetting.SPIFlashFile, file);
    EXPECT_EQ(m_view->RowCombo(3)->GetCount(), 1u);
    EXPECT_TRUE(FlushUntil([&] { return m_view->RowInfo(3)->GetLabel().Contains("Length:1,000"); }))
        << m_view->RowInfo(3)->GetLabel();
}

TEST_F(QuadrixDlgView, ModeOneShowsTheKVD5PageWhichFindsItsBoxAndDownloadsTheFirstRow) {
    m_dir.Write("kvd5/boxes.ini",
                "[KVD5]\nKind=kvd5\nFaces=hid,bulk\nHidProduct=0x8223\nHidInputLength=65\n"
                "HidOutputLength=65\nHidFeatureLength=65\nFlash1Id=EF 40 01\nFlash1Size=64K\n"
                "Status=0x40\n");
    m_env.Set("FLASHPRESS_SIM", m_dir / "kvd5");
    // The emulator binding of the mode looks for its driver, which is not there.
    platform::ScriptedPrompt prompt({IDOK, IDOK, IDOK, IDOK});
    platform::ScopedPrompt scoped(prompt);
    sGlobalSetting& s = g_GlobalSetting;
    s.Mode = 1;
    s.SupportWriter = {4};
    Open();
    ASSERT_TRUE(m_view->Started());
    auto* page = dynamic_cast<CDialogWriterForKVD5View*>(m_view->WriterPageView(sWriterPageRow::kKVD5));
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->IsShown());
    EXPECT_FALSE(m_view->WriterPageView(sWriterPageRow::kPellock)->IsShown());
    ASSERT_TRUE(FlushUntil([&] { return page->ConnectionLabel()->GetLabel() == "Connect"; }))
        << "the timer rests the page on its device check";

    std::string image;
    for (int i = 0; i < 5000; ++i) {
        image += static_cast<char>(i * 11 + i / 300);
    }
    s.FlashFile = m_dir.Write("voice.bin", image);
    s.UseFlashFile = 1;
    wxCommandEvent click(wxEVT_BUTTON, CDialogWriterForKVD5View::kIdStart);
    Deliver(page->StartButton(), click);
    EXPECT_TRUE(FlushUntil([&] {
        return page->StatusLine()->GetLabel().StartsWith("All Process Success...");
    })) << page->StatusLine()->GetLabel();
    std::ifstream flash(m_dir / "kvd5/state/KVD5/flash1.bin", std::ios::binary);
    const std::string written(std::istreambuf_iterator<char>(flash), {});
    EXPECT_TRUE(written.compare(0, image.size(), image) == 0);
    s.SupportWriter.clear();
    s.WriterId = 0;
    s.FlashFile.clear();
    s.UseFlashFile = 0;
}

TEST_F(QuadrixDlgView, TheWriterChoiceDialogMapsItsCaptionAndRememberBox) {
    sGlobalSetting& s = g_GlobalSetting;
    const int style = s.UIStyle;
    s.UIStyle = 1;
    s.SupportWriter = {1, 4};
    s.WriterId = 0;
    CDlgWriterSelect dialog;
    auto* view = new CDlgWriterSelectView(Frame(), dialog);
    ASSERT_EQ(view->Writers()->GetCount(), 2u);
    EXPECT_EQ(view->Writers()->GetString(1), "KVD5 Writer");
    EXPECT_TRUE(view->NoteText()->GetLabel().Contains("KVD5 Series - KVD5 Writer"));
    view->Writers()->SetSelection(1);
    view->Remember()->SetValue(true);
    view->OnOK();
    EXPECT_EQ(view->GetReturnCode(), wxID_OK);
    EXPECT_EQ(s.WriterId, 4);
    EXPECT_EQ(dialog.m_bRemember, 1);
    view->Destroy();
    s.UIStyle = style;
    s.SupportWriter.clear();
    s.WriterId = 0;
}

} // namespace

namespace {

TEST_F(QuadrixDlgView, TheMenuBarShowsTheModelWithIdsOfItsOwn) {
    Open();
    ASSERT_TRUE(m_view->Started());
    CQuadrixMenuBarView* bar = m_view->MenuBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->Buttons().size(), 3u);
    // Each title and item has a key of its own among its neighbours.
    EXPECT_EQ(bar->Buttons()[0]->GetLabel(), "&File");
    EXPECT_EQ(bar->Buttons()[1]->GetLabel(), "&Chip");
    EXPECT_EQ(bar->Buttons()[2]->GetLabel(), "&Help");
    {
        std::unique_ptr<wxMenu> file = bar->MakeMenu(0);
        std::vector<std::string> labels;
        for (const wxMenuItem* item : file->GetMenuItems()) {
            labels.push_back(item->GetItemLabel().ToStdString());
        }
        EXPECT_EQ(labels, (std::vector<std::string>{"&Load", "&Save", "&Recent", "&Exit"}));
    }
    // The titles read apart, as on a menu bar.
    for (size_t title = 1; title < bar->Buttons().size(); ++title) {
        const wxRect left = bar->Buttons()[title - 1]->GetRect();
        const wxRect right = bar->Buttons()[title]->GetRect();
        EXPECT_GE(right.GetLeft() - left.GetRight(), 2 * bar->GetTextExtent(" ").x) << title;
    }

    // Chip > K243 Series > K243S16, checked, with an id above the stock ids.
    std::unique_ptr<wxMenu> chip = bar->MakeMenu(1);
    const int series = chip->FindItem("K243 Series");
    ASSERT_NE(series, wxNOT_FOUND);
    wxMenu* popup = chip->FindItem(series)->GetSubMenu();
    ASSERT_NE(popup, nullptr);
    ASSERT_EQ(popup->GetMenuItemCount(), 1u);
    wxMenuItem* item = popup->FindItemByPosition(0);
    EXPECT_EQ(item->GetItemLabelText(), "K243S16");
    EXPECT_TRUE(item->IsChecked());
    EXPECT_GT(item->GetId(), wxID_HIGHEST);
    EXPECT_EQ(bar->ModelId(item->GetId()), m_dialog->Menu().ChipSeries()[1].firstId);

    // Disabled controls grey the menus.
    SendMessageA(m_dialog->Window(), CQuadrixDlg::kEnableControlsMessage, 0, 0);
    EXPECT_FALSE(bar->Buttons()[0]->IsEnabled());
    SendMessageA(m_dialog->Window(), CQuadrixDlg::kEnableControlsMessage, 1, 0);
    EXPECT_TRUE(bar->Buttons()[0]->IsEnabled());
    // The speech series stay grey while the controls are on.
    chip = bar->MakeMenu(1);
    EXPECT_FALSE(chip->IsEnabled(chip->FindItem("K210 Series")));
    EXPECT_TRUE(chip->IsEnabled(chip->FindItem("K243 Series")));

    // A chosen item reaches the dialog by its model id.
    std::unique_ptr<wxMenu> file = bar->MakeMenu(0);
    // The commands carry their pictures.
    for (const char* command : {"Load", "Save", "Exit"}) {
        EXPECT_TRUE(file->FindItem(file->FindItem(command))->GetBitmap().IsOk()) << command;
    }
    wxCommandEvent exit(wxEVT_MENU, file->FindItem("Exit"));
    bar->ProcessWindowEvent(exit);
    EXPECT_TRUE(FlushUntil([&] { return !m_view->IsShown(); }));
}

} // namespace

namespace {

// Writer mode 1's tab through the notebook's own events: both tool pages take the tab clicked,
// whichever handler the toolkit calls first, and the bulk box's page has no runs offline.
TEST_F(QuadrixDlgView, TheToolPagesFollowATabClickedInTheNotebook) {
    platform::ScriptedPrompt prompt(std::vector<int>(8, IDOK));
    platform::ScopedPrompt scoped(prompt);
    sGlobalSetting& s = g_GlobalSetting;
    s.Mode = 1;
    s.SupportWriter = {1};
    Open();
    ASSERT_TRUE(m_view->Started());
    auto* icp = dynamic_cast<CDialogWriterForK210Tessaron*>(m_dialog->WriterPage(sWriterPageRow::kICP));
    auto* pellock = dynamic_cast<CDialogWriterForPellock*>(m_dialog->WriterPage(sWriterPageRow::kPellock));
    ASSERT_NE(icp, nullptr);
    ASSERT_NE(pellock, nullptr);
    auto* kvd5 = dynamic_cast<CDialogWriterForKVD5View*>(m_view->WriterPageView(sWriterPageRow::kKVD5));
    ASSERT_NE(kvd5, nullptr);
    for (const int tab : {1, 0, 1}) {
        SCOPED_TRACE(tab);
        m_view->TabControl()->SetSelection(static_cast<size_t>(tab));
        Flush();
        EXPECT_EQ(m_dialog->Tabs().GetCurSel(), tab);
        EXPECT_EQ(icp->GetICPMode() == CDialogWriterForK210Tessaron::kModeOffline, tab == 1);
        EXPECT_EQ(pellock->GetWriterMode(), tab);
        EXPECT_EQ(kvd5->StartButton()->IsEnabled(), tab == 0);
        EXPECT_EQ(kvd5->UploadButton()->IsEnabled(), tab == 0);
    }
    // A run's end turns the page's controls back on, but not those two.
    auto& kvd5Page = dynamic_cast<CDialogWriterForKVD5&>(kvd5->Page());
    std::thread([&] {
        PostMessageA(kvd5Page.Frame().Window(), sGangPage::kPageMessage, CWriterPageFrame::kCodeControls, 1);
    }).join();
    Flush();
    EXPECT_TRUE(kvd5->FindWindow(CDialogWriterForKVD5View::kIdDownload)->IsEnabled());
    EXPECT_FALSE(kvd5->StartButton()->IsEnabled());
    EXPECT_FALSE(kvd5->UploadButton()->IsEnabled());
    s.SupportWriter.clear();
    s.WriterId = 0;
}

// Every control a page shows has room at the window's opening size, in each mode and style.
TEST_F(QuadrixDlgView, EveryShownControlHasASizeAtTheOpeningSize) {
    platform::ScriptedPrompt prompt(std::vector<int>(64, IDOK));
    platform::ScopedPrompt scoped(prompt);
    struct Case {
        int mode;
        int style;
        int writer;
    };
    const Case cases[] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {3, 4, 0}, {1, 1, 1}, {1, 1, 2}, {1, 1, 3}, {1, 1, 4}};
    sGlobalSetting& s = g_GlobalSetting;
    const int savedStyle = s.UIStyle;
    for (const Case& test : cases) {
        SCOPED_TRACE("mode " + std::to_string(test.mode) + " style " + std::to_string(test.style) +
                     " writer " + std::to_string(test.writer));
        s.Mode = test.mode;
        s.UIStyle = test.style;
        s.SupportWriter = test.writer == 0 ? std::vector<int32_t>{} : std::vector<int32_t>{test.writer};
        Open();
        ASSERT_TRUE(m_view->Started());
        Flush();
        std::function<void(wxWindow*)> check = [&](wxWindow* window) {
            for (wxWindow* child : window->GetChildren()) {
                if (!child->IsShown()) {
                    continue;
                }
                const auto* text = dynamic_cast<wxStaticText*>(child);
                // An empty label needs no room.
                if (text == nullptr || !text->GetLabel().empty()) {
                    const wxSize size = child->GetSize();
                    EXPECT_TRUE(size.x > 0 && size.y > 0)
                        << child->GetClassInfo()->GetClassName() << " \"" << child->GetLabel() << "\" "
                        << size.x << "x" << size.y;
                }
                check(child);
            }
        };
        check(m_view);
        // The window opens at its content's top-left corner, and in every writer mode it fits
        // its screen's width without scrolling sideways.
        EXPECT_EQ(m_view->Scroller()->GetViewStart(), wxPoint(0, 0));
        EXPECT_LE(m_view->GetMaxSize().x, wxDisplay(0u).GetClientArea().width);
        m_view->Close();
        delete m_view;
        m_view = nullptr;
        m_dialog.reset();
        Flush();
    }
    s.UIStyle = savedStyle;
    s.SupportWriter.clear();
    s.WriterId = 0;
}

// On a screen smaller than the window, scroll bars bring the lowest controls into reach; the
// window cannot be made larger than its content nor smaller than 400 x 400.
TEST_F(QuadrixDlgView, ASmallWindowScrollsToEveryControl) {
    Open();
    ASSERT_TRUE(m_view->Started());
    const wxSize full = m_view->GetSize();
    EXPECT_EQ(m_view->GetMaxSize(), full);
    EXPECT_EQ(m_view->GetMinSize(), wxSize(CQuadrixDlgView::kSmallestSize, CQuadrixDlgView::kSmallestSize));
    EXPECT_FALSE(m_view->Scroller()->HasScrollbar(wxVERTICAL) &&
                 m_view->Scroller()->GetScrollRange(wxVERTICAL) >
                     m_view->Scroller()->GetScrollThumb(wxVERTICAL))
        << "everything shows at the full size";

    m_view->SetSize(wxSize(std::min(full.x, 700), std::min(full.y, 500)));
    Flush();
    CDialogScrollerView* scroller = m_view->Scroller();
    int unitX = 0;
    int unitY = 0;
    scroller->GetScrollPixelsPerUnit(&unitX, &unitY);
    EXPECT_EQ(unitY, CDialogScrollerView::kLineStep);
    EXPECT_GT(scroller->GetVirtualSize().y, scroller->GetClientSize().y);
    // The last row's Load button lies below the visible area until the area scrolls down.
    wxWindow* lowest = m_view->WriterPageView(sWriterPageRow::kSonavel1);
    ASSERT_NE(lowest, nullptr);
    const auto bottomInView = [&] {
        const wxRect rect = lowest->GetScreenRect();
        const wxRect area = scroller->GetScreenRect();
        return rect.GetBottom() <= area.GetBottom();
    };
    EXPECT_FALSE(bottomInView());
    scroller->Scroll(0, scroller->GetVirtualSize().y);
    Flush();
    EXPECT_TRUE(bottomInView());
}

} // namespace

namespace {

// What the window shows grows after it opened: the gang page fills in its box's lines, a file
// loaded shows the chip's lines. The window grows with it, so it still shows everything from the
// top, with nothing to scroll.
TEST_F(QuadrixDlgView, TheWindowFitsAgainWhenItsContentGrows) {
    g_GlobalSetting.Mode = 3;
    Open();
    ASSERT_TRUE(m_view->Started());
    auto* writer = dynamic_cast<CDialogWriterForQuadrixOTP*>(m_dialog->WriterPage(sWriterPageRow::kOTPGang));
    CMyDialogView* page = m_view->WriterPageView(sWriterPageRow::kOTPGang);
    ASSERT_NE(writer, nullptr);
    ASSERT_NE(page, nullptr);
    const auto* firmware = dynamic_cast<wxStaticText*>(page->FindWindow(CGangWriterPageView::kIdInfo1));
    ASSERT_NE(firmware, nullptr);
    // What the page's worker reports when it has read its box.
    std::thread([&] {
        writer->Frame().PostCode(CWriterPageFrame::kCodeDeviceInfo, 0,
                                 "Firmware Version: 04.00.00.01\nSPIFlash1 ID: EF.40.14.00, 1.00 MByte");
    }).join();
    ASSERT_TRUE(FlushUntil([&] { return firmware->GetLabel().StartsWith("Firmware"); }));
    // A file that is no object: the chip's lines say so.
    const std::string file = m_dir.Write("plain.bin", std::string(1000, 'x'));
    m_view->m_askOpenFile = [&](std::string_view) { return file; };
    wxCommandEvent click(wxEVT_BUTTON, CQuadrixDlg::kLoadIds[0]);
    Deliver(m_view->RowLoad(1), click);
    const wxWindow* chipLine = m_view->FindWindow(CQuadrixDlg::kPackageLineId);
    ASSERT_NE(chipLine, nullptr);
    ASSERT_TRUE(FlushUntil([&] { return chipLine->IsShown(); }));
    Flush();

    CDialogScrollerView* scroller = m_view->Scroller();
    EXPECT_LE(scroller->GetVirtualSize().y, scroller->GetClientSize().y) << "a part is out of view";
    EXPECT_EQ(scroller->GetViewStart(), wxPoint(0, 0));
    const wxRect area = scroller->GetScreenRect();
    const wxWindow* status = page->FindWindow(CGangWriterPageView::kIdStatus);
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(area.Contains(status->GetScreenRect())) << "the status line is out of view";
}

} // namespace

namespace {

// The result of a gang run stays on the page until the operator takes another file or chip: what
// it was made with is gone then.
TEST_F(QuadrixDlgView, AGangRunsResultGivesWayToAnotherFileOrChip) {
    sChipInfo other = g_ChipInfoList.front();
    other.ChipName = "K243S32";
    g_ChipInfoList.push_back(other);
    g_GlobalSetting.Mode = 3;
    Open();
    ASSERT_TRUE(m_view->Started());
    auto* writer = dynamic_cast<CDialogWriterForQuadrixOTP*>(m_dialog->WriterPage(sWriterPageRow::kOTPGang));
    auto* page = dynamic_cast<CGangWriterPageView*>(m_view->WriterPageView(sWriterPageRow::kOTPGang));
    ASSERT_NE(writer, nullptr);
    ASSERT_NE(page, nullptr);
    // The page's worker is stopped: the test plays its run's messages itself.
    writer->StopAll();
    writer->Frame().Page().bConnected = true;
    const std::string failed = "SPIFlash 1 writing unsuccessfully!!!";
    const auto failRun = [&] {
        Click(page->StartButton());
        std::thread([&] {
            CWriterPageFrame& frame = writer->Frame();
            frame.PostCode(CWriterPageFrame::kCodeControls, 0);
            frame.PostCode(CWriterPageFrame::kCodeStatus, sGangPage::kRed, failed);
            frame.PostCode(CWriterPageFrame::kCodeControls, 1);
            frame.PostCode(CWriterPageFrame::kCodeStatus, sGangPage::kGreen, "Connect");
        }).join();
        ASSERT_TRUE(FlushUntil([&] { return page->DeviceLine()->GetLabel() == "Connect"; }));
        ASSERT_EQ(page->StatusLine()->GetLabel(), failed);
    };

    failRun();
    const std::string file = m_dir.Write("next.bin", std::string(100, 'x'));
    m_view->m_askOpenFile = [&](std::string_view) { return file; };
    wxCommandEvent load(wxEVT_BUTTON, CQuadrixDlg::kLoadIds[0]);
    Deliver(m_view->RowLoad(1), load);
    EXPECT_EQ(page->StatusLine()->GetLabel(), "Connect") << "after another file";
    EXPECT_EQ(page->DeviceLine()->GetLabel(), "");

    failRun();
    ASSERT_EQ(m_dialog->SelectChip("K243S16"), 1);
    EXPECT_EQ(page->StatusLine()->GetLabel(), failed) << "the same chip again changes nothing";
    ASSERT_EQ(m_dialog->SelectChip("K243S32"), 1);
    EXPECT_EQ(page->StatusLine()->GetLabel(), "Connect") << "after another chip";
}

} // namespace

namespace {

// At the window's opening size the chip page has the room its names and options need.
TEST_F(QuadrixDlgView, TheChipPageShowsItsTextsWholeAtTheOpeningSize) {
    Open();
    ASSERT_TRUE(m_view->Started());
    Flush();
    const CChipPropertyPageView* page = m_view->ChipPageView(CQuadrixDlg::K243);
    ASSERT_TRUE(page->IsShown());
    ExpectChipPageTextsWhole(*page);
}

} // namespace

namespace {

// The file watchers report twice a second whether or not their file changed: a report that
// changes nothing leaves every control as it is (an idle window would otherwise lay out and
// redraw its rows and page each time), and one that changes the line shows it.
TEST_F(QuadrixDlgView, AReportThatChangesNothingTouchesNoControl) {
    Open();
    ASSERT_TRUE(m_view->Started());
    Flush();
    const std::string line = "Modify Time:2026/01/01 00:00\tChecksum/CRC32:0x0001/0x2\tLength:1";
    m_dialog->OnFileInfoMsg(line, 1);
    Flush();
    ASSERT_EQ(m_view->RowInfo(1)->GetLabel(), wxString(line));
    // Marks no view would put there itself.
    auto* chipName = m_view->FindWindow(CQuadrixDlg::kChipNameId);
    ASSERT_NE(chipName, nullptr);
    chipName->SetLabel("untouched");
    m_view->RowCheck(2)->SetValue(false);

    m_dialog->OnFileInfoMsg(line, 1);
    Flush();
    EXPECT_EQ(chipName->GetLabel(), "untouched");
    EXPECT_FALSE(m_view->RowCheck(2)->GetValue());

    m_dialog->OnFileInfoMsg(line + " ", 1);
    Flush();
    EXPECT_EQ(m_view->RowInfo(1)->GetLabel(), wxString(line + " "));
}

} // namespace
