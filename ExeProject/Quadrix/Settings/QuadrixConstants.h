// Constants the whole program shares, built once and never changed. Each is defined here once:
// the chip-ID table, the voltage lists and option texts of the chip pages, the named locks, the
// texts that name boxes and writers, the output patterns of the console tools, the firmware file
// names and the sections of the settings and project files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <regex>
#include <string_view>

// ---- Chip-ID table -----------------------------------------------------------------------------
// Id = series << 16 | member; 0 is no chip. The series tests compare codes, never names.
struct sChipIdItem {
    int32_t Id;
    std::string_view Name;
};

// In the order the chip lists show them (not sorted by id). Two rows are named "KVM".
inline constexpr std::array<sChipIdItem, 45> g_ChipIdTable{{
    {0x100001, "Q07333"},   {0x100002, "Q06833"},   {0x100003, "Q0693"},     {0x100004, "Q06533"},
    {0x100005, "Q06333"},   {0x100008, "Q06233"},   {0x100006, "KDGx"},      {0x100007, "Q09333"},
    {0x200001, "K248B397"}, {0x200002, "K248B348"}, {0x300001, "K246"},      {0x400001, "K290"},
    {0x400002, "K290Y"},    {0x500001, "K243"},     {0x500002, "K243W"},     {0x500003, "K243Y"},
    {0x600002, "K247B618"}, {0x600003, "K247B6Z2"}, {0x600001, "K242"},      {0x700001, "K249"},
    {0x700002, "K244"},     {0x800001, "YKZ296"},   {0x800002, "YKZ296W"},   {0x800005, "KVM"},
    {0x600004, "KVG47618"}, {0x600005, "KVG476Z2"}, {0x600007, "KVG618H78"}, {0x600006, "K247Y"},
    {0x900001, "K210L"},    {0x900002, "K210U"},    {0x900003, "K210G"},     {0x900004, "K210P"},
    {0x900005, "KVD"},      {0x90000E, "KVD8"},     {0x900006, "KVD_OTP"},   {0x900007, "KVG"},
    {0x900008, "KG03"},     {0x900009, "K211"},     {0x90000A, "K299"},      {0x90000B, "K210S"},
    {0x90000C, "K217"},     {0x90000D, "K210H"},    {0x900010, "K210V"},     {0x900011, "K210HV"},
    {0x90000F, "KVM"},
}};

// The name of a chip-ID code; empty for a code the table does not hold.
std::string_view GetChipIdName(int32_t id);
// The code of the first row with exactly this name, in table order; 0 when none has it.
int32_t GetChipIdByName(std::string_view name);

// ---- Chip property pages -----------------------------------------------------------------------
inline constexpr std::array<std::string_view, 16> kSupplyVoltages = {
    "1.8V", "1.9V", "2.0V", "2.1V", "2.2V", "2.4V", "2.6V", "2.8V",
    "3.0V", "3.1V", "3.4V", "3.6V", "3.7V", "3.9V", "4.2V", "4.6V"};
inline constexpr std::array<std::string_view, 2> kShortSupplyVoltages = {"2.7V", "3.0V"};

inline constexpr std::array<std::string_view, 2> kClockSourceOptions = {"External 12MHz/6MHz crystal clock",
                                                                        "Internal RC 24MHz oscillator clock"};
inline constexpr std::array<std::string_view, 2> kSwitchOptions = {"Disable", "Enable"};
inline constexpr std::array<std::string_view, 2> kYesNoOptions = {"Yes", "No"};
inline constexpr std::array<std::string_view, 4> kExtraDelayOptions = {
    "Extra 7.5nS delay", "Extra 5.0nS delay", "Extra 2.5nS delay", "No extra Delay"};
inline constexpr std::array<std::string_view, 4> kSpiSamplingOptions = {
    "Same as the SPI0_CLK", "Delayed 2 half SPI0_CLK clock cycle", "Delayed 3 half SPI0_CLK clock cycle",
    "Delayed 1 half SPI0_CLK clock cycle"};
inline constexpr std::string_view kVoltageUnit = "V";

