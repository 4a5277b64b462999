// Runs ZoLink.exe, the console tool of the ZoLink programming adapter, and reads what it prints:
// the adapters and the chip it finds, and the progress of an erase, write or verify of the APROM.
// The page sets the command kind and the handler, builds the command line, runs it, and reads the
// flags afterwards.
#pragma once

#include "Links/CConsoleToolCmd.h"

#include <functional>
#include <string>
#include <string_view>

class CSonavelWriterCmd : public CConsoleToolCmd {
public:
    // Command kinds and the command lines their callers build ("%s" first is the tool path).
    enum : int {
        kDeviceList = 1, // "%s -l" (list the adapters), then "%s -p" (probe the chip)
        kErase = 2,      // "%s -e APROM"
        kWrite = 3,      // "%s -w APROM \"%s\"" (the file)
        kVerify = 4,     // "%s -v APROM \"%s\"" (the file)
        kMessages = 5,   // any; every line goes to OnMessage
        kConsole = 6,    // any; every line is printed on the console
    };

    // The tool beside the program: <program folder>/ZoLinkCommandTool/ZoLink.exe.
    CSonavelWriterCmd();
    // The tool beside another module folder.
    explicit CSonavelWriterCmd(const std::string& moduleFolder);

    // Runs the tool in its folder with the command line and parses its lines by the command kind.
    // 1 when the tool ran to its end and printed something; 0 when it could not be started, was
    // killed (a crash or a stop) or printed nothing; the flags that the kind sets are then clear.
    // The flags of the kind are cleared before the run (for kind 1 only before the "-l" run, so
    // that "-l" and "-p" together give both).
    int Execute(std::string_view commandLine);

    // The page resets it to 0 before each run.
    void SetLastPercent(int percent) { m_nLastPercent = percent; }
    int GetLastPercent() const { return m_nLastPercent; }

    // Whether the tool was there when this object was made.
    bool IsToolExist() const { return ToolFound(); }
    bool IsAdapterFound() const { return m_bAdapterFound; }
    bool IsChipFound() const { return m_bChipFound; }
    const std::string& GetChipName() const { return m_strChipName; }
    bool IsEraseDone() const { return m_bEraseDone; }
    bool IsWriteDone() const { return m_bWriteDone; }
    bool IsVerifyDone() const { return m_bVerifyDone; }

private:
    void ParseLine(const std::string& line) override;
    void ClearStepFlags(bool listRun);
    void ParseDeviceList(const std::string& line);
    void ParseEraseProgress(const std::string& line);
    void ParseWriteProgress(const std::string& line);
    void ParseVerifyProgress(const std::string& line);
    void ParseProgress(const std::string& line, int kind, bool& doneFlag);

    int m_nLastPercent = 0;
    std::string m_strChipName;
    bool m_bAdapterFound = false;
    bool m_bChipFound = false;
    bool m_bEraseDone = false;
    bool m_bWriteDone = false;
    bool m_bVerifyDone = false;
};
