/*
 * Does by hand what a running main loop would do: Flush drains pending events and then idle work,
 * FlushUntil repeats that while another thread may still be posting, and Click and Tick build
 * command events that Deliver pushes through the window's own handlers. TearDown relies on the
 * same Flush to carry out the frame's deferred destruction.
 */
#include "GuiFixture.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/stattext.h>

#include <chrono>
#include <thread>

GuiTest::GuiTest() : m_frame(new wxFrame(nullptr, wxID_ANY, "test", wxDefaultPosition, wxSize(400, 300))) {
    m_frame->Show();
}

void GuiTest::TearDown() {
    if (m_frame) {
        m_frame->Destroy();
    }
    // Destroy only schedules a top-level window; the weak reference turns null once idle
    // processing has deleted it.
    Flush();
    EXPECT_FALSE(m_frame) << "the test's frame outlived the test";
}

void GuiTest::Flush() {
    wxTheApp->ProcessPendingEvents();
    // Idle time is when windows scheduled for destruction go.
    wxTheApp->ProcessIdle();
}

bool GuiTest::FlushUntil(const std::function<bool()>& condition) {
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

std::string GuiTest::Label(wxWindow* view, int id) {
    auto* label = Control<wxStaticText>(view, id);
    return label != nullptr ? label->GetLabel().ToStdString() : std::string();
}

void GuiTest::Click(wxWindow* button) {
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    Deliver(button, click);
}

void GuiTest::Tick(wxCheckBox* box, bool checked) {
    // SetValue raises no event of its own, so handlers hear of the change through the one
    // delivered below.
    box->SetValue(checked);
    wxCommandEvent event(wxEVT_CHECKBOX, box->GetId());
    event.SetInt(checked ? 1 : 0);
    Deliver(box, event);
}

bool Deliver(wxWindow* window, wxEvent& event) {
    event.SetEventObject(window);
    event.SetId(window->GetId());
    return window->GetEventHandler()->ProcessEvent(event) && !event.GetSkipped();
}
