// The driver's dialogs without windows: the hex edit, the breakpoint page filled from and read
// back into the table, the information page, the configuration dialog's setup, the USB dialogs
// and the progress bar.
#include "Dialogs/CTextProgressCtrl.h"
#include "Dialogs/C_DownloadDlg.h"
#include "Dialogs/C_HWConfigDlg.h"
#include "Dialogs/C_HexEdit.h"
#include "Dialogs/C_QueryUpdateUsbIceFwDlg.h"
#include "Dialogs/C_USBSelectDlg.h"
#include "Dialogs/C_UsbIceFwUpdateSelectDlg.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using Table = std::array<BYTE, hwbreak::kTableSize>;

// The reset state: all zero but the access kinds of entries 0 and 1.
Table DefaultTable() {
    Table table{};
    table[5] = hwbreak::kDontCare;
    table[12] = hwbreak::kDontCare;
    return table;
}

// Entry 0 compares everything but its data, entry 1 two offset digits only, entries 2 and 3
// count, condition 0 is on.
Table SampleTable() {
    // Entries 0 and 1 take seven bytes each: address word, data, access kind, compare mask. Mask
    // bit 0 stands for the access kind, bits 1 and 2 for the data digits, bits 3 to 6 for the
    // offset digits and bit 7 for the bank. 0xF9 thus leaves out both data digits, and 0x48 keeps
    // the outer offset digits, shown as AXXD.
    Table table = DefaultTable();
    hwbreak::Put32(table, 0, 0x12ABCD);
    table[4] = 0x00;
    table[5] = 0xFF;
    table[6] = 0xF9;
    hwbreak::Put32(table, 7, 0xA00D);
    table[11] = 0x00;
    table[12] = 0xF8;
    table[13] = 0x48;
    hwbreak::Put32(table, 14, 0x030100);
    // Counts are stored less one, so 9 shows as 10 and 255 as 256.
    table[18] = 9;
    hwbreak::Put32(table, 19, 0x0000FFFF);
    table[23] = 255;
    // Bits 0, 1 and 3 switch on those entries and bit 16 is condition 0; entry 2 stays off.
    hwbreak::Put32(table, hwbreak::kEnableAt, 0x1000B);
    return table;
}

TEST(HexEditTest, KeepsHexDigitsInCapitals) {
    struct Case {
        const char* typed;
        bool wildcard;
        const char* kept;
        bool mended;
    };
    // A change to capitals counts as mending just as a dropped character does; 09AF needs neither
    // and gives false.
    for (const Case& c : std::vector<Case>{{"1a2x", true, "1A2X", true},
                                           {"1a2x", false, "1A2", true},
                                           {"09AF", false, "09AF", false},
                                           {"g-9 x", true, "9X", true},
                                           {"12345", true, "1234", true}}) {
        // The second argument caps the length, so 12345 keeps its first four digits.
        C_HexEdit edit(c.wildcard, 4);
        EXPECT_EQ(edit.OnChange(c.typed), c.mended) << c.typed;
        EXPECT_EQ(edit.Text(), c.kept) << c.typed;
        if (c.mended) {
            EXPECT_EQ(edit.Caret(), edit.Text().size());
        }
    }
}

TEST(TabHWBreakTest, FillsFromTheTableAndReadsTheSameTableBack) {
    const Table table = SampleTable();
    C_TabHWBreak page;
    page.Fill(table);
    EXPECT_TRUE(page.Enabled(0));
    EXPECT_EQ(page.Bank(0), "12");
    EXPECT_EQ(page.Offset(0), "ABCD");
    EXPECT_EQ(page.Data(0), "XX");
    EXPECT_STREQ(C_TabHWBreak::kAccessKinds[page.Access(0)], "(OpCode, Read)");
    EXPECT_TRUE(page.Enabled(1));
    EXPECT_EQ(page.Bank(1), "XX");
    EXPECT_EQ(page.Offset(1), "AXXD");
    EXPECT_EQ(page.Data(1), "XX");
    EXPECT_EQ(page.Access(1), 0);
    EXPECT_FALSE(page.Enabled(2));
    EXPECT_EQ(page.Bank(2), "03");
    EXPECT_EQ(page.Offset(2), "0100");
    EXPECT_EQ(page.Count(2), "10");
    EXPECT_TRUE(page.Enabled(3));
    EXPECT_EQ(page.Count(3), "256");
    EXPECT_TRUE(page.Condition(0));
    EXPECT_FALSE(page.Condition(1));

    // Reading back into the reset state, not into a copy of the sample, makes a byte that ReadBack
    // forgets show up as a difference. Digits shown as X come back as 0, which is why the sample
    // holds 0xA00D for AXXD.
    Table back = DefaultTable();
    page.ReadBack(back);
    EXPECT_EQ(back, table);
}

