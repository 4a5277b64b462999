/*
 * Runs a console tool for chip work and turns its output lines into status fields, progress and
 * messages for a handler. The command kind drives it all and must be set before Execute: it
 * selects the fields that are cleared before a run, and again after a failed one, and the parser
 * that ParseLine hands each line to. The parsers for the single kinds are mostly tables given to
 * ParseTagged, while ParseResult keeps the overall verdict from the "(O)" and "(X)" lines.
 * GenerateSPIFiles puts these together: it makes a temporary folder, runs the tool into it and
 * reads the list of images the tool left there.
 */
#include "Links/CPellockCmd.h"

#include "Common/FileIO/FileHelpers.h"
#include "Common/FileIO/PathHelpers.h"
#include "Common/Log/GetAppLogger.h"
#include "Links/CommandLineArgs.h"
#include "Links/ConsoleToolRun.h"
#include "Platform/IniDocument.h"
#include "Platform/PathBasics.h"
#include "Platform/PrivateProfile.h"
#include "Platform/RemoveTree.h"
#include "Settings/ProgramHelpers.h"
#include "Settings/QuadrixConstants.h"

#include <set>

namespace {

constexpr const char* kInfoIniName = "QuadrelInfo.ini";
constexpr const char* kInfoSection = "FileInfo";
// The buffer the image paths were read into; longer ones are cut as they always were.
constexpr DWORD kImagePathBuffer = 780;

// The result lines that end the tool's work, compiled once.
struct sResultPatterns {
    std::regex Pass = CompileToolPattern(R"(\(O\)(.*))");
    std::regex Fail = CompileToolPattern(R"(\(X\)(.*))");
};

// Built on the first call and shared afterwards, so the expressions are not compiled again for
// each output line.
const sResultPatterns& ResultPatterns() {
    static const sResultPatterns patterns;
    return patterns;
}

// The index of a key "File<n>" as "File%d" spells it (any case, no leading zeros); -1 otherwise.
int ImageKeyIndex(std::string_view key) {
    // Four letters and at least one digit are needed, so the digits below are never empty and
    // digits[0] can be read.
    if (key.size() < 5 || !platform::EqualsNoCase(key.substr(0, 4), "File")) {
        return -1;
    }
    const std::string_view digits = key.substr(4);
    // Refuses "File0StartAddr", which shares the prefix, and "File01", which ReadSpiImages would
    // look up again as "File1". A lone zero is allowed, so "File0" gives 0.
    if (digits.find_first_not_of("0123456789") != std::string_view::npos ||
        (digits.size() > 1 && digits[0] == '0')) {
        return -1;
    }
    const auto index = ParseDecimalField(digits, false);
    return index ? *index : -1;
}

} // namespace

CPellockCmd::CPellockCmd() : CPellockCmd(GetModuleDirectory(0).str()) {}

CPellockCmd::CPellockCmd(const std::string& moduleFolder)
    : CConsoleToolCmd(moduleFolder, "OTP_Writer", "Pellock.exe", kConsole) {
    ResetStatus();
}

// This also zeroes the command kind, so a caller sets the kind after this call and not before it.
void CPellockCmd::ResetStatus() {
    m_nDongleConnected = 0;
    m_nChipFound = 0;
    m_nOfflineLock = 0;
    m_nBlankCheckDone = 0;
    m_nProgramDone = 0;
    m_nVerifyOrLockDone = 0;
    m_nSpiLockDone = 0;
    m_nStatisticsResetDone = 0;
    m_nRunSuccess6 = 0;
    m_nRunSuccess10 = 0;
    m_nRunSuccess12 = 0;
    m_nCommandKind = 0;
    m_strChipName.clear();
    m_strVersion.clear();
}

// Returns 1 when the tool ran to its end, which does not mean that the work passed: the verdict is
// in the status fields. Those fields are cleared first, so a value left by an earlier run of the
// same kind cannot pass for a result of this one.
int CPellockCmd::Execute(std::string_view commandLine) {
    ClearStepResults();
    // The work passed only when the tool says so with its "(O)" line, says nothing against it
    // ("(X)") and ends with exit status 0: a run that ended on a line nobody knows passed nothing.
    m_bFailLine = false;
    if (!RunTool("CPellockCmd::Execute", commandLine)) {
        // A tool that did not run, or did not run to its end, passed nothing.
        ClearStepResults();
        return 0;
    }
    return 1;
}

