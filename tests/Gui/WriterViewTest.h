// What the tests of the writer pages' windows share: the page environment (settings, simulation
// folder, console and prompt scripted), and page messages posted from another thread as the
// page's worker posts them.
#pragma once

#include "GuiFixture.h"
#include "Writers/WriterPageTestSupport.h"

#include "Platform/MessageTarget.h"
#include "Writers/CWriterPageFrame.h"

#include <string>
#include <thread>

class WriterViewTest : public GuiTest {
protected:
    static void PostFromWorker(CWriterPageFrame& frame, WPARAM code, LPARAM lParam,
                               const std::string& payload = "") {
        std::thread([&] {
            platform::PostMessageWithPayload(frame.Window(), sGangPage::kPageMessage, code, lParam, payload);
        }).join();
    }

    writertest::PageEnvironment environment;
};
