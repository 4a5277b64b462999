// Runs Pellock.exe, the console tool of the OTP programming box, and reads its tagged lines
// ("[DEVICE]", "[OTP]", "[SPI]") and its "(O)"/"(X)" result lines: the box and chip it finds,
// the phases and progress of OTP and SPI-flash work, and whether a run passed. It also has the
// tool cut an object file or raw image into SPI-flash images, which it lists afterwards.
#pragma once

#include "Links/CConsoleToolCmd.h"
#include "Platform/UniqueTempFolder.h"
#include "Platform/WinTypes.h"

#include <functional>
#include <initializer_list>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class CPellockCmd : public CConsoleToolCmd {
public:
    // Command kinds ("%s" first is the tool path; the callers build the lines, except for kind 12).
    // Kinds 2 to 5, 7 to 9 and 11 are parsed but none of our callers runs them.
    enum : int {
        kDeviceInfo = 1, // "%s /DeviceOption:c /INFO"
        kOtpBlankCheck = 2,
        kOtpProgram = 3,
        kOtpVerify = 4,
        kOtpLock = 5,
        kOtpWork = 6, // "%s /OTPOption:%s /ObjBinFile:\"%s\" /OTP", or without the file
        kSpiProgram = 7,
        kSpiVerify = 8,
        kSpiDownload = 9,
        kSpiWork = 10, // "%s /SPIOption:%s /ObjBinFile:\"%s\" /SPI"
        kSpiStatistics = 11,
        kSpiImages = 12, // GenerateSPIFiles
        kConsole = 13,   // any; every line is printed on the console
    };

    // An SPI-flash image of GenerateSPIFiles: its file and its start address in the flash.
    using SpiImage = std::pair<std::string, DWORD>;

    // The tool beside the program: <program folder>/OTP_Writer/Pellock.exe.
    CPellockCmd();
    // The tool beside another module folder.
    explicit CPellockCmd(const std::string& moduleFolder);
    // Removes the folder of the SPI-flash images.
    ~CPellockCmd() = default;

    // Runs the tool in its folder with the command line and parses its lines by the command kind.
    // 1 when the tool ran to its end and printed something; 0 when it could not be started, was
    // killed (a crash or a stop), printed nothing or ended with another exit status than 0. The
    // results that the kind sets are cleared before the run, and again after a run that failed;
    // the run-success flag of kinds 6, 10 and 12 is set by the tool's "(O)" line unless an "(X)"
    // line came in the same run, and cleared by an "(X)" line.
    int Execute(std::string_view commandLine);
    // Clears every parse result, the command kind, the chip name and the version text.
    void ResetStatus();
    // Has the tool cut the object file or raw image `file` into SPI-flash images in a new private
    // folder (option 1: with "l" among the letters) and lists the images it names in
    // "QuadrelInfo.ini" that exist, in their order. The images of the last call are removed
    // first. 1 when the tool passed and the list could be read; 0 when the tool is missing or
    // failed, or wrote no list.
    int GenerateSPIFiles(int option, const std::string& file, std::vector<SpiImage>& images);
    // Removes the folder with everything in it; a symbolic link in it is removed itself, never
    // what it points to. True when the folder is gone.
    static bool DeleteDirectory(const std::string& folder);


    // Whether the tool was there when this object was made.
    int IsToolExist() const { return ToolFound() ? 1 : 0; }

    int IsDongleConnected() const { return m_nDongleConnected; }
    int IsChipFound() const { return m_nChipFound; }
    int GetOfflineLock() const { return m_nOfflineLock; }
    int IsBlankCheckDone() const { return m_nBlankCheckDone; }
    int IsProgramDone() const { return m_nProgramDone; }
    int IsVerifyOrLockDone() const { return m_nVerifyOrLockDone; }
    int IsSpiLockDone() const { return m_nSpiLockDone; }
    int IsStatisticsResetDone() const { return m_nStatisticsResetDone; }
    int IsOtpWorkPassed() const { return m_nRunSuccess6; }
    int IsSpiWorkPassed() const { return m_nRunSuccess10; }
    int IsSpiImagesPassed() const { return m_nRunSuccess12; }
    const std::string& GetChipName() const { return m_strChipName; }
    const std::string& GetVersion() const { return m_strVersion; }

    // The folder of the SPI-flash images of the last GenerateSPIFiles (empty before), and the
    // list the tool writes there.
    const std::string& GetSpiImageFolder() const { return m_strSpiImageFolder; }
    const std::string& GetInfoIniPath() const { return m_strInfoIniPath; }
    // The images the list of the last GenerateSPIFiles names that are not there (left out of its
    // images): a run that programs the others would leave the chip without them.
    const std::vector<std::string>& GetMissingImages() const { return m_missingImages; }

private:
    void ParseLine(const std::string& line) override;
    // A tagged line that starts or ends a phase: the result it reports, the text it reports
    // (null: the line itself) and the flag it sets.
    struct sPhaseLine {
        const std::regex* Pattern;
        int Result;
        const char* Text;
        int* Flag;
    };
    // Percent lines: the text reported after the progress (null: none), the flag set at 100.
    struct sPercentRule {
        const std::regex* Pattern;
        const char* Text;
        int* FlagAt100;
    };

    void ClearStepResults();
    void ParseResult(const std::string& line);
    void ParseDeviceInfo(const std::string& line);
    void ParseBlankCheck(const std::string& line);
    void ParseProgram(const std::string& line);
    void ParseVerify(const std::string& line);
    void ParseStatusLine(const std::string& line);
    void ParseAll(const std::string& line);
    void ParseProgramOnly(const std::string& line);
    void ParseVerifyOnly(const std::string& line);
    void ParseDownload(const std::string& line);
    void ParseProgramVerifyLock(const std::string& line);
    void ParseStatusLine2(const std::string& line);
    void ParseTagged(const std::string& line, const std::regex& tag, std::initializer_list<sPhaseLine> phases,
                     std::optional<sPercentRule> percent);
    void ReadSpiImages(std::vector<SpiImage>& images);


    int m_nDongleConnected = 0;
    int m_nChipFound = 0;
    int m_nOfflineLock = 0;
    int m_nBlankCheckDone = 0;
    int m_nProgramDone = 0;
    int m_nVerifyOrLockDone = 0;
    int m_nSpiLockDone = 0;
    int m_nStatisticsResetDone = 0;
    int m_nRunSuccess6 = 0;
    int m_nRunSuccess10 = 0;
    int m_nRunSuccess12 = 0;
    // An "(X)" line came in this run.
    bool m_bFailLine = false;
    std::string m_strChipName;
    std::string m_strVersion;

    // Private to this process (mode 0700, a name nobody could have chosen before us).
    std::optional<platform::UniqueTempFolder> m_spiImageFolder;
    std::string m_strSpiImageFolder;
    std::string m_strInfoIniPath;
    std::vector<std::string> m_missingImages;
};
