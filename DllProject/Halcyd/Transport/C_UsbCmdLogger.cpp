/*
 * Turns emulator command codes and their bytes into log lines, and payloads into dump files.
 * LogCommand and LogResult both begin with Prepare, whose first call builds the code lookup from
 * the name table and tries the log file; that outcome then holds for the object's life, so the
 * path has to be set before the first logged command. The class byte of the row found picks the
 * line format and, for data commands with dumping on, the stem of the dump file. A failed start or
 * dump goes to the application log, and the logging calls return nothing to the caller.
 */
#include "Transport/C_UsbCmdLogger.h"

#include "Common/Log/GetAppLogger.h"
#include "Common/Log/ZoLogSupport.h"
#include "Common/Strings/StringFormat.h"
#include "Platform/SafeFileWriter.h"

#include <sys/stat.h>

namespace {

// The high byte is the logging class and the low byte the command code that callers pass: 0xA3CC
// is code 0xCC in class kDataOut. The low bytes have to stay distinct, since a repeated one would
// replace the earlier row in the lookup.
constexpr C_UsbCmdLogger::CommandName kCommandNames[] = {
    {0xA2AF, "Exit ICE Mode"},
    {0xA2AB, "Read ID"},
    {0xA2AD, "ICE Online"},
    {0xA2C2, "Chip RAM Configuration"},
    {0xA2C3, "Chip ROM Configuration"},
    {0xA2A2, "Chip Read Status"},
    {0xA2A7, "Program Reset"},
    {0xA2A6, "Setp Run"},
    {0xA2A8, "Stop Run"},
    {0xA2A5, "Free Run"},
    {0xA2CF, "Chip Erase"},
    {0xA3CC, "Flash Download"},
    {0xA4CD, "Flash Upload"},
    {0xA2CE, "Page Erase"},
    {0xA2A1, "RAM Upload"},
    {0xA2A0, "RAM Download"},
    {0xA2A4, "SFR Upload"},
    {0xA2A3, "SFR Download"},
    {0xA2CB, "Read Echo"},
    {0xA2A9, "Break Run"},
    {0xA2C4, "Set Breakpoint"},
    {0xA2C5, "Breakpoint Enable"},
    {0xA2C8, "Set ISCK"},
    {0xA2C7, "Set ISCK1"},
    {0xA2C9, "Set SPI0_BYPASS_MODE"},
    {0xA2AE, "Set Reest"},
    {0xA223, "Get SPI ID"},
    {0xA230, "SPI Flash Update"},
    {0xA232, "SPI Flash Download"},
};

// Every byte brings its own leading space, so the text can follow a code directly: 0x01 and 0xAB
// give " 01 AB", and no bytes give an empty text.
std::string ParameterText(std::span<const BYTE> parameters) {
    std::string text;
    for (BYTE byte : parameters) {
        text += FormatString(" %02X", byte);
    }
    return text;
}

// Any name in use counts, a link (dangling or not) as well: a dump never goes through one.
bool NameTaken(const std::string& name) {
    struct stat info {};
    return ::lstat(name.c_str(), &info) == 0;
}

} // namespace

std::span<const C_UsbCmdLogger::CommandName> C_UsbCmdLogger::CommandNames() {
    return kCommandNames;
}

bool C_UsbCmdLogger::Prepare() {
    if (!m_prepared) {
        // Set before the attempt, so a log file that cannot be written is tried once and not again
        // on every command.
        m_prepared = true;
        for (const CommandName& row : kCommandNames) {
            const BYTE code = static_cast<BYTE>(row.code);
            m_codes[code] = Entry{code, static_cast<BYTE>(row.code >> 8), row.name};
        }
        // Written as the module's log is, under the same rules for links and planted files.
        std::string reason;
        if (!m_path.empty() && zolog::AppendToFile(m_path, "==============Init===================\n", &reason)) {
            m_enabled = true;
        } else if (!m_path.empty()) {
            GetAppLogger()->LogAt("C_UsbCmdLogger::Prepare, %s", 1, __FILE__, __LINE__, reason.c_str());
        }
    }
    return m_enabled;
}

