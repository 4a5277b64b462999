// The program: one application object, started with the argument vector; a build with the
// toolkit gives it the window module for runs without arguments, loaded only if a window opens.
#include "App/CQuadrixApp.h"

#ifdef FLASHPRESS_GUI
#include "App/MainWindowModule.h"
#endif

#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv, argv + argc);
#ifdef FLASHPRESS_GUI
    MainWindowModule host(argc, argv);
    theApp.SetWindowHost(&host);
#endif
    return theApp.Run(arguments);
}
