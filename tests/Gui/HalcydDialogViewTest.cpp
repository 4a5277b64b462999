// The driver's dialog windows over their toolkit-free dialogs: the breakpoint page as the table
// fills it and as typing changes it, OK reading it back; the USB dialogs' stored choices; the
// firmware note following its note; the flash check's window ending with the check.
#include "GuiFixture.h"

#include "Dialogs/C_HWConfigDlg.h"
#include "Dialogs/C_HWConfigDlgView.h"
#include "Dialogs/C_QueryUpdateUsbIceFwDlgView.h"
#include "Dialogs/C_USBSelectDlgView.h"
#include "Dialogs/C_UsbIceFwUpdateSelectDlgView.h"
#include "WIce/CMsgDlg.h"
#include "WIce/CMsgDlgView.h"
#include "WIce/C_HWBreakTable.h"
#include "WIce/C_WriterCheckDlgView.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/notebook.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <functional>

namespace {

// Looks through all descendants of the parent, so controls on notebook pages are found too. Null
// comes back for a missing id and for a control of another type alike; the failure is recorded but
// does not stop the test, so a caller that needs to stop there asserts on the result.
template <class Control> Control* Child(wxWindow* parent, int id) {
    auto* control = dynamic_cast<Control*>(wxWindow::FindWindowById(id, parent));
    EXPECT_NE(control, nullptr) << "control " << id;
    return control;
}

// Runs the dialog modally while `drive` works its controls; the modal result.
int RunModal(wxDialog& dialog, std::function<void()> drive) {
    // Queued before ShowModal blocks, so it runs inside the modal loop, where the dialog can be
    // ended.
    dialog.CallAfter([&dialog, drive] {
        drive();
        // A drive that pressed OK has already ended the dialog. One that did not gets wxID_CANCEL
        // here, so the test fails on the result instead of hanging in ShowModal.
        if (dialog.IsModal()) {
            dialog.EndModal(wxID_CANCEL);
        }
    });
    return dialog.ShowModal();
}

// The event starts at the button and, being a command event, travels up to its parents, so a
// handler bound on the dialog sees it as well.
void Press(wxWindow* dialog, int id) {
    wxCommandEvent event(wxEVT_BUTTON, id);
    Deliver(Child<wxButton>(dialog, id), event);
}

class HalcydDialogViewTest : public GuiTest {};

TEST_F(HalcydDialogViewTest, BreakpointPageShowsTheTableAndOkReadsTheEditsBack) {
    C_HWBreakTable table;
    // Entry 0 with mask 0xF9: full bank and offset, data don't-care, an opcode read.
    table.SetDataEntry(0, true, 0x12ABCD, 0x00, C_HWBreakTable::kOpcodeRead, 0xF9);
    table.SetCountEntry(2, true, 0x34, 9);
    const C_HWConfigDlg::Info info{0x11223344, 0xA, 0xB};
    C_HWConfigDlg dialog;
    // Setup comes before the view is built, because the controls are expected to show the table's
    // values as soon as they exist.
    ASSERT_EQ(dialog.Setup(&info, table.Data(), 64 * 1024, "K210L", 7), 1);
    C_HWConfigDlgView view(Frame(), dialog);
    EXPECT_EQ(view.GetTitle(), "ICE Configuration");
    // The address 0x12ABCD is split over two boxes, bank 12 and offset ABCD; the data byte shows
    // as XX because the mask leaves it out of the comparison.
    EXPECT_EQ(Child<wxTextCtrl>(&view, 1020)->GetValue(), "12");
    EXPECT_EQ(Child<wxTextCtrl>(&view, 1021)->GetValue(), "ABCD");
    EXPECT_EQ(Child<wxTextCtrl>(&view, 1022)->GetValue(), "XX");
    EXPECT_EQ(Child<wxChoice>(&view, 1023)->GetStringSelection(), "(OpCode, Read)");
    // The page shows one more than the table holds: the 9 set above appears as 10, and the 256
    // that remains of the typed 300 is read back as 255, the most a BYTE can hold.
    EXPECT_EQ(Child<wxTextCtrl>(&view, 1037)->GetValue(), "10");
    EXPECT_EQ(Child<wxStaticText>(&view, 1044)->GetLabel(), "11223344");
    EXPECT_EQ(Child<wxStaticText>(&view, 1043)->GetLabel(), "64K");

    const int result = RunModal(view, [&view] {
        // Counts stop at 256; a wildcard hex edit keeps hex digits and X, in capitals.
        Child<wxTextCtrl>(&view, 1037)->SetValue("300");
        EXPECT_EQ(Child<wxTextCtrl>(&view, 1037)->GetValue(), "256");
        Child<wxTextCtrl>(&view, 1021)->SetValue("1a2x");
        EXPECT_EQ(Child<wxTextCtrl>(&view, 1021)->GetValue(), "1A2X");
        // A condition checks both breakpoints it joins.
        auto* condition = Child<wxCheckBox>(&view, 1038);
        // Unlike a text box, a checkbox set from code raises no event, so one is delivered
        // separately; Deliver fills in the id left out of its constructor.
        condition->SetValue(true);
        wxCommandEvent checked(wxEVT_CHECKBOX);
        checked.SetInt(1);
        Deliver(condition, checked);
        EXPECT_TRUE(Child<wxCheckBox>(&view, 1034)->GetValue());
        Press(&view, wxID_OK);
    });
    EXPECT_EQ(result, wxID_OK);
    bool enable = false;
    DWORD address = 0;
    BYTE count = 0;
    // Setup was given the table's own data, so the edits accepted by OK are looked for in the
    // table itself.
    table.GetCountEntry(2, &enable, &address, &count);
    EXPECT_EQ(count, 255);
    EXPECT_TRUE(table.TestBit(17));
    BYTE data = 0;
    BYTE kind = 0;
    BYTE mask = 0;
    table.GetDataEntry(0, &enable, &address, &data, &kind, &mask);
    // Only the three fixed digits are compared: 1A2X must give 0x1A2 in bits 4 to 15, while the
    // bank and the wildcard digit are masked out.
    EXPECT_EQ(address & 0xFFF0, 0x1A20u);
    // The last offset digit is a wildcard now: its compare bit (bit 3) is off.
    EXPECT_EQ(mask & 0x08, 0);
}

TEST_F(HalcydDialogViewTest, TheHistoryPageSitsBesideTheTabsAndKeepsItsChoices) {
    C_HWBreakTable table;
    const C_HWConfigDlg::Info info{};
    C_HWConfigDlg dialog;
    ASSERT_EQ(dialog.Setup(&info, table.Data(), 1024, "K210L", 0), 1);
    C_HWConfigDlgView view(Frame(), dialog);
    // The history page is a descendant of the view but not one of the notebook's two tabs, and it
    // starts hidden.
    auto* page = Child<wxWindow>(&view, C_TabHistory::kTemplate);
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->IsShown());
    EXPECT_EQ(Child<wxNotebook>(&view, 1018)->GetPageCount(), 2u);
    auto* instruction = Child<wxRadioButton>(&view, 1039);
    auto* cycle = Child<wxRadioButton>(&view, 1040);
    auto* fullBreak = Child<wxCheckBox>(&view, 1041);
    ASSERT_TRUE(instruction && cycle && fullBreak);
    EXPECT_EQ(instruction->GetLabel(), "Each line diaplys an instruction.");
    EXPECT_EQ(cycle->GetLabel(), "Each line displays a clock cycle.");
    EXPECT_EQ(fullBreak->GetLabel(), "History Full Break");
    EXPECT_TRUE(instruction->GetValue());
    EXPECT_FALSE(fullBreak->GetValue());

