// What a console-tool page's run works on, taken when Start was pressed and handed to the worker
// with the command: the option check boxes and the file of the main dialog's first file row.
#pragma once

#include <string>

struct sToolRunOptions {
    bool Erase = false;
    bool Download = false;
    bool Verify = false;
    bool Lock = false;
    bool BlankCheck = false;
    // Empty when the first file row is not in use.
    std::string File;
};
