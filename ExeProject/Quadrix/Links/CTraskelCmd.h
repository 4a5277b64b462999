// Runs Traskel.exe, the USB programming tool, and reads its "Information:", "Progress:",
// "Warning:" and "Error:" lines: whether the writer and a chip were found, and the phases,
// progress and result of an erase, program, verify or automatic run. The device id the tool is
// pointed at is kept in the user's profile between runs of the program.
#pragma once

#include "Links/CConsoleToolCmd.h"
#include "Platform/UserProfile.h"

#include <functional>
#include <string>
#include <string_view>

class CTraskelCmd : public CConsoleToolCmd {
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

    // Runs the tool in its folder with the command line and parses its lines by the command kind.
    // 1 when the tool ran to its end and printed something; 0 when it could not be started, was
    // killed (a crash or a stop) or printed nothing. The flags that the kind sets are cleared
    // before the run, and again after a run that failed.
    int Execute(std::string_view commandLine);


    const std::string& GetDeviceID() const { return m_strDeviceID; }
    void SetDeviceID(std::string deviceId) { m_strDeviceID = std::move(deviceId); }

    // Whether the tool was there when this object was made.
    bool IsToolExist() const { return ToolFound(); }
    bool IsDeviceFound() const { return m_bDeviceFound; }
    bool IsChipFound() const { return m_bChipFound; }
    bool IsEraseDone() const { return m_bEraseDone; }
    bool IsProgramDone() const { return m_bProgramDone; }
    bool IsVerifyDone() const { return m_bVerifyDone; }
    bool IsAutoRun() const { return m_bAutoRun; }

private:
    void ParseLine(const std::string& line) override;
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
    bool m_bDeviceFound = false;
    bool m_bChipFound = false;
    bool m_bEraseDone = false;
    bool m_bProgramDone = false;
    bool m_bVerifyDone = false;
    bool m_bAutoRun = false;
    platform::UserProfile m_profile;
};
