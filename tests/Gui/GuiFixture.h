// A shown frame per test, destroyed with everything in it before the test's own members go
// (views hold references to logic objects the test owns), plus a helper that drives windows
// through their own events.
#pragma once

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/weakref.h>

#include <functional>
#include <string>

class wxButton;
class wxCheckBox;

class GuiTest : public ::testing::Test {
protected:
    GuiTest();
    void TearDown() override;

    wxFrame* Frame() const { return m_frame; }
    // Delivers queued events and deferred deletions.
    static void Flush();
    // Flushes until the condition holds; false after 20 s without.
    static bool FlushUntil(const std::function<bool()>& condition);

    // The child of `view` with that id, of that type (a test failure when there is none).
    template <typename T> static T* Control(wxWindow* view, int id) {
        auto* control = dynamic_cast<T*>(view->FindWindow(id));
        EXPECT_NE(control, nullptr) << id;
        return control;
    }
    // The text of the static label with that id.
    static std::string Label(wxWindow* view, int id);
    // A click on the button, a tick or clearing of the box, as the user gives them.
    // A click on a button, ours (owner-drawn) or the toolkit's.
    static void Click(wxWindow* button);
    static void Tick(wxCheckBox* box, bool checked);

private:
    wxWeakRef<wxFrame> m_frame;
};

// Sends `event` to `window` as if the window itself had raised it; true when it was handled
// and not passed on.
bool Deliver(wxWindow* window, wxEvent& event);
