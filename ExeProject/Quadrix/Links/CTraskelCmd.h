// Runs Traskel.exe, the USB programming tool, and reads its "Information:", "Progress:",
// "Warning:" and "Error:" lines: whether the writer and a chip were found, and the phases,
// progress and result of an erase, program, verify or automatic run. The device id the tool is
// pointed at is kept in the user's profile between runs of the program.
#pragma once

#include "Links/I_ConsolePellockMsgHandler.h"
#include "Platform/UserProfile.h"

#include <functional>
#include <string>
#include <string_view>

class CTraskelCmd {
public:
    // Command kinds and the command lines their callers build ("%s" first is the tool path).
    enum : int {
        kDeviceInfo = 1, // "%s /Console /Device:%s" (the device id)
        kErase = 2,
        kProgram = 3,
        kVerify = 4,
        kAuto = 5,    // "%s /Console /Device:%s /ObjBinFile:\"%s\" /Option:%s /Auto"
        kConsole = 6, // any; every line is printed on the console
    };

    // Where the device id is kept: section "USB_Writer", entry "DeviceID" of the profile.
    static constexpr const char* kProfileSection = "USB_Writer";
    static constexpr const char* kProfileEntry = "DeviceID";

    // The tool beside the program (<program folder>/USB_Writer/Traskel.exe) and the current
    // user's profile; the device id is read from it now.
    CTraskelCmd();
    // The tool beside another module folder, and another profile.
    CTraskelCmd(const std::string& moduleFolder, platform::UserProfile profile);
    // Writes the device id back to the profile.
    ~CTraskelCmd();
    CTraskelCmd(const CTraskelCmd&) = delete;
    CTraskelCmd& operator=(const CTraskelCmd&) = delete;

    // Runs the tool in its folder with the command line and parses its lines by the command kind.
    // 1 when the tool ran to its end and printed something; 0 when it could not be started, was
    // killed (a crash or a stop) or printed nothing. The flags that the kind sets are cleared
    // before the run, and again after a run that failed.
    int Execute(std::string_view commandLine);

    void SetCommandKind(int kind) { m_nCommandKind = kind; }
    int GetCommandKind() const { return m_nCommandKind; }
    // The exit code of the last run when the tool ended by itself; -1 otherwise.
    int GetExitCode() const { return m_nExitCode; }
    // Lines of kinds 1 to 5 are parsed only while a handler is set.
    void SetHandler(I_ConsolePellockMsgHandler* handler) { m_pHandler = handler; }
    // Asked while the tool runs; true kills the tool and ends the run.
    void SetStopCheck(std::function<bool()> stopRequested) { m_stopRequested = std::move(stopRequested); }

    const std::string& GetDeviceID() const { return m_strDeviceID; }
    void SetDeviceID(std::string deviceId) { m_strDeviceID = std::move(deviceId); }

    const std::string& GetToolPath() const { return m_strToolPath; }
    const std::string& GetWorkFolder() const { return m_strWorkFolder; }
    const std::string& GetCommandLine() const { return m_strCommandLine; }
    // Whether the tool was there when this object was made.
    bool IsToolExist() const { return m_bToolExist; }

    // One line of the tool's output, read by the command kind as a run hands it on.
    void HandleLine(const std::string& line);
    bool IsDeviceFound() const { return m_bDeviceFound; }
    bool IsChipFound() const { return m_bChipFound; }
    bool IsEraseDone() const { return m_bEraseDone; }
    bool IsProgramDone() const { return m_bProgramDone; }
    bool IsVerifyDone() const { return m_bVerifyDone; }
    bool IsAutoRun() const { return m_bAutoRun; }

private:
    void ClearStepFlags();
    void ParseDeviceInfo(const std::string& line);
    void ParseErase(const std::string& line);
    void ParseProgram(const std::string& line);
    void ParseVerify(const std::string& line);
    void ParseAuto(const std::string& line);
    // `flag` is the parser's done flag, or the automatic-run flag when `automatic` is set.
    void ParsePhases(const std::string& line, std::initializer_list<std::string_view> phaseWords, bool& flag,
                     bool automatic);

    std::string m_strDeviceID;
    std::string m_strToolPath;
    std::string m_strWorkFolder;
    std::string m_strCommandLine; // the last one run
    int m_nCommandKind = 0;
    int m_nExitCode = -1;
    I_ConsolePellockMsgHandler* m_pHandler = nullptr;
    bool m_bToolExist = false;
    bool m_bDeviceFound = false;
    bool m_bChipFound = false;
    bool m_bEraseDone = false;
    bool m_bProgramDone = false;
    bool m_bVerifyDone = false;
    bool m_bAutoRun = false;
    platform::UserProfile m_profile;
    std::function<bool()> m_stopRequested;
};