// Clears only the fields that belong to the current kind, so results of other steps survive. A
// kOtpProgram run clears m_nProgramDone, for example, and leaves the chip name found by
// kDeviceInfo. A kind that gets a new result field needs it here too, or a failed run would keep
// the old value.
void CPellockCmd::ClearStepResults() {
    switch (m_nCommandKind) {
    case kDeviceInfo:
        m_nDongleConnected = 0;
        m_nChipFound = 0;
        m_nOfflineLock = 0;
        m_strChipName.clear();
        m_strVersion.clear();
        break;
    case kOtpBlankCheck:
        m_nBlankCheckDone = 0;
        break;
    case kOtpProgram:
    case kSpiProgram:
        m_nProgramDone = 0;
        break;
    // These three kinds share one field, so a lock run after a verify run wipes the verify's
    // result. Read it before starting the next step.
    case kOtpVerify:
    case kOtpLock:
    case kSpiVerify:
        m_nVerifyOrLockDone = 0;
        break;
    case kOtpWork:
        m_nRunSuccess6 = 0;
        break;
    case kSpiDownload:
        m_nSpiLockDone = 0;
        break;
    case kSpiWork:
        m_nRunSuccess10 = 0;
        m_nSpiLockDone = 0;
        break;
    case kSpiStatistics:
        m_nStatisticsResetDone = 0;
        break;
    case kSpiImages:
        m_nRunSuccess12 = 0;
        m_nSpiLockDone = 0;
        break;
    default:
        break;
    }
}

void CPellockCmd::ParseLine(const std::string& line) {
    if (m_nCommandKind < kDeviceInfo || m_nCommandKind > kSpiImages) {
        return;
    }
    // Device information has no verdict: its lines skip ParseResult, so a marker in them changes
    // neither the colour nor a success flag.
    if (m_nCommandKind == kDeviceInfo) {
        ParseDeviceInfo(line);
        return;
    }
    // The verdict is read first and the same line still goes on to the parser of its kind, since
    // one line may hold both a marker and a phase text.
    ParseResult(line);
    switch (m_nCommandKind) {
    case kOtpBlankCheck:
        ParseBlankCheck(line);
        break;
    case kOtpProgram:
        ParseProgram(line);
        break;
    case kOtpVerify:
        ParseVerify(line);
        break;
    case kOtpLock:
        ParseStatusLine(line);
        break;
    case kOtpWork:
        ParseAll(line);
        break;
    case kSpiProgram:
        ParseProgramOnly(line);
        break;
    case kSpiVerify:
        ParseVerifyOnly(line);
        break;
    case kSpiDownload:
        ParseDownload(line);
        break;
    case kSpiWork:
    case kSpiImages:
        ParseProgramVerifyLock(line);
        break;
    case kSpiStatistics:
        ParseStatusLine2(line);
        break;
    default:
        break;
    }
}

// One "(X)" decides the run, whatever the order. After "(X)" a later "(O)" finds m_bFailLine set
// and raises no flag; after "(O)" a later "(X)" takes the flag back to 0. m_bFailLine lasts until
// the next Execute. Only the three kinds that combine several steps have a success flag here.
void CPellockCmd::ParseResult(const std::string& line) {
    const sResultPatterns& patterns = ResultPatterns();
    if (SearchToolLine(line, patterns.Pass)) {
        m_pHandler->OnStatus(I_ConsolePellockMsgHandler::kColourSuccess);
        if (!m_bFailLine) {
            switch (m_nCommandKind) {
            case kOtpWork:
                m_nRunSuccess6 = 1;
                break;
            case kSpiWork:
                m_nRunSuccess10 = 1;
                break;
            case kSpiImages:
                m_nRunSuccess12 = 1;
                break;
            default:
                break;
            }
        }
    } else if (SearchToolLine(line, patterns.Fail)) {
        m_bFailLine = true;
        m_pHandler->OnStatus(I_ConsolePellockMsgHandler::kColourFailure);
        m_nRunSuccess6 = 0;
        m_nRunSuccess10 = 0;
        m_nRunSuccess12 = 0;
    }
}