// Section of a chip's configuration in object and project files.
inline constexpr std::string_view kChipConfigSection = "CHIP_CONFIG";

// ---- Named locks -------------------------------------------------------------------------------
// One program per writer mode: formatted with the mode.
inline constexpr const char kSingleInstanceMutexFormat[] = "UI_Flashpress_Mode_%d";

// Each page takes the lock of its box kind (waiting up to 2000 ms) before it talks to the box.
inline constexpr std::string_view kMutexQuadrixK210 = "QuadrixK210";
inline constexpr std::string_view kMutexQuadrixOTP = "QuadrixOTP";
inline constexpr std::string_view kMutexQuadrixSonavel1 = "QuadrixSonavel1";
inline constexpr std::string_view kMutexQuadrixSonavel2 = "QuadrixSonavel2";
inline constexpr std::string_view kMutexK210Tessaron = "K210Tessaron";
inline constexpr std::string_view kMutexPellock = "Pellock";
inline constexpr std::string_view kMutexSonavelWriter = "SonavelWriter";
inline constexpr std::string_view kMutexK210TessaronICE = "K210TessaronICE";
inline constexpr std::string_view kMutexKVD5WriterProcess = "KVD5WriterProcess";
inline constexpr std::array<std::string_view, 9> kWriterMutexNames = {
    kMutexQuadrixK210, kMutexQuadrixOTP,    kMutexQuadrixSonavel1, kMutexQuadrixSonavel2,  kMutexK210Tessaron,
    kMutexPellock,     kMutexSonavelWriter, kMutexK210TessaronICE, kMutexKVD5WriterProcess};
inline constexpr std::string_view kWriterMutexBusyText = "Already other process access";
inline constexpr int kWriterMutexWaitMs = 2000;
// The line a run ends with when it takes a stop request (a stop signal, the shared stop byte, the
// interrupt key, its window closing) at a step boundary.
inline constexpr std::string_view kStopRequestText = "Exist external interrupt";

// ---- Boxes and writers -------------------------------------------------------------------------
// SCSI vendor text of every gang box, paired with the box's product text.
inline constexpr std::string_view kGangBoxVendor = "Veltrane";
inline constexpr std::string_view kK210GangBoxProduct = "K210 Gang Writer";
inline constexpr std::string_view kVoiceGangBoxProduct = "Z0 Izer Avizad";
inline constexpr std::string_view kOtpGangBoxProduct = "ZoOTP Quadrix";
inline constexpr std::string_view kM4GangBoxProduct = "M4 Quadrix1.0";
inline constexpr std::string_view kOtpGangBoxDeviceName = "ZoOTP_Gang_Writer_USB";
// The in-circuit emulator box.
inline constexpr std::string_view kIceBoxProduct = "DIR-AZO V1.1 /B5";
inline constexpr std::string_view kIceBoxVendor = "veltRane";
inline constexpr std::array<std::string_view, 6> kWriterCaptions = {
    "ICP Writer", "OTP Writer / USB Writer", "OTP Writer", "USB Writer", "Sonavel Writer", "KVD5 Writer"};

// ECMAScript; built in one place for the whole program.
std::regex CompileToolPattern(const char* pattern);

// ---- Output patterns of the console tools ------------------------------------------------------
// Regular expressions in the ECMAScript grammar, searched anywhere in one output line. The
// "[DEVICE]" tag is matched as those eight characters.

// Lines of the USB programming tool; the group is the text after the word.
inline constexpr const char kToolInformationPattern[] = R"(Information:\s*(.+))";
inline constexpr const char kToolProgressPattern[] = R"(Progress:\s*(\d+))";
inline constexpr const char kToolWarningPattern[] = R"(Warning:\s*(.+))";
inline constexpr const char kToolErrorPattern[] = R"(Error:\s*(.+))";

