// A shown frame per test, destroyed with everything in it before the test's own members go
// (views hold references to logic objects the test owns), plus a helper that drives windows
// through their own events.
#pragma once

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/weakref.h>

class GuiTest : public ::testing::Test {
protected:
    GuiTest();
    void TearDown() override;

    wxFrame* Frame() const { return m_frame; }
    // Delivers queued events and deferred deletions.
    static void Flush();

private:
    wxWeakRef<wxFrame> m_frame;
};

// Sends `event` to `window` as if the window itself had raised it; true when it was handled
// and not passed on.
bool Deliver(wxWindow* window, wxEvent& event);