TEST(TabHWBreakTest, EditsFollowThePageRules) {
    C_TabHWBreak page;
    page.Fill(DefaultTable());
    // Condition 1 ties entries 2 and 3 together: setting it switches both on, and switching one
    // off drops the condition but leaves the other entry on.
    page.OnConditionCheck(1, true);
    EXPECT_TRUE(page.Enabled(2));
    EXPECT_TRUE(page.Enabled(3));
    page.OnBreakpointCheck(3, false);
    EXPECT_FALSE(page.Condition(1));
    EXPECT_TRUE(page.Enabled(2));
    // The bank has a single compare bit, so one X turns both of its digits into X.
    page.OnBankChange(0, "1x");
    EXPECT_EQ(page.Bank(0), "XX");
    struct Count {
        const char* typed;
        const char* shown;
        BYTE stored;
    };
    // Counts above 256 are cut to 256, a zero empties the field, letters are dropped, and an empty
    // field is stored as 0.
    for (const Count& c : std::vector<Count>{
             {"300", "256", 255}, {"0", "", 0}, {"", "", 0}, {"7", "7", 6}, {"a12", "12", 11}}) {
        // Entry 2 keeps its count in byte 18, the byte checked below.
        page.OnCountChange(2, c.typed);
        EXPECT_EQ(page.Count(2), c.shown) << c.typed;
        Table back = DefaultTable();
        page.ReadBack(back);
        EXPECT_EQ(back[18], c.stored) << c.typed;
    }
    // Short texts read zero-padded on the left; a data digit X and access "(Don't care)" clear
    // their compare bits.
    page.OnOffsetChange(0, "1F");
    page.OnBankChange(0, "2");
    page.OnDataChange(0, "X5");
    page.SelectAccess(0, 0);
    page.OnBreakpointCheck(0, true);
    Table back = DefaultTable();
    page.ReadBack(back);
    // Bank 2 reads as 02 and offset 1F as 001F, which together give 0x02001F.
    EXPECT_EQ(hwbreak::Get32(back, 0), 0x02001Fu);
    EXPECT_EQ(back[4], 0x05);
    EXPECT_EQ(back[5], 0xF8);
    EXPECT_EQ(back[6], 0xFA); // the high data digit and the access kind are not compared
    EXPECT_TRUE(hwbreak::EnableBit(back, 0));
    // Bit 17 is condition 1, cleared above when breakpoint 3 was switched off.
    EXPECT_FALSE(hwbreak::EnableBit(back, 17));
}

TEST(HWConfigDlgTest, SetupNeedsTheBlockAndTheTableAndOkWritesTheTable) {
    C_HWConfigDlg dialog;
    Table table = SampleTable();
    const C_HWConfigDlg::Info info{0x12345, 0x00450000, 0xABCD};
    // Setup gives 0 when either pointer is null and 1 when it accepts both.
    EXPECT_EQ(dialog.Setup(nullptr, table.data(), 0x80000, "K210L", 7), 0);
    EXPECT_EQ(dialog.Setup(&info, nullptr, 0x80000, "K210L", 7), 0);
    ASSERT_EQ(dialog.Setup(&info, table.data(), 0x80000, "K210L", 7), 1);
    // The pages are read after this call, which follows a successful Setup.
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.InfoPage().ChipItem(), "K210L");
    // The size goes in as bytes: 0x80000 is 524288, or 512 times 1024.
    EXPECT_EQ(dialog.InfoPage().Memory(), "512K");
    EXPECT_EQ(dialog.InfoPage().LibraryId(), "00012345");
    EXPECT_EQ(dialog.InfoPage().BoardId(), "00450000-0000ABCD");
    dialog.SelectTab(1);
    EXPECT_EQ(dialog.CurrentTab(), 1);
    // An index past the second tab leaves the current tab as it was.
    dialog.SelectTab(2);
    EXPECT_EQ(dialog.CurrentTab(), 1);
    dialog.BreakPage().OnBreakpointCheck(0, false);
    // OnOK takes no table: it writes through the pointer given to Setup, so the caller's table
    // must outlive the dialog.
    dialog.OnOK();
    EXPECT_FALSE(hwbreak::EnableBit(table, 0));
    EXPECT_FALSE(hwbreak::EnableBit(table, 16)); // its condition went with it
    EXPECT_EQ(dialog.Value(), 7u);
}