// Device lines of the OTP tool.
inline constexpr const char kDeviceConnectPattern[] = R"(.*\[DEVICE\].*Dongle:\s*Connect.*)";
inline constexpr const char kDeviceDisconnectPattern[] = R"(.*\[DEVICE\].*Dongle:\s*Disconnect.*)";
inline constexpr const char kDeviceVersionPattern[] = R"(.*\[DEVICE\].*Version:(.*))";
inline constexpr const char kDeviceOfflineLockPattern[] = R"(.*\[DEVICE\].*OfflineLock:(.*))";
inline constexpr const char kDeviceNoChipPattern[] = R"(.*\[DEVICE\].*Chip:\s*\(None\).*)";
inline constexpr const char kDeviceChipKVDPattern[] = R"(.*\[DEVICE\].*Chip:\s*KVD(.*))";
inline constexpr const char kDeviceChipK211Pattern[] = R"(.*\[DEVICE\].*Chip:\s*K211(.*))";

// OTP lines of the OTP tool.
inline constexpr const char kOtpLinePattern[] = R"(.*\[OTP\]\s*(.*))";
inline constexpr const char kOtpPercentPattern[] = R"(.*\[OTP\]\s*PERCENT:(.*))";
inline constexpr const char kOtpBlankCheckStartPattern[] = R"(.*\[OTP\]\s*Blank Check: Start$)";
inline constexpr const char kOtpBlankCheckDonePattern[] = R"(.*\[OTP\]\s*Blank Check: Done$)";
inline constexpr const char kOtpProgramStartPattern[] = R"(.*\[OTP\]\s*Program: Start$)";
inline constexpr const char kOtpProgramDonePattern[] = R"(.*\[OTP\]\s*Program: Done$)";
inline constexpr const char kOtpVerifyStartPattern[] = R"(.*\[OTP\]\s*Verify: Start$)";
inline constexpr const char kOtpVerifyDonePattern[] = R"(.*\[OTP\]\s*Verify: Done$)";
inline constexpr const char kOtpLockStartPattern[] = R"(.*\[OTP\]\s*Lock: Start$)";
inline constexpr const char kOtpLockDonePattern[] = R"(.*\[OTP\]\s*Lock: Done$)";

// SPI lines of the OTP tool.
inline constexpr const char kSpiLinePattern[] = R"(.*\[SPI\]\s*(.*))";
inline constexpr const char kSpiPercentPattern[] = R"(.*\[SPI\]\s*PERCENT:(.*))";
inline constexpr const char kSpiDownloadStartPattern[] = R"(.*\[SPI\]\s*Download: Start$)";
inline constexpr const char kSpiDownloadDonePattern[] = R"(.*\[SPI\]\s*Download: Done$)";
inline constexpr const char kSpiVerifyStartPattern[] = R"(.*\[SPI\]\s*Verify: Start$)";
inline constexpr const char kSpiVerifyDonePattern[] = R"(.*\[SPI\]\s*Verify: Done$)";
inline constexpr const char kSpiLockStartPattern[] = R"(.*\[SPI\]\s*Lock: Start$)";
inline constexpr const char kSpiLockDonePattern[] = R"(.*\[SPI\]\s*Lock: Done$)";
inline constexpr const char kSpiResetStatisticsStartPattern[] = R"(.*\[SPI\]\s*ResetStatistics: Start$)";
inline constexpr const char kSpiResetStatisticsDonePattern[] = R"(.*\[SPI\]\s*ResetStatistics: Done$)";
inline constexpr const char kSpiStatisticsDonePattern[] = R"(.*\[SPI\]\s*ResetStatistics: Done\.(.*))";

// The patterns above, compiled.
struct sToolOutputPatterns {
    std::regex Information = CompileToolPattern(kToolInformationPattern);
    std::regex Progress = CompileToolPattern(kToolProgressPattern);
    std::regex Warning = CompileToolPattern(kToolWarningPattern);
    std::regex Error = CompileToolPattern(kToolErrorPattern);

    std::regex DeviceConnect = CompileToolPattern(kDeviceConnectPattern);
    std::regex DeviceDisconnect = CompileToolPattern(kDeviceDisconnectPattern);
    std::regex DeviceVersion = CompileToolPattern(kDeviceVersionPattern);
    std::regex DeviceOfflineLock = CompileToolPattern(kDeviceOfflineLockPattern);
    std::regex DeviceNoChip = CompileToolPattern(kDeviceNoChipPattern);
    std::regex DeviceChipKVD = CompileToolPattern(kDeviceChipKVDPattern);
    std::regex DeviceChipK211 = CompileToolPattern(kDeviceChipK211Pattern);