// A line fills at most one group of fields, because the first pattern that matches ends the chain.
// Lines that match nothing are dropped without a message.
void CPellockCmd::ParseDeviceInfo(const std::string& line) {
    const sToolOutputPatterns& patterns = GetToolOutputPatterns();
    std::smatch match;
    if (SearchToolLine(line, patterns.DeviceConnect)) {
        m_nDongleConnected = 1;
    } else if (SearchToolLine(line, patterns.DeviceDisconnect)) {
        m_nDongleConnected = 0;
    } else if (SearchToolLine(line, patterns.DeviceNoChip)) {
        m_nChipFound = 0;
    } else if (SearchToolLine(line, patterns.DeviceOfflineLock, &match)) {
        const std::string field = TrimmedField(match.str(1));
        if (!field.empty()) {
            // A value that is not a number leaves the last one.
            if (const auto value = ParseDecimalField(field, true)) {
                m_nOfflineLock = *value;
            }
        }
    } else if (SearchToolLine(line, patterns.DeviceChipKVD, &match)) {
        m_nChipFound = 1;
        // The prefix is put in front of the captured text: a capture of "21" gives the name
        // "KVD21".
        m_strChipName = "KVD" + match.str(1);
    } else if (SearchToolLine(line, patterns.DeviceChipK211, &match)) {
        m_nChipFound = 1;
        m_strChipName = "K211" + match.str(1);
    } else if (SearchToolLine(line, patterns.DeviceVersion, &match)) {
        m_strVersion = match.str(1);
    }
}

// Handles one line in a fixed order: a line without the tag is ignored, then the phases are tried,
// then the percentage, and what is left goes to the handler as plain text. A phase without a text
// of its own shows the tool's line. Flags are only ever raised here; ClearStepResults lowers them.
void CPellockCmd::ParseTagged(const std::string& line, const std::regex& tag,
                              std::initializer_list<sPhaseLine> phases, std::optional<sPercentRule> percent) {
    if (!SearchToolLine(line, tag)) {
        return;
    }
    for (const sPhaseLine& phase : phases) {
        // The first matching phase wins, so the order of the table matters when a line could match
        // two entries.
        if (SearchToolLine(line, *phase.Pattern)) {
            m_pHandler->OnResult(phase.Result);
            m_pHandler->OnMessage(phase.Text != nullptr ? phase.Text : line.c_str());
            if (phase.Flag != nullptr) {
                *phase.Flag = 1;
            }
            return;
        }
    }
    std::smatch match;
    // A line that fits the percent pattern ends here even when its number cannot be read, so it is
    // not shown as plain text.
    if (percent && SearchToolLine(line, *percent->Pattern, &match)) {
        // A percentage that is not a number carries no progress.
        if (const auto value = ParseDecimalField(match.str(1), false)) {
            m_pHandler->OnProgress(*value);
            if (percent->Text != nullptr) {
                m_pHandler->OnMessage(percent->Text);
            }
            // Only exactly 100 raises the flag: 99 just moves the progress, and a smaller value
            // after 100 does not lower it again.
            if (percent->FlagAt100 != nullptr && *value == 100) {
                *percent->FlagAt100 = 1;
            }
        }
        return;
    }
    m_pHandler->OnMessage(line.c_str());
}

// The done line only reports its phase. It is the percentage reaching 100 that sets
// m_nBlankCheckDone, and the program and verify parsers below work the same way with their own
// fields.
void CPellockCmd::ParseBlankCheck(const std::string& line) {
    const sToolOutputPatterns& p = GetToolOutputPatterns();
    ParseTagged(line, p.OtpLine,
                {{&p.OtpBlankCheckStart, 1, nullptr, nullptr}, {&p.OtpBlankCheckDone, 0, nullptr, nullptr}},
                sPercentRule{&p.OtpPercent, "Blank Check Process", &m_nBlankCheckDone});
}

void CPellockCmd::ParseProgram(const std::string& line) {
    const sToolOutputPatterns& p = GetToolOutputPatterns();
    ParseTagged(line, p.OtpLine,
                {{&p.OtpProgramStart, 1, nullptr, nullptr}, {&p.OtpProgramDone, 0, nullptr, nullptr}},
                sPercentRule{&p.OtpPercent, "Program File Process", &m_nProgramDone});
}

void CPellockCmd::ParseVerify(const std::string& line) {
    const sToolOutputPatterns& p = GetToolOutputPatterns();
    ParseTagged(line, p.OtpLine,
                {{&p.OtpVerifyStart, 1, nullptr, nullptr}, {&p.OtpVerifyDone, 0, nullptr, nullptr}},
                sPercentRule{&p.OtpPercent, "Verify File Process", &m_nVerifyOrLockDone});
}

// Locking has no percent rule, so here the done line itself raises the flag, and a tagged line
// that fits neither phase is passed on as text.
void CPellockCmd::ParseStatusLine(const std::string& line) {
    const sToolOutputPatterns& p = GetToolOutputPatterns();
    ParseTagged(line, p.OtpLine,
                {{&p.OtpLockStart, 1, nullptr, nullptr}, {&p.OtpLockDone, 0, nullptr, &m_nVerifyOrLockDone}},
                std::nullopt);
}