TEST(UsbDialogsTest, KeepTheirChoices) {
    C_USBSelectDlg select;
    std::vector<std::string> items;
    int selected = -1;
    // With no device to choose from, the dialog declines to open.
    select.SetCount(0);
    EXPECT_FALSE(select.OnInitDialog(items, selected));
    select.SetCount(3);
    select.SetSelection(2);
    ASSERT_TRUE(select.OnInitDialog(items, selected));
    EXPECT_EQ(items, (std::vector<std::string>{"USB_ICE#000", "USB_ICE#001", "USB_ICE#002"}));
    EXPECT_EQ(selected, 2);
    select.OnOK(1);
    EXPECT_EQ(select.Selection(), 1);

    C_UsbIceFwUpdateSelectDlg speed;
    // Radio ids follow the selection: 1057 is selection 0 and 1058 is selection 1.
    EXPECT_EQ(speed.CheckedRadioOnOpen(), 1057);
    speed.OnOK(1058);
    EXPECT_EQ(speed.Selection(), 1);
    EXPECT_EQ(speed.CheckedRadioOnOpen(), 1058);

    // Both start as the opposite of what is expected, so the checks prove that OnInitDialog writes
    // them.
    bool update = true, showNextTime = false;
    C_QueryUpdateUsbIceFwDlg::Instance().OnInitDialog(update, showNextTime);
    EXPECT_FALSE(update);
    EXPECT_TRUE(showNextTime);
    C_QueryUpdateUsbIceFwDlg::Instance().OnOK(true, false);
    C_QueryUpdateUsbIceFwDlg::Instance().OnInitDialog(update, showNextTime);
    EXPECT_TRUE(update);
    EXPECT_FALSE(showNextTime);
    // The instance is shared by the whole process, so the starting choices are put back for
    // whatever runs next.
    C_QueryUpdateUsbIceFwDlg::Instance().OnOK(false, true);
}

TEST(TextProgressCtrlTest, DrawsItsBarAndText) {
    CTextProgressCtrl bar;
    EXPECT_EQ(bar.SetPos(10), -1); // no window yet
    bar.Attach(200);
    // SetPos returns the previous position; 0 here shows that the 10 refused without a window was
    // not kept.
    EXPECT_EQ(bar.SetPos(50), 0);
    EXPECT_EQ(bar.Repaints(), 1);
    EXPECT_EQ(bar.SetPos(50), 50);
    EXPECT_EQ(bar.Repaints(), 1); // the bar did not move
    EXPECT_EQ(bar.Draw().barWidth, 100);
    EXPECT_EQ(bar.Draw().text, "50%");
    // SetStep likewise returns the step it replaces, 1 by default.
    EXPECT_EQ(bar.SetStep(5), 1);
    bar.StepIt();
    EXPECT_EQ(bar.Pos(), 55);
    EXPECT_TRUE(bar.SetWindowText("Erasing"));
    EXPECT_FALSE(bar.SetWindowText("Erasing"));
    EXPECT_EQ(bar.Draw().text, "Erasing");
    // The size counts the terminator, so 4 leaves room for three characters.
    EXPECT_EQ(bar.GetWindowText(4), "Era");
    // An empty range has no percentage to work out, so nothing is drawn.
    bar.SetRange(0, 0);
    EXPECT_FALSE(bar.Draw().draws);
    EXPECT_EQ(bar.BarColour(), CTextProgressCtrl::kSystemHighlight);
    EXPECT_EQ(bar.BackgroundColour(), CTextProgressCtrl::kSystemWindow);
}

} // namespace

namespace {

TEST(DownloadDlgTest, ShowsWhatTheWorkerReports) {
    C_DownloadDlg dialog;
    // The file name is what follows the last separator, backslash here and slash in the second
    // Setup.
    dialog.Setup("C:\\work\\objects\\demo.obj", C_DownloadDlg::kExternal, 0);
    EXPECT_EQ(dialog.Caption(), "External Object Downloading...");
    EXPECT_EQ(dialog.FileName(), "demo.obj");
    dialog.Setup("/objects/main.obj", 0, 0);
    EXPECT_EQ(dialog.Caption(), "Internal Object Downloading...");
    EXPECT_EQ(dialog.FileName(), "main.obj");
    dialog.Progress().Attach(100);

    platform::MessageRecorder window;
    // The arguments are the total and what remains: 196608 less 65536 makes 131072 done, or
    // 66.67%, which the bar cuts to 66.
    C_DownloadDlg::PostProgress(&window, 0x30000, 0x10000);
    C_DownloadDlg::PostClose(&window);
    const auto messages = window.Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].id, WM_DOWNLOAD_PROGRESS);
    EXPECT_EQ(messages[1].id, WM_CLOSE);
    // The recorder only stores messages, so the test hands the progress message to the dialog
    // itself.
    dialog.OnProgress(static_cast<DWORD>(messages[0].wParam), static_cast<DWORD>(messages[0].lParam));
    EXPECT_EQ(dialog.TotalText(), "196608");
    EXPECT_EQ(dialog.DoneText(), "131072");
    EXPECT_EQ(dialog.RemainingText(), "65536");
    EXPECT_EQ(dialog.PercentText(), "66.67%");
    EXPECT_EQ(dialog.Progress().Pos(), 66);
    // An empty object is wholly sent.
    dialog.OnProgress(0, 0);
    EXPECT_EQ(dialog.PercentText(), "100.00%");
    EXPECT_EQ(dialog.Progress().Pos(), 100);
}

} // namespace
