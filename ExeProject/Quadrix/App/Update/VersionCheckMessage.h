// The main dialog's handler of the version checker's message 0x1400, without the window: the
// dialog hands in the notice and what the handler reaches outside it.
#pragma once

#include "App/Update/CDlgVersionUpdate.h"
#include "Platform/MessageTarget.h"

#include <functional>
#include <string>
#include <string_view>

struct sVersionCheckHost {
    // The console print routine.
    std::function<void(std::string_view)> Print;
    // Keeps the script to start when the program exits.
    std::function<void(const std::string&)> SetPendingRunFile;
    // Closes the main dialog.
    std::function<void()> Close;
    // Puts the notice at the main window's top left corner before it is shown; may be empty.
    std::function<void()> PlaceNotice;
};

// Codes 1 and 2 print the text, 3 fills and shows the notice, 4 keeps the script and closes the
// window, 5 shows the progress. Always 0.
LRESULT OnVersionCheckMsg(const platform::Message& message, CDlgVersionUpdate& notice,
                          const sVersionCheckHost& host);