void C_UsbCmdLogger::Append(const std::string& line) {
    // A line that cannot be written is dropped: logging never fails a command.
    zolog::AppendToFile(m_path, line);
}

void C_UsbCmdLogger::LogCommand(BYTE code, std::span<const BYTE> parameters) {
    if (!Prepare()) {
        return;
    }
    const std::string text = ParameterText(parameters);
    const auto found = m_codes.find(code);
    if (found != m_codes.end()) {
        Append(
            FormatString("*****%s: Cmd:0x%02X. Paramters:%s*****\n", found->second.name, code, text.c_str()));
    } else {
        Append(FormatString("*****Unknown cmd:0x%02X. Paramters:%s*****\n", code, text.c_str()));
    }
}

// The name with 000 is tried first on each call, whatever the counter holds. With 000 and 001
// present and the counter at 1, 001 is tried, 002 is returned and the counter ends at 3. The names
// carry no folder, so they fall in the process's current directory.
std::string C_UsbCmdLogger::NextDumpName(const char* stem, int& counter) {
    std::string name = FormatString("%s000.bin", stem);
    while (NameTaken(name)) {
        name = FormatString("%s%03d.bin", stem, counter++);
    }
    return name;
}

void C_UsbCmdLogger::LogResult(BYTE code, std::span<const BYTE> data, std::span<const BYTE> parameters) {
    if (!Prepare()) {
        return;
    }
    const std::string text = ParameterText(parameters);
    const auto found = m_codes.find(code);
    if (found == m_codes.end()) {
        Append(FormatString("***Unknown cmd:0x%02X. Paramters:%s", code, text.c_str()));
        return;
    }
    const Entry& entry = found->second;
    const int length = static_cast<int>(data.size());
    // The two data formats show missing parameters as three zero bytes; the control format below
    // uses the plain text, which is then empty.
    const std::string shownParameters = parameters.empty() ? std::string(" 00 00 00") : text;
    switch (entry.kind) {
    case kControl:
        // Code 0xAB without parameters and with the reply 12 34 gives: A2?"06 AB"?2 *Read ID Ret 2
        // Bytes( 12 34).
        Append(FormatString("A2?\"06 %02X%s\"?%d *%s Ret %d Bytes(%s)\n", code, text.c_str(), length,
                            entry.name, length, ParameterText(data).c_str()));
        break;
    case kDataOut:
    case kDataIn: {
        // Stays empty with dumping off, and the line then shows an empty pair of quotes.
        std::string dumpName;
        if (m_dump) {
            dumpName = entry.kind == kDataOut ? NextDumpName("Download", m_downloadCounter)
                                              : NextDumpName("Upload", m_uploadCounter);
            // The program's safe writer: never through another user's link, never half written.
            std::string error;
            if (!platform::SafeFileWriter::WriteFile(
                    dumpName, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), &error,
                    platform::SafeFileWriter::Links::Refuse)) {
                GetAppLogger()->LogAt("C_UsbCmdLogger::LogResult, %s", 1, __FILE__, __LINE__, error.c_str());
            }
        }
        // The line follows the dump and is written even if that failed; it names the file that was
        // tried.
        if (entry.kind == kDataOut) {
            Append(FormatString("A3?\"06 %02X%s\"?\"%s\" *%s (%d Bytes)\n", code, shownParameters.c_str(),
                                dumpName.c_str(), entry.name, length));
        } else {
            Append(FormatString("A4?\"06 %02X%s\"?%d?\"%s\" *%s (%d Bytes)\n", code, shownParameters.c_str(),
                                length, dumpName.c_str(), entry.name, length));
        }
        break;
    }
    default:
        break;
    }
}
