/*
 * Runs the ZoLink console tool and turns the lines it prints into flags, a chip name and handler
 * calls. Execute clears the flags of the current command kind before the run, and ParseLine sorts
 * the lines by that same kind, so the kind has to be set before Execute and kept until it returns.
 * A step's done flag comes from its 100% line alone; the start and finish lines only reach the
 * handler.
 */
#include "Links/CSonavelWriterCmd.h"

#include "Common/FileIO/FileHelpers.h"
#include "Common/FileIO/PathHelpers.h"
#include "Links/CommandLineArgs.h"
#include "Links/ConsoleToolRun.h"
#include "Settings/ProgramHelpers.h"
#include "Settings/QuadrixConstants.h"

#include <regex>

namespace {

// What ZoLink.exe prints, compiled once.
struct sZoLinkPatterns {
    std::regex AdapterCount = CompileToolPattern(R"(\s*Find ZoLink amount\s*=\s*(\d+))");
    // The greedy group runs to the last closing bracket on the line; "[1234]" gives "1234".
    std::regex ChipPdid = CompileToolPattern(R"(\s*\[(.*)\]\s*)");
    std::regex ChipK2 = CompileToolPattern(R"(\s* K2(.*)\s*)");
    std::regex ChipQ0 = CompileToolPattern(R"(\s*Q0(.*)\s*)");
    std::regex ChipKVD = CompileToolPattern(R"(\s*KVD(.*)\s*)");
    // Anchored at both ends, so only a line that holds nothing but a percentage counts: "45%"
    // matches, "Erased 45%" does not.
    std::regex Percent = CompileToolPattern(R"(^\s*(\d*)%\s*$)");
    std::regex EraseStart = CompileToolPattern(R"(\s*Start erase APROM\s*)");
    std::regex EraseEnd = CompileToolPattern(R"(\s*Erase APROM finish\s*)");
    std::regex WriteStart = CompileToolPattern(R"(\s*Start write APROM\s*)");
    std::regex WriteEnd = CompileToolPattern(R"(\s*Write APROM finish\s*)");
    std::regex VerifyStart = CompileToolPattern(R"(\s*Start read APROM\s*)");
    std::regex VerifyEnd = CompileToolPattern(R"(\s*Verify APROM data success\s*)");
};

const sZoLinkPatterns& Patterns() {
    // Built on the first call and shared by later ones, so the expressions are not compiled again
    // for each line.
    static const sZoLinkPatterns patterns;
    return patterns;
}

// The adapter list is the "-l" run of kind 1; the chip probe that follows it is "-p".
bool IsListRun(std::string_view commandLine) {
    const std::vector<std::string> args = SplitCommandLine(commandLine);
    // The first argument is the tool path, so a list run needs at least two, with "-l" as the
    // last.
    return args.size() > 1 && args.back() == "-l";
}

} // namespace

CSonavelWriterCmd::CSonavelWriterCmd() : CSonavelWriterCmd(GetModuleDirectory(0).str()) {}

CSonavelWriterCmd::CSonavelWriterCmd(const std::string& moduleFolder)
    : CConsoleToolCmd(moduleFolder, "ZoLinkCommandTool", "ZoLink.exe", kConsole) {}

int CSonavelWriterCmd::Execute(std::string_view commandLine) {
    const bool listRun = m_nCommandKind == kDeviceList && IsListRun(commandLine);
    // A list run clears the adapter and chip results for itself and the probe after it. The probe
    // run clears nothing here, or the adapter result would have to be found again.
    if (m_nCommandKind != kDeviceList || listRun) {
        ClearStepFlags(listRun);
    }
    if (!RunTool("CSonavelWriterCmd::Execute", commandLine, true)) {
        // What a failed run printed proves nothing.
        ClearStepFlags(listRun);
        return 0;
    }
    return 1;
}

void CSonavelWriterCmd::ClearStepFlags(bool listRun) {
    switch (m_nCommandKind) {
    case kDeviceList:
        // After a failed probe listRun is false: the chip result goes, but the adapter found by
        // the earlier list run stays.
        if (listRun) {
            m_bAdapterFound = false;
        }
        m_bChipFound = false;
        m_strChipName.clear();
        break;
    case kErase:
        m_bEraseDone = false;
        break;
    case kWrite:
        m_bWriteDone = false;
        break;
    case kVerify:
        m_bVerifyDone = false;
        break;
    default:
        break;
    }
}

