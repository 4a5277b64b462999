/*
 * Runs the wx toolkit by hand instead of through its usual main loop entry. Open has to succeed
 * before RunMainDialog, and the destructor undoes what Open started. The exported function at the
 * end hands a new host to its caller, who owns it.
 */
#include "App/MainWindowHostView.h"

#include "App/CQuadrixDlg.h"
#include "App/CQuadrixDlgView.h"
#include "App/QuadrixPageTable.h"
#include "App/WxPromptView.h"
#include "Platform/StopSource.h"
#include "Sim/SimDeviceEvents.h"

#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

#include <cstdlib>

MainWindowHostView::MainWindowHostView(int argc, char** argv) : m_argc(argc), m_argv(argv) {}

MainWindowHostView::~MainWindowHostView() {
    // The prompt goes while the toolkit is still up, since wxEntryCleanup deletes the application
    // object.
    m_prompt.reset();
    if (m_started) {
        wxTheApp->OnExit();
        wxEntryCleanup();
    }
}

bool MainWindowHostView::Open(std::string* error) {
    // Messages of the toolkit itself go to stderr, never into a box of their own.
    wxLog::SetActiveTarget(new wxLogStderr);
    // Set before wxEntryStart, which then uses this object instead of making its own.
    wxApp::SetInstance(new wxApp()); // wx owns it from here
    if (!wxEntryStart(m_argc, m_argv)) {
        const char* display = std::getenv("DISPLAY");
        if (error != nullptr) {
            *error = std::string("the window cannot open: no display (DISPLAY=") +
                     (display != nullptr ? display : "") + ")";
        }
        return false;
    }
    // Set before CallOnInit, so a failed init is still cleaned up by the destructor.
    m_started = true;
    if (!wxTheApp->CallOnInit()) {
        if (error != nullptr) {
            *error = "the window toolkit did not start";
        }
        return false;
    }
    m_prompt = std::make_unique<WxPromptView>();
    return true;
}

bool MainWindowHostView::RunMainDialog() {
    // Declared before the view that refers to it, so it outlives the view.
    CQuadrixDlg dialog(QuadrixPageTable());
    CQuadrixDlgView view(dialog, sim::MakeDeviceEvents());
    if (!view.Started()) {
        return false;
    }
    view.ShowModal();
    return true;
}

void MainWindowHostView::StopBySignal(int signal) {
    platform::StopSource& stop = platform::StopSource::Process();
    // Only the first request is recorded; a later signal does not replace it.
    if (!stop.Requested()) {
        stop.RequestFromSignal(signal);
    }
}

// The window module's entry, found by name when a window opens (MainWindowModule).
extern "C" __attribute__((visibility("default"))) IMainWindowHost* FlashpressCreateWindowHost(int argc,
                                                                                             char** argv) {
    return new MainWindowHostView(argc, argv);
}
