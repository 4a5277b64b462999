// The toolkit side of a window run, handed to the application by the program's main: it opens
// the display before anything is loaded (so every question and report is a dialog) and runs the
// main window. A build without the toolkit has none, and a window run then ends with an error.
#pragma once

#include <string>

class IMainWindowHost {
public:
    virtual ~IMainWindowHost() = default;
    // Starts the toolkit on the display; false with the reason when there is none.
    virtual bool Open(std::string* error) = 0;
    // Runs the main window until it closes; false when none opened (the start was cancelled).
    virtual bool RunMainDialog() = 0;
    // The process was asked to stop by `signal` (any thread): the window closes as its user would
    // close it. The window side keeps its own copy of the process's stop, which hears it here.
    virtual void StopBySignal(int signal) = 0;
};