void CSonavelWriterCmd::ParseLine(const std::string& line) {
    switch (m_nCommandKind) {
    case kDeviceList:
        ParseDeviceList(line);
        break;
    case kErase:
        ParseEraseProgress(line);
        break;
    case kWrite:
        ParseWriteProgress(line);
        break;
    case kVerify:
        ParseVerifyProgress(line);
        break;
    case kMessages:
        m_pHandler->OnMessage(line.c_str());
        break;
    default:
        break;
    }
}

// The patterns are tried in order and the first match takes the line, so a line with brackets is
// read as a PDID even if it also holds "Q0". When several lines name a chip, the last one gives
// the name.
void CSonavelWriterCmd::ParseDeviceList(const std::string& line) {
    const sZoLinkPatterns& patterns = Patterns();
    std::smatch match;
    if (SearchToolLine(line, patterns.AdapterCount, &match)) {
        // A count of 0 clears the flag, while a number that cannot be parsed leaves it unchanged.
        if (const auto count = ParseDecimalField(match.str(1), false)) {
            m_bAdapterFound = *count >= 1;
        }
    } else if (SearchToolLine(line, patterns.ChipPdid, &match)) {
        m_bChipFound = true;
        // The group leaves out the text around it, so the name is put together again: "[1234]"
        // becomes "PDID[1234]".
        m_strChipName = "PDID[" + match.str(1) + "]";
    } else if (SearchToolLine(line, patterns.ChipK2, &match)) {
        m_bChipFound = true;
        m_strChipName = "K2" + match.str(1);
    } else if (SearchToolLine(line, patterns.ChipQ0, &match)) {
        m_bChipFound = true;
        m_strChipName = "Q0" + match.str(1);
    } else if (SearchToolLine(line, patterns.ChipKVD, &match)) {
        m_bChipFound = true;
        m_strChipName = "KVD" + match.str(1);
    }
}

void CSonavelWriterCmd::ParseEraseProgress(const std::string& line) {
    ParseProgress(line, kErase, m_bEraseDone);
}

void CSonavelWriterCmd::ParseWriteProgress(const std::string& line) {
    ParseProgress(line, kWrite, m_bWriteDone);
}

void CSonavelWriterCmd::ParseVerifyProgress(const std::string& line) {
    ParseProgress(line, kVerify, m_bVerifyDone);
}

void CSonavelWriterCmd::ParseProgress(const std::string& line, int kind, bool& doneFlag) {
    const sZoLinkPatterns& patterns = Patterns();
    // Any kind other than kErase and kWrite gets the verify patterns, which is enough for the
    // three callers above.
    const std::regex& start =
        kind == kErase ? patterns.EraseStart : (kind == kWrite ? patterns.WriteStart : patterns.VerifyStart);
    const std::regex& end =
        kind == kErase ? patterns.EraseEnd : (kind == kWrite ? patterns.WriteEnd : patterns.VerifyEnd);
    std::smatch match;
    if (SearchToolLine(line, start)) {
        // The start line carries no percentage, so the handler gets the last one kept: 0 after the
        // page's reset, otherwise where the previous step stopped.
        m_pHandler->OnProgress(m_nLastPercent);
        m_pHandler->OnMessage(line.c_str());
        m_pHandler->OnResult(1);
    } else if (SearchToolLine(line, end)) {
        m_pHandler->OnMessage(line.c_str());
        m_pHandler->OnResult(0);
    } else if (SearchToolLine(line, patterns.Percent, &match)) {
        // A percent sign without a number in front carries no progress.
        if (const auto percent = ParseDecimalField(match.str(1), false)) {
            m_nLastPercent = *percent;
            m_pHandler->OnProgress(*percent);
            // Only 100 sets the flag: a run that prints "99%" and then its finish line reports
            // result 0 but stays not done.
            if (*percent == 100) {
                doneFlag = true;
            }
        }
    } else {
        m_pHandler->OnMessage(line.c_str());
    }
}
