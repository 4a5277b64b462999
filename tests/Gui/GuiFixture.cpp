#include "GuiFixture.h"

#include <wx/app.h>

GuiTest::GuiTest() : m_frame(new wxFrame(nullptr, wxID_ANY, "test", wxDefaultPosition, wxSize(400, 300))) {
    m_frame->Show();
}

void GuiTest::TearDown() {
    if (m_frame) {
        m_frame->Destroy();
    }
    Flush();
    EXPECT_FALSE(m_frame) << "the test's frame outlived the test";
}

void GuiTest::Flush() {
    wxTheApp->ProcessPendingEvents();
    // Idle time is when windows scheduled for destruction go.
    wxTheApp->ProcessIdle();
}

bool Deliver(wxWindow* window, wxEvent& event) {
    event.SetEventObject(window);
    event.SetId(window->GetId());
    return window->GetEventHandler()->ProcessEvent(event) && !event.GetSkipped();
}