    // The choice must reach the page object through the delivered event alone, as no OK is pressed
    // in this test.
    cycle->SetValue(true);
    wxCommandEvent chosen(wxEVT_RADIOBUTTON, 1040);
    chosen.SetInt(1);
    Deliver(cycle, chosen);
    fullBreak->SetValue(true);
    wxCommandEvent checked(wxEVT_CHECKBOX, 1041);
    checked.SetInt(1);
    Deliver(fullBreak, checked);
    EXPECT_EQ(dialog.HistoryPage().DisplayMode(), 1);
    EXPECT_TRUE(dialog.HistoryPage().FullBreak());
    // A mode of 2 is refused with 0 and leaves the earlier choice of 1 in place.
    EXPECT_EQ(dialog.HistoryPage().SetDisplayMode(2), 0);
    EXPECT_EQ(dialog.HistoryPage().DisplayMode(), 1);
}

TEST_F(HalcydDialogViewTest, UsbDialogsStoreWhatOkSaw) {
    C_QueryUpdateUsbIceFwDlg query;
    C_QueryUpdateUsbIceFwDlgView queryView(Frame(), query);
    EXPECT_FALSE(Child<wxCheckBox>(&queryView, 1058)->GetValue());
    EXPECT_TRUE(Child<wxCheckBox>(&queryView, 1059)->GetValue());
    EXPECT_EQ(RunModal(queryView,
                       [&queryView] {
                           // No checkbox events are sent here, so the stored answers come from OK
                           // reading the boxes. Both are flipped from their defaults, which shows
                           // that each one is stored.
                           Child<wxCheckBox>(&queryView, 1058)->SetValue(true);
                           Child<wxCheckBox>(&queryView, 1059)->SetValue(false);
                           Press(&queryView, wxID_OK);
                       }),
              wxID_OK);
    EXPECT_TRUE(query.Update());
    EXPECT_FALSE(query.ShowNextTime());

    C_UsbIceFwUpdateSelectDlg speed;
    // The ids run against the order one might expect to check: selection 1 is the button 1058 and
    // selection 0 is 1057.
    speed.SetSelection(1);
    C_UsbIceFwUpdateSelectDlgView speedView(Frame(), speed);
    EXPECT_TRUE(Child<wxRadioButton>(&speedView, 1058)->GetValue());
    RunModal(speedView, [&speedView] {
        Child<wxRadioButton>(&speedView, 1057)->SetValue(true);
        Press(&speedView, wxID_OK);
    });
    EXPECT_EQ(speed.Selection(), 0);

    C_USBSelectDlg boxes;
    boxes.SetCount(3);
    boxes.SetSelection(1);
    C_USBSelectDlgView boxesView(Frame(), boxes);
    auto* combo = Child<wxChoice>(&boxesView, 1056);
    ASSERT_EQ(combo->GetCount(), 3u);
    // Names count from zero with three digits, so the last of three boxes is 002.
    EXPECT_EQ(combo->GetString(2), "USB_ICE#002");
    EXPECT_EQ(combo->GetSelection(), 1);
    // Run opens the modal loop itself, so RunModal cannot be used and the drive step is queued by
    // hand. There is no fallback cancel here: the press on OK has to end the dialog or Run does
    // not return.
    boxesView.CallAfter([&boxesView, combo] {
        combo->SetSelection(2);
        Press(&boxesView, wxID_OK);
    });
    EXPECT_EQ(boxesView.Run(), wxID_OK);
    EXPECT_EQ(boxes.Selection(), 2);
    // Nothing to choose from: the window never shows.
    C_USBSelectDlg none;
    none.SetCount(0);
    C_USBSelectDlgView noneView(Frame(), none);
    EXPECT_EQ(noneView.Run(), wxID_CANCEL);
}