// One run goes through four phases that share a single percent pattern, so a percentage does not
// tell which phase it belongs to. The label is therefore sent once, with each start line, and 100
// raises no flag: it would otherwise come as early as the blank check. The verdict for the whole
// run is m_nRunSuccess6, set in ParseResult.
void CPellockCmd::ParseAll(const std::string& line) {
    const sToolOutputPatterns& p = GetToolOutputPatterns();
    ParseTagged(line, p.OtpLine,
                {{&p.OtpBlankCheckStart, 1, "Blank Check Process", nullptr},
                 {&p.OtpBlankCheckDone, 0, nullptr, nullptr},
                 {&p.OtpProgramStart, 1, "Program File Process", nullptr},
                 {&p.OtpProgramDone, 0, nullptr, nullptr},
                 {&p.OtpVerifyStart, 1, "Verify File Process", nullptr},
                 {&p.OtpVerifyDone, 0, nullptr, nullptr},
                 {&p.OtpLockStart, 1, "Lock Process", nullptr},
                 {&p.OtpLockDone, 0, nullptr, nullptr}},
                sPercentRule{&p.OtpPercent, nullptr, nullptr});
}

// Programming the SPI flash is recognised by the tool's download lines, the same patterns that
// ParseDownload shows under another label.
void CPellockCmd::ParseProgramOnly(const std::string& line) {
    const sToolOutputPatterns& p = GetToolOutputPatterns();
    ParseTagged(line, p.SpiLine,
                {{&p.SpiDownloadStart, 1, nullptr, nullptr}, {&p.SpiDownloadDone, 0, nullptr, nullptr}},
                sPercentRule{&p.SpiPercent, "Program File Process", &m_nProgramDone});
}

void CPellockCmd::ParseVerifyOnly(const std::string& line) {
    const sToolOutputPatterns& p = GetToolOutputPatterns();
    ParseTagged(line, p.SpiLine,
                {{&p.SpiVerifyStart, 1, nullptr, nullptr}, {&p.SpiVerifyDone, 0, nullptr, nullptr}},
                sPercentRule{&p.SpiPercent, "Verify File Process", &m_nVerifyOrLockDone});
}

// Reaching 100 raises no flag here, since a lock phase can still follow. Only the lock's done line
// leaves a result.
void CPellockCmd::ParseDownload(const std::string& line) {
    const sToolOutputPatterns& p = GetToolOutputPatterns();
    ParseTagged(line, p.SpiLine,
                {{&p.SpiDownloadStart, 1, nullptr, nullptr},
                 {&p.SpiDownloadDone, 0, nullptr, nullptr},
                 {&p.SpiLockStart, 0, nullptr, nullptr},
                 {&p.SpiLockDone, 0, nullptr, &m_nSpiLockDone}},
                sPercentRule{&p.SpiPercent, "Download Process", nullptr});
}

// Serves both kSpiWork and kSpiImages. They share the lock flag, but ParseResult keeps their
// verdicts apart in m_nRunSuccess10 and m_nRunSuccess12.
void CPellockCmd::ParseProgramVerifyLock(const std::string& line) {
    const sToolOutputPatterns& p = GetToolOutputPatterns();
    ParseTagged(line, p.SpiLine,
                {{&p.SpiDownloadStart, 1, "Program File Process", nullptr},
                 {&p.SpiDownloadDone, 0, nullptr, nullptr},
                 {&p.SpiVerifyStart, 1, "Verify File Process", nullptr},
                 {&p.SpiVerifyDone, 0, nullptr, nullptr},
                 {&p.SpiLockStart, 0, "Lock Process", nullptr},
                 {&p.SpiLockDone, 0, nullptr, &m_nSpiLockDone}},
                sPercentRule{&p.SpiPercent, nullptr, nullptr});
}

// The reset's own done line raises nothing. The flag waits for SpiStatisticsDone, so a run that
// stops after the reset leaves it at 0.
void CPellockCmd::ParseStatusLine2(const std::string& line) {
    const sToolOutputPatterns& p = GetToolOutputPatterns();
    ParseTagged(line, p.SpiLine,
                {{&p.SpiResetStatisticsStart, 0, nullptr, nullptr},
                 {&p.SpiResetStatisticsDone, 0, nullptr, nullptr},
                 {&p.SpiStatisticsDone, 0, nullptr, &m_nStatisticsResetDone}},
                std::nullopt);
}

