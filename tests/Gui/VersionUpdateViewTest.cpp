// The update notice's window: hidden until the checker's offer, then the four texts in their
// colours, the progress once the download reports, and the user's answer passed on.
#include "App/Update/CDlgVersionUpdateView.h"
#include "Dialogs/CColoredButtonView.h"
#include "GuiFixture.h"

#include <wx/gauge.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {

// The test joins the update notice, its window and an action that records the answers, and follows
// one exchange after another. An offer or a progress step is put into the notice, ShowState brings
// it to the window, and a click or a key comes back as a call on the action. ShowState has to
// follow each change to the notice before the controls are read. The stages share one notice, so
// later offers also show that what an earlier download left behind is cleared.
class RecordingAction final : public CVersionCheckerAction {
public:
    void RequestUpdate() override { calls += "yes;"; }
    void RemindLater() override { calls += "no;"; }
    // Each answer adds one word, so the text shows the order of the answers and would also show
    // one passed on twice.
    std::string calls;
};

class VersionUpdateView : public GuiTest {
protected:
    // The command event is built by hand with the button's id and the button as its source, as a
    // real click would carry them. The flush then handles whatever the click has queued.
    void Click(CColoredButtonView* button) {
        wxCommandEvent event(wxEVT_BUTTON, button->GetId());
        event.SetEventObject(button);
        Deliver(button, event);
        Flush();
    }

    // Declared ahead of the notice, which takes its address: members are destroyed in reverse
    // order, so the action outlives the notice.
    RecordingAction m_action;
    CDlgVersionUpdate m_notice{&m_action};
};

TEST_F(VersionUpdateView, TheNoticeShowsTheOfferAndTheDownloadAndPassesTheAnswerOn) {
    auto* view = new CDlgVersionUpdateView(Frame(), m_notice);
    EXPECT_EQ(view->GetTitle(), "Version Update");
    EXPECT_FALSE(view->IsShown());
    EXPECT_EQ(view->YesButton()->Button().m_crTextColor, 0xFF8000u);
    // wxColour reads a single number with red in the lowest byte, so 0x408000 is red 0x00, green
    // 0x80 and blue 0x40.
    EXPECT_EQ(view->Label(CDlgVersionUpdate::IdCurrentVersion)->GetForegroundColour(), wxColour(0x408000));
    EXPECT_EQ(view->Label(CDlgVersionUpdate::IdLatestVersion)->GetForegroundColour(), wxColour(0x400080));

    m_notice.ShowNotice({"Flashpress", "1.00.000", "1.2.0", "fixes\r\nmore"});
    view->ShowState();
    Flush();
    EXPECT_TRUE(view->IsShown());
    EXPECT_EQ(view->Label(CDlgVersionUpdate::IdToolName)->GetLabel(), "Flashpress");
    EXPECT_EQ(view->Label(CDlgVersionUpdate::IdCurrentVersion)->GetLabel(), "V1.00.000");
    EXPECT_EQ(view->Label(CDlgVersionUpdate::IdLatestVersion)->GetLabel(), "V1.2.0");
    // The note arrives with "\r\n" and reads back with a plain "\n".
    EXPECT_EQ(view->Note()->GetValue(), "fixes\nmore");
    EXPECT_FALSE(view->Progress()->IsShown());
    EXPECT_FALSE(view->ProgressText()->IsShown());

    Click(view->YesButton());
    EXPECT_EQ(m_action.calls, "yes;");
    // Both buttons go off after Yes, so the answer cannot be repeated or changed during the
    // download.
    EXPECT_FALSE(view->YesButton()->IsEnabled());
    EXPECT_FALSE(view->NoButton()->IsEnabled());
    m_notice.ShowProgress({50, "Download [new.tar]..."});
    view->ShowState();
    EXPECT_TRUE(view->Progress()->IsShown());
    EXPECT_EQ(view->Progress()->GetValue(), 50);
    EXPECT_EQ(view->ProgressText()->GetLabel(), "Download [new.tar]...");

    // A later offer (the next day's) is answered No: the notice goes.
    m_notice.ShowNotice({"Flashpress", "1.00.000", "1.3.0", ""});
    view->ShowState();
    // The new offer must hide the progress bar that the 50 percent report had brought up.
    EXPECT_FALSE(view->Progress()->IsShown());
    Click(view->NoButton());
    EXPECT_EQ(m_action.calls, "yes;no;");
    EXPECT_FALSE(view->IsShown());

    // Escape is No as well.
    m_notice.ShowNotice({"Flashpress", "1.00.000", "1.4.0", ""});
    view->ShowState();
    // wxWidgets sends this event before the focused control gets the key, so Escape can be caught
    // wherever the focus is.
    wxKeyEvent escape(wxEVT_CHAR_HOOK);
    escape.m_keyCode = WXK_ESCAPE;
    escape.SetEventObject(view);
    Deliver(view, escape);
    EXPECT_EQ(m_action.calls, "yes;no;no;");
    EXPECT_FALSE(view->IsShown());
}

} // namespace
