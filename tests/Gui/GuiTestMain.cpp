// The GUI suite's own main: every test process runs one wx application on the display around
// the test run (one Xvfb for the whole ctest run in CI). Listing the tests needs no display.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/debug.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/log.h>

#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

// An X server turns connections away while many arrive at once (its listen queue is short), and
// GTK does not survive a display that failed to open: it aborts on the first widget. So the
// display is opened here, retried for a while, before wx starts on it; wx then finds GTK up.
// GTK is reached through the symbols wx already loaded, as wx itself would call it.
bool OpenDisplay() {
    using InitCheck = int (*)(int*, char***);
    using DisableSetlocale = void (*)();
    const auto init = reinterpret_cast<InitCheck>(dlsym(RTLD_DEFAULT, "gtk_init_check"));
    const auto disableSetlocale =
        reinterpret_cast<DisableSetlocale>(dlsym(RTLD_DEFAULT, "gtk_disable_setlocale"));
    if (init == nullptr) {
        return true; // not a GTK build: wx opens its display itself
    }
    if (disableSetlocale != nullptr) {
        disableSetlocale(); // as wx does: the C locale stays
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (init(nullptr, nullptr) != 0) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) {
        return RUN_ALL_TESTS();
    }
    // No accessibility bus or settings daemon on a test display; each process stays on its own.
    setenv("NO_AT_BRIDGE", "1", 0);
    setenv("GSETTINGS_BACKEND", "memory", 0);

    const char* display = std::getenv("DISPLAY");
    if (!OpenDisplay()) {
        std::fprintf(stderr, "The GUI tests need a display: GTK could not open DISPLAY=%s.\n",
                     display != nullptr ? display : "");
        return 1;
    }
    // A failed wx assertion fails the running test instead of waiting in a message box.
    wxSetAssertHandler(
        [](const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
            ADD_FAILURE_AT(file.utf8_str(), line)
                << "wx assertion " << cond.utf8_str() << " in " << func.utf8_str() << ": " << msg.utf8_str();
        });
    wxApp::SetInstance(new wxApp()); // wx owns the application object and deletes it on cleanup
    wxInitializer initializer(argc, argv);
    if (!initializer.IsOk()) {
        wxLog::FlushActive();
        std::fprintf(stderr, "wx could not start on DISPLAY=%s.\n", display != nullptr ? display : "");
        return 1;
    }
    // An active loop, so pending events and deferred deletions are processed when asked.
    wxGUIEventLoop loop;
    wxEventLoopActivator activator(&loop);
    return RUN_ALL_TESTS();
}