// Returns 1 only when the tool left its information file and also reported success. On 0 the list
// may still hold images, if the file was written but the verdict was not a pass. When the tool is
// not found the list is left as it was. The listed files lie in a folder owned by this object, so
// use or copy them before the next call.
int CPellockCmd::GenerateSPIFiles(int option, const std::string& file, std::vector<SpiImage>& images) {
    if (!ToolFound()) {
        return 0;
    }
    images.clear();
    ResetStatus();
    // A quote in the file would cut the line into other arguments than the ones meant.
    if (!IsSingleArgument("\"" + file + "\"", file)) {
        GetAppLogger()->LogAt("%s, the file path holds a double quote, which the tool cannot take: %s", 1,
                              __FILE__, __LINE__, "CPellockCmd::GenerateSPIFiles", file.c_str());
        return 0;
    }
    // The images of the last call go; the new ones get a folder of their own.
    m_spiImageFolder.reset();
    // Emptied before the new folder is made, so that a failure there does not leave these members
    // naming the folder just let go.
    m_strSpiImageFolder.clear();
    m_strInfoIniPath.clear();
    m_missingImages.clear();
    std::string error;
    m_spiImageFolder = platform::UniqueTempFolder::Create({}, "OTP_Writer", &error);
    if (!m_spiImageFolder) {
        GetAppLogger()->LogAt("%s, %s", 1, __FILE__, __LINE__, "CPellockCmd::GenerateSPIFiles",
                              error.c_str());
        return 0;
    }
    m_strSpiImageFolder = m_spiImageFolder->Path();
    m_strInfoIniPath = m_strSpiImageFolder + "/" + kInfoIniName;

    // Has to come after ResetStatus, which zeroes the kind. Without it ParseLine would not choose
    // the parser for this run and m_nRunSuccess12 could not be set.
    m_nCommandKind = kSpiImages;
    const char* letters = option == 1 ? "lgp" : "gp";
    // The quotes keep a path with spaces in one argument. With option 1 and the file /tmp/a b.bin
    // the line carries /SPIOption:lgp /ObjBinFile:"/tmp/a b.bin", followed by the output folder
    // and /SPI.
    Execute(GetToolPath() + " /SPIOption:" + letters + " /ObjBinFile:\"" + file + "\" /OutputPath:\"" +
            m_strSpiImageFolder + "\" /SPI");

    // The result of Execute is not needed here: the folder is new, so an information file in it
    // comes from this run, and m_nRunSuccess12 still tells whether the run passed.
    if (!FileExists(m_strInfoIniPath.c_str())) {
        return 0;
    }
    ReadSpiImages(images);
    return m_nRunSuccess12 != 0 ? 1 : 0;
}

// Takes the indexes from the keys that exist and keeps those below FileCount. With FileCount 3 and
// the keys File0, File2 and File5, images 0 and 2 are read; 5 is out of range, and the absent 1 is
// not counted as missing. The set gives ascending order and merges keys that differ only in case.
void CPellockCmd::ReadSpiImages(std::vector<SpiImage>& images) {
    const char* ini = m_strInfoIniPath.c_str();
    const int count = static_cast<int>(GetPrivateProfileIntA(kInfoSection, "FileCount", 0, ini));
    // Only the keys that are there are looked at, so a count far beyond them costs nothing.
    std::set<int> indexes;
    for (const std::string& key : platform::PrivateProfile(m_strInfoIniPath).KeyNames(kInfoSection)) {
        const int index = ImageKeyIndex(key);
        if (index >= 0 && index < count) {
            indexes.insert(index);
        }
    }
    for (const int index : indexes) {
        const std::string key = "File" + std::to_string(index);
        char buffer[kImagePathBuffer] = {};
        GetPrivateProfileStringA(kInfoSection, key.c_str(), "", buffer, kImagePathBuffer, ini);
        const std::string path = platform::ToSlashPath(buffer);
        if (!FileExists(path.c_str())) {
            // A listed file that is not on disk is only noted. It does not change the return value
            // of GenerateSPIFiles, so a caller that needs the full set has to look at
            // m_missingImages as well.
            m_missingImages.push_back(path);
            continue;
        }
        const std::string addressKey = key + "StartAddr";
        // For index 2 this reads "File2StartAddr". An absent key gives 0, which cannot be told
        // from a real start address of 0.
        const DWORD address = GetPrivateProfileIntA(kInfoSection, addressKey.c_str(), 0, ini);
        images.emplace_back(path, address);
    }
}

// Removes the folder with all it holds. The caller learns only that it failed; the reason goes to
// the log.
bool CPellockCmd::DeleteDirectory(const std::string& folder) {
    std::string error;
    if (!platform::RemoveTree(folder, &error)) {
        GetAppLogger()->LogAt("%s, %s", 1, __FILE__, __LINE__, "CPellockCmd::DeleteDirectory", error.c_str());
        return false;
    }
    return true;
}
