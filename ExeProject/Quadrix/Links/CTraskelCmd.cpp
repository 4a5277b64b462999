/*
 * Runs the Traskel console tool and turns its tagged lines into flags and handler calls; the
 * device id is read from the profile on construction and written back on destruction. Execute
 * clears the flags of the current command kind, and ParseLine sorts the lines by that kind. The
 * erase, program, verify and automatic parsers share ParsePhases, differing in their phase words
 * and in what sets their flag.
 */
#include "Links/CTraskelCmd.h"

#include "Common/FileIO/FileHelpers.h"
#include "Common/FileIO/PathHelpers.h"
#include "Common/Log/GetAppLogger.h"
#include "Links/ConsoleToolRun.h"
#include "Settings/ProgramHelpers.h"
#include "Settings/QuadrixConstants.h"

CTraskelCmd::CTraskelCmd() : CTraskelCmd(GetModuleDirectory(0).str(), platform::UserProfile()) {}

// Members are initialised in the order of their declaration, m_strDeviceID before m_profile, so
// the id is read while the parameter still holds the profile. Declaring m_profile first would read
// from a moved-from object.
CTraskelCmd::CTraskelCmd(const std::string& moduleFolder, platform::UserProfile profile)
    : CConsoleToolCmd(moduleFolder, "USB_Writer", "Traskel.exe", kConsole),
      m_strDeviceID(profile.GetProfileString(kProfileSection, kProfileEntry)), m_profile(std::move(profile)) {}

CTraskelCmd::~CTraskelCmd() {
    // The id is written even when it has not changed. A destructor has no result to return, so a
    // failure is only logged.
    if (!m_profile.WriteProfileString(kProfileSection, kProfileEntry, m_strDeviceID.c_str())) {
        GetAppLogger()->LogAt("%s, cannot store the device id \"%s\" in %s", 1, __FILE__, __LINE__,
                              "CTraskelCmd::~CTraskelCmd", m_strDeviceID.c_str(), m_profile.Path().c_str());
    }
}

int CTraskelCmd::Execute(std::string_view commandLine) {
    ClearStepFlags();
    if (!RunTool("CTraskelCmd::Execute", commandLine)) {
        // What a failed run printed proves nothing.
        ClearStepFlags();
        return 0;
    }
    return 1;
}

void CTraskelCmd::ClearStepFlags() {
    switch (m_nCommandKind) {
    case kDeviceInfo:
        m_bDeviceFound = false;
        m_bChipFound = false;
        break;
    case kErase:
        m_bEraseDone = false;
        break;
    case kProgram:
        m_bProgramDone = false;
        break;
    case kVerify:
        m_bVerifyDone = false;
        break;
    case kAuto:
        m_bAutoRun = false;
        break;
    default:
        break;
    }
}

void CTraskelCmd::ParseLine(const std::string& line) {
    switch (m_nCommandKind) {
    case kDeviceInfo:
        ParseDeviceInfo(line);
        break;
    case kErase:
        ParseErase(line);
        break;
    case kProgram:
        ParseProgram(line);
        break;
    case kVerify:
        ParseVerify(line);
        break;
    case kAuto:
        ParseAuto(line);
        break;
    default:
        break;
    }
}

void CTraskelCmd::ParseDeviceInfo(const std::string& line) {
    std::smatch match;
    if (!SearchToolLine(line, GetToolOutputPatterns().Information, &match)) {
        return;
    }
    const std::string text = match.str(1);
    // Only the start of the text is compared, without regard to case. One line sets at most one
    // flag, so finding both the writer and a chip takes two lines.
    if (StartsWithNoCase(text, "USB Writer device found.")) {
        m_bDeviceFound = true;
    } else if (StartsWithNoCase(text, "Chip found.")) {
        m_bChipFound = true;
    }
}

void CTraskelCmd::ParseErase(const std::string& line) {
    // Both phases feed one flag: 100% in either sets it, and an Error line during the blank check
    // clears it again.
    ParsePhases(line, {"Erasing", "Blank checking"}, m_bEraseDone, false);
}

void CTraskelCmd::ParseProgram(const std::string& line) {
    ParsePhases(line, {"Programming"}, m_bProgramDone, false);
}

void CTraskelCmd::ParseVerify(const std::string& line) {
    ParsePhases(line, {"Verifying"}, m_bVerifyDone, false);
}

void CTraskelCmd::ParseAuto(const std::string& line) {
    ParsePhases(line, {"Verifying", "Programming", "Erasing", "Blank checking"}, m_bAutoRun, true);
}

void CTraskelCmd::ParsePhases(const std::string& line, std::initializer_list<std::string_view> phaseWords,
                              bool& flag, bool automatic) {
    const sToolOutputPatterns& patterns = GetToolOutputPatterns();
    std::smatch match;
    if (SearchToolLine(line, patterns.Information, &match)) {
        const std::string text = match.str(1);
        // Tested before the phase words; it reports the end of the work to the handler but leaves
        // the flag alone.
        if (StartsWithNoCase(text, "Ready...")) {
            m_pHandler->OnResult(0);
            m_pHandler->OnStatus(I_ConsolePellockMsgHandler::kColourSuccess);
            return;
        }
        for (const std::string_view word : phaseWords) {
            if (StartsWithNoCase(text, word)) {
                m_pHandler->OnMessage(text.c_str());
                m_pHandler->OnResult(1);
                if (automatic) {
                    // For an automatic run the flag means that a phase has started, not that the
                    // run is complete.
                    flag = true;
                }
                return;
            }
        }
    } else if (SearchToolLine(line, patterns.Progress, &match)) {
        if (const auto percent = ParseDecimalField(match.str(1), false)) {
            m_pHandler->OnProgress(*percent);
            // Progress is passed on in both modes, but only a single step takes 100 as done; 99
            // leaves its flag false.
            if (!automatic && *percent == 100) {
                flag = true;
            }
        }
    } else if (SearchToolLine(line, patterns.Warning, &match)) {
        // A warning reports result 0 like an error, but keeps the flag and sends no status colour.
        m_pHandler->OnMessage(match.str(1).c_str());
        m_pHandler->OnResult(0);
    } else if (SearchToolLine(line, patterns.Error, &match)) {
        m_pHandler->OnMessage(match.str(1).c_str());
        m_pHandler->OnResult(0);
        m_pHandler->OnStatus(I_ConsolePellockMsgHandler::kColourFailure);
        // Takes back a flag set earlier in the same run, such as by a 100% line before the error.
        flag = false;
    }
}