// CMsgDlgView::Update hands back no window, so the note's window is recognised among the top-level
// ones by its percent label. Windows already scheduled for deletion stay in that list until idle
// time and are passed over.
wxWindow* NoteWindow() {
    for (wxWindow* window : wxTopLevelWindows) {
        if (!window->IsBeingDeleted() && wxWindow::FindWindowById(1059, window) != nullptr) {
            return window;
        }
    }
    return nullptr;
}

TEST_F(HalcydDialogViewTest, TheFirmwareNoteWindowFollowsItsNote) {
    CMsgDlg note;
    note.SetIcpFlag(true);
    note.Open("update");
    // The window changes when Update is given a fresh snapshot, so each change to the note below
    // is followed by another call. The last argument says whether a window may be opened.
    CMsgDlgView::Update(&note, note.Snapshot(), true);
    wxWindow* window = NoteWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(Child<wxStaticText>(window, 1061)->GetLabel(), "Please DO NOT disconnect the ICP Writer.");
    EXPECT_EQ(Child<wxStaticText>(window, 1059)->GetLabel(), "0%");
    note.Percent(42);
    CMsgDlgView::Update(&note, note.Snapshot(), true);
    EXPECT_EQ(Child<wxStaticText>(window, 1059)->GetLabel(), "42%");
    note.Close();
    CMsgDlgView::Update(&note, note.Snapshot(), true);
    // Carries out any deferred deletion now, so the closed window is gone before the note is
    // opened again.
    Flush();
    EXPECT_EQ(NoteWindow(), nullptr);
    // Where no window may open, none does.
    note.Open("update");
    CMsgDlgView::Update(&note, note.Snapshot(), false);
    EXPECT_EQ(NoteWindow(), nullptr);
    note.Close();
}

// Answers IDOK at once, so no message box can block the test, and keeps each question as "caption:
// text". The views are copied into strings because their text need not outlive the call.
class RecordingPrompt final : public platform::IPrompt {
public:
    int Ask(HWND, std::string_view text, std::string_view caption, UINT) override {
        asked.emplace_back(std::string(caption) + ": " + std::string(text));
        return IDOK;
    }
    std::vector<std::string> asked;
};

TEST_F(HalcydDialogViewTest, TheFlashCheckWindowEndsWithTheCheck) {
    C_WriterCheckDlg check(0x1000, 0x2000);
    RecordingPrompt prompt;
    C_WriterCheckDlgView view(Frame(), check, prompt);
    // Nothing is queued to press a button, so the window has to end by itself. Run gives the
    // check's E_FAIL here, not a button id as the USB dialog does.
    EXPECT_EQ(view.Run(), E_FAIL);
    // Comparing the whole list also catches a message shown twice.
    EXPECT_EQ(prompt.asked, (std::vector<std::string>{"K210: Flash check fail. (H/W ERR)"}));
    EXPECT_FALSE(view.IsModal());
}

} // namespace
