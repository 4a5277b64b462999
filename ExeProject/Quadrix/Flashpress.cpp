// The program: one application object, started with the argument vector.
#include "App/CQuadrixApp.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv, argv + argc);
    return theApp.Run(arguments);
}
