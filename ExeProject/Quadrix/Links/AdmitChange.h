// What every link does where it sends a command it names as chip-changing: asks the process's
// change gate (platform::ChangeGate). A refusal is logged with the link's name; when no stop
// explains it (a flow sending before its run sealed its plan) it is also said as an "Error: "
// line, so the run cannot end without one.
#pragma once

#include <string>
#include <string_view>

// True when `command` may be sent; else `why` names the command and the reason.
bool AdmitChange(std::string_view link, std::string_view command, std::string& why);
