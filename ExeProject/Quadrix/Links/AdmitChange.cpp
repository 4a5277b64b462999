/*
 * Turns the process-wide gate's answer into a bool: an empty reason admits the command, any other
 * text refuses it.
 */
#include "Links/AdmitChange.h"

#include "Common/Log/GetAppLogger.h"
#include "Platform/ChangeGate.h"
#include "Platform/StopSource.h"
#include "Settings/ProgramHelpers.h"

bool AdmitChange(std::string_view link, std::string_view command, std::string& why) {
    why = platform::ChangeGate::Process().Admit(command);
    if (why.empty()) {
        return true;
    }
    // The length is passed along because a string_view need not end in a null.
    GetAppLogger()->LogAt("%.*s, %s", 1, __FILE__, __LINE__, static_cast<int>(link.size()), link.data(),
                          why.c_str());
    // A stopped run says so in its own last line.
    if (!platform::StopSource::Process().Requested()) {
        ConsolePrintLine(kConsoleError, why);
    }
    return false;
}