    std::regex OtpLine = CompileToolPattern(kOtpLinePattern);
    std::regex OtpPercent = CompileToolPattern(kOtpPercentPattern);
    std::regex OtpBlankCheckStart = CompileToolPattern(kOtpBlankCheckStartPattern);
    std::regex OtpBlankCheckDone = CompileToolPattern(kOtpBlankCheckDonePattern);
    std::regex OtpProgramStart = CompileToolPattern(kOtpProgramStartPattern);
    std::regex OtpProgramDone = CompileToolPattern(kOtpProgramDonePattern);
    std::regex OtpVerifyStart = CompileToolPattern(kOtpVerifyStartPattern);
    std::regex OtpVerifyDone = CompileToolPattern(kOtpVerifyDonePattern);
    std::regex OtpLockStart = CompileToolPattern(kOtpLockStartPattern);
    std::regex OtpLockDone = CompileToolPattern(kOtpLockDonePattern);

    std::regex SpiLine = CompileToolPattern(kSpiLinePattern);
    std::regex SpiPercent = CompileToolPattern(kSpiPercentPattern);
    std::regex SpiDownloadStart = CompileToolPattern(kSpiDownloadStartPattern);
    std::regex SpiDownloadDone = CompileToolPattern(kSpiDownloadDonePattern);
    std::regex SpiVerifyStart = CompileToolPattern(kSpiVerifyStartPattern);
    std::regex SpiVerifyDone = CompileToolPattern(kSpiVerifyDonePattern);
    std::regex SpiLockStart = CompileToolPattern(kSpiLockStartPattern);
    std::regex SpiLockDone = CompileToolPattern(kSpiLockDonePattern);
    std::regex SpiResetStatisticsStart = CompileToolPattern(kSpiResetStatisticsStartPattern);
    std::regex SpiResetStatisticsDone = CompileToolPattern(kSpiResetStatisticsDonePattern);
    std::regex SpiStatisticsDone = CompileToolPattern(kSpiStatisticsDonePattern);
};

// Compiled once, at the first call (also when threads make their first call together), and
// shared read-only from then on.
const sToolOutputPatterns& GetToolOutputPatterns();

// ---- Main dialog, firmware and settings files ------------------------------------------------
// Key of the recent-file lists in the user's registry state.
inline constexpr std::string_view kRecentFileKey = "Software\\Veltrane\\Quadrix\\Recent File";
inline constexpr std::string_view kProjectFileExtension = ".ini";
inline constexpr std::string_view kExportFileExtension = ".exp";
// Project-file section of the chip and its files.
inline constexpr std::string_view kProjectChipSection = "CHIP_INFO";

// Firmware of the KVD in-circuit box: ICE, auto-programming and detection.
inline constexpr std::string_view kKvdIceFirmware = "KVDIceFw.bin";
inline constexpr std::string_view kKvdAutoFirmware = "KVDAutoFw.bin";
inline constexpr std::string_view kKvdDetectFirmware = "KVDDetFw.bin";
// Firmware of the HID in-circuit box, and its auto-programming firmware.
inline constexpr std::string_view kHidIcpFirmware = "Hid_Tessaron.bin";
inline constexpr std::string_view kHidIcpAutoFirmware = "Hid_Tessaron_AutoProg.bin";

// Sections of the settings INI.
inline constexpr std::string_view kSettingMainSection = "Main";
inline constexpr std::string_view kSettingUiSection = "DEFAULT_UI_SHOW";
inline constexpr std::string_view kSettingMenuSection = "DEFAULT_MENU_SHOW";
inline constexpr std::string_view kSettingSupportSeriesSection = "SupportSeries";
inline constexpr std::string_view kSettingAdvanceSection = "ADVANCE";
inline constexpr std::string_view kSettingToolSection = "TOOL";
