// Constants the whole program shares, built once and never changed. Each is defined here once.
//
// So far this holds what the console-tool runners read: the output patterns of the tools. The
// application shell completes the header with the rest of the program-wide constants (the chip-ID
// table, the voltage lists, the writer mutex names, the box texts, the firmware file names and the
// settings sections).
#pragma once

#include <regex>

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
