#include "Dialogs/CMyDialogView.h"
#include "Dialogs/CMyTabControlView.h"

#include "GuiFixture.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/panel.h>

namespace {

// The logic the views show outlives them.
class PageView : public GuiTest {
protected:
    CMyDialog m_page;
    CMyTabControl m_tabs;
};

} // namespace

TEST_F(PageView, AnOkCommandInAPageLeavesTheDialogOpen) {
    CMyDialog& page = m_page;
    auto* dialog = new wxDialog(Frame(), wxID_ANY, "page"); // the frame owns its children
    auto* view = new CMyDialogView(dialog, page);
    auto* ok = new wxButton(view, wxID_OK, "OK");
    dialog->Show();

    wxCommandEvent pressed(wxEVT_BUTTON, wxID_OK);
    Deliver(ok, pressed);
    EXPECT_TRUE(dialog->IsShown());
    EXPECT_EQ(&view->Page(), &page);

    // The same command outside a page ends the dialog, so the page is what keeps it open.
    auto* outside = new wxButton(dialog, wxID_OK, "OK");
    wxCommandEvent direct(wxEVT_BUTTON, wxID_OK);
    Deliver(outside, direct);
    EXPECT_FALSE(dialog->IsShown());
}

TEST_F(PageView, TabsFollowTheTabControlBothWays) {
    CMyTabControl& tabs = m_tabs;
    auto* view = new CMyTabControlView(Frame(), wxID_ANY, tabs); // the frame owns its children
    ASSERT_TRUE(view->AddTab(new wxPanel(view), "Writer"));
    ASSERT_TRUE(view->AddTab(new wxPanel(view), "Log"));
    EXPECT_EQ(tabs.GetItemCount(), 2);
    EXPECT_EQ(tabs.GetCurSel(), 0);
    EXPECT_EQ(view->GetPageText(1), "Log");
    EXPECT_EQ(view->GetBackgroundColour(), wxColour(0xF0, 0xF0, 0xF0));

    tabs.SetCurSel(1);
    EXPECT_EQ(view->GetSelection(), 1);

    view->SetSelection(0); // as a click on the tab does, with its page-change events
    Flush();
    EXPECT_EQ(tabs.GetCurSel(), 0);
}
