// The chip database parser: reads the part of "ChipProperty.cfg" that belongs to the writer mode
// into the global chip list (g_ChipInfoList) and, for the ICP, speech and OTP modes, the
// package-form table (g_PackageFormList, g_PackageSymbols).
//
// Each mode parser loads the file afresh (CChipConfigFile), so a second parse in the same process
// reads the file as it is then. Reports ("Can't find ...", "Information Invalid ...", unknown
// packet names) are gathered into one text and shown in one stop-icon message box through the
// prompt; in a console run the console prompt prints them as "Error: " lines. The "skip to parse"
// notes of the voice gang modes go to ConsolePrint. Runs on the thread that starts the program,
// before any worker exists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CChipConfigFile;
struct sChipInfo;

class ParseChipConfigInfo {
public:
    // `uiType` is the writer mode, 0..3 (the caller maps other modes to 0).
    explicit ParseChipConfigInfo(int32_t uiType);
    virtual ~ParseChipConfigInfo();

    // Parse of "ChipProperty.cfg" in the module folder (g_GlobalSetting.ExeFolder).
    bool Parse();
    // Empties the chip list, then parses `path` by the UI type: 0 Sonavel1 and, when that
    // succeeds, Sonavel2; 1 ICP tool speech; 2 speech; 3 OTP; any other type false. A file that is
    // missing or cannot be read: "Can't find the chip config!!!" in a stop-icon box, and false.
    bool Parse(const std::string& path);

    // One mode section each ("QuadrixSonavel1", "QuadrixSonavel2", "ICPToolSpeech",
    // "QuadrixSpeech", "QuadrixOTP"); the chips are appended to the chip list. False when the
    // section names no chip (or the file cannot be read); reports and notes as above.
    bool ParseSonavel1(const std::string& path);
    bool ParseSonavel2(const std::string& path);
    bool ParseIcpToolSpeech(const std::string& path);
    bool ParseSpeech(const std::string& path);
    bool ParseOtp(const std::string& path);

    // Appends to `chipNames` the chip names of every series of the mode section's
    // "AvailableSeries" whose section exists, in file order. True when at least one name was
    // found. List items may be written "[Name]" as well as "Name".
    bool CollectChipNames(const std::string& path, const std::string& modeSection,
                          std::vector<std::string>& chipNames);
    // Rebuilds the package-form table and the package-symbol text from "SupportPackageForm" of the
    // file (a file without that section leaves both as they are), longest packet name first.
    // Unknown packet names are reported in a stop-icon box and left out. True when the table is
    // not empty.
    bool LoadPackageForms(const std::string& path);

    int32_t GetUiType() const { return m_uiType; }
    // Why the last Parse failed, naming the file: missing, not a regular file, too large,
    // unreadable, or no chip listed for the writer mode. Empty after a Parse that succeeded.
    const std::string& Failure() const { return m_failure; }

private:
    bool CollectChipNames(CChipConfigFile& file, const std::string& modeSection,
                          std::vector<std::string>& chipNames);
    bool LoadPackageForms(CChipConfigFile& file);
    // Sonavel1 (`sonavel2` false) or Sonavel2.
    bool ParseGangMode(const std::string& path, bool sonavel2);
    // ICP tool speech (`speech` false) or speech.
    bool ParseIcpMode(const std::string& path, bool speech);
    void ReadIcpChip(CChipConfigFile& file, sChipInfo& chip);
    void ReadSpeechChip(CChipConfigFile& file, sChipInfo& chip);
    // Compatible-chip resolution and the flash size check over the whole chip list.
    static void ResolveIcpChipList(std::string& report);
    // The stop-icon message box of a report, when it is not empty.
    static void ShowReport(const std::string& report);

    int32_t m_uiType;
    std::string m_failure;
};
