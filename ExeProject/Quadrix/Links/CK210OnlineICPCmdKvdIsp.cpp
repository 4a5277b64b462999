// The voice chip behind the online box, programmed: raw commands on its three buses, the ISP
// command set with its status polling, and page and partial transfers with their check bytes.
//
// Every sequence that goes to the chip ends with the byte that brings its 8-bit sum to 0xFF (the
// bus byte and the I2C address are not part of it); data from the chip end with the complement of
// their sum. On I2C the device address takes block byte 2 and the chip's bytes move one on.
#include "Links/CK210OnlineICPCmd.h"

#include "Common/Log/GetAppLogger.h"
#include "Common/Strings/StringFormat.h"
#include "Platform/Sleep.h"
#include "Settings/ProgramHelpers.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>

namespace {

constexpr BYTE kSubTwoWire = 0xEF;
constexpr BYTE kSubI2C = 0xF0;
constexpr BYTE kSubOneWire = 0xB3;
constexpr BYTE kSubEcho = 0xCB;
constexpr BYTE kRtnDone = 0xA5;
constexpr DWORD kMaxTwoWireBytes = 14;
constexpr DWORD kMaxI2CBytes = 13;
constexpr BYTE kGeneralCall = 0x20;
// The chip needs this long after an accepted ISP command, a transfer, and between status reads.
constexpr DWORD kChipPauseMs = 50;
constexpr DWORD kLargestChipAddress = 0xFFFFFF;

BYTE Sum8(const BYTE* bytes, size_t count) {
    return static_cast<BYTE>(std::accumulate(bytes, bytes + count, 0u));
}

const char* Via(bool i2c) {
    return i2c ? " using I2C protocol" : "";
}

void PutAddress(BYTE* at, DWORD address) {
    at[0] = static_cast<BYTE>(address >> 16);
    at[1] = static_cast<BYTE>(address >> 8);
    at[2] = static_cast<BYTE>(address);
}

bool ReadyStatus(BYTE status) {
    return (status & 0x40) != 0 && (status & 0x80) == 0;
}

// "%s %s. %s" with "Error: ": the message kept and printed.
int Refuse(std::string& message, std::string text, int code) {
    message = std::move(text);
    ConsolePrint(FormatString("%s %s. %s", kConsoleError, message.c_str(), kConsoleLineEnd));
    return code;
}

} // namespace

// ---- the disk step and the raw commands ----

int CK210OnlineICPCmd::SendKvdBlock(const char* method, const BYTE (&cdb)[16], BYTE direction, BYTE* data,
                                    DWORD length) {
    if (m_hDevice == nullptr || data == nullptr || length < 2) {
        Fail(FormatString("CK210OnlineICPCmd::%s, block 0x%02X refused: %s", method, cdb[1],
                          m_hDevice == nullptr ? "no box is open"
                          : data == nullptr    ? "no data buffer"
                                               : "a transfer of fewer than 2 bytes cannot be moved"));
        return kBadArgument;
    }
    std::memcpy(m_sptd.Cdb, cdb, sizeof(m_sptd.Cdb));
    m_sptd.DataIn = direction;
    m_sptd.DataTransferLength = length;
    m_sptd.DataBuffer = data;
    platform::ScsiResult result;
    const int code =
        Execute(*m_hDevice, m_sptd.Cdb,
                direction == kDataIn ? platform::ScsiDirection::In : platform::ScsiDirection::Out, data,
                length, m_sptd.TimeOutValue, result);
    m_sptd.ScsiStatus = result.scsiStatus;
    m_sptd.DataTransferLength = result.bytesMoved;
    std::memcpy(m_sptd.SenseBuf, result.sense.data(), sizeof(m_sptd.SenseBuf));
    if (code != kSuccess || result.scsiStatus != 0 || result.bytesMoved == 0) {
        // A block the box refuses (a chip that does not answer at its address) moves nothing.
        Fail(FormatString("CK210OnlineICPCmd::%s, block 0x%02X with %u bytes %s failed: %s", method, cdb[1],
                          length, direction == kDataIn ? "in" : "out",
                          code != kSuccess ? result.errorText.c_str()
                                           : FormatString("SCSI status 0x%02X, %u bytes moved",
                                                          result.scsiStatus, result.bytesMoved)
                                                 .c_str()));
        return kRequestFailed;
    }
    return kSuccess;
}

void CK210OnlineICPCmd::LogKvdBlock(const char* name, const BYTE (&cdb)[16]) {
    std::string dump = FormatString("%.2X", cdb[0]);
    for (size_t i = 1; i < sizeof(cdb); ++i) {
        dump += FormatString(",%.2X", cdb[i]);
    }
    GetAppLogger()->LogAt("%s%s", 4, __FILE__, __LINE__, name, dump.c_str());
}

int CK210OnlineICPCmd::RunKvdCommand(const KvdBus& bus, const BYTE* command, DWORD count, BYTE* reply,
                                     DWORD replyLength) {
    const char* name = bus.i2c ? "RunKVDCmdI2CToFW" : "RunKVDCmdTwoWireToFW";
    const DWORD most = bus.i2c ? kMaxI2CBytes : kMaxTwoWireBytes;
    if (m_hDevice == nullptr || command == nullptr || count == 0 || count > most ||
        (replyLength != 0 && reply == nullptr) || replyLength > kReplyDataSize) {
        Fail(FormatString("CK210OnlineICPCmd::%s, refused: %s", name,
                          m_hDevice == nullptr ? "no box is open"
                          : command == nullptr || count == 0 || count > most
                              ? FormatString("%u command bytes where 1 to %u fit", count, most).c_str()
                              : FormatString("a reply of %u bytes", replyLength).c_str()));
        return kBadArgument;
    }
    BYTE cdb[16] = {kReplyTag, bus.i2c ? kSubI2C : kSubTwoWire};
    // A general call goes to device address 0 whatever the chip's own.
    const KvdBus to{bus.i2c, command[0] == kGeneralCall ? BYTE{0} : bus.address};
    const size_t at = to.PlaceAddress(cdb, 2);
    std::memcpy(cdb + at, command, count);
    LogKvdBlock(FormatString("%s:", name).c_str(), cdb);
    // A reply of fewer than two bytes still moves two: the transport moves no single byte.
    std::array<BYTE, kReplyDataSize> landing{};
    const int result = SendKvdBlock(name, cdb, kDataIn, landing.data(), std::max<DWORD>(replyLength, 2));
    if (result == kSuccess && replyLength != 0) {
        std::memcpy(reply, landing.data(), replyLength);
    }
    return result;
}

int CK210OnlineICPCmd::RunKVDCmdTwoWireToFW(const BYTE* command, DWORD count, BYTE* reply,
                                            DWORD replyLength) {
    if (m_nTransport != kTransportHid) {
        return RunKvdCommand(KvdBus{}, command, count, reply, replyLength);
    }
    if (command == nullptr || count == 0 || count > kMaxTwoWireBytes ||
        (replyLength != 0 && reply == nullptr)) {
        m_strMessage = FormatString("Run KVD two-wire command: %u command bytes where 1 to %u fit", count,
                                    kMaxTwoWireBytes);
        return kBadArgument;
    }
    if (replyLength > kHidRawReplyMax) {
        // Refused before anything is sent: the reply area holds 16 bytes.
        m_strMessage =
            FormatString("Run KVD two-wire command: a reply of %u bytes is more than the %u the box "
                         "brings back",
                         replyLength, kHidRawReplyMax);
        ReportHidFailure();
        return kBadArgument;
    }
    const int result = HidCommand(kSubTwoWire, 0, replyLength, std::span<const BYTE>(command, count),
                                  replyLength, m_strMessage);
    if (result != kSuccess) {
        ReportHidFailure();
        return result;
    }
    if (replyLength != 0) {
        std::memcpy(reply, m_byReply, replyLength);
    }
    return kSuccess;
}

int CK210OnlineICPCmd::RunKVDCmdI2CToFW(const BYTE* command, DWORD count, BYTE* reply, DWORD replyLength,
                                        BYTE address) {
    if (m_nTransport != kTransportDisk) {
        return kNoBox;
    }
    return RunKvdCommand(KvdBus{true, address}, command, count, reply, replyLength);
}

int CK210OnlineICPCmd::RunKVDCmdOneWireToFW(const BYTE* command, DWORD count, BYTE parameter) {
    if (m_nTransport != kTransportDisk) {
        return kNoBox;
    }
    if (m_hDevice == nullptr || command == nullptr || count == 0 || count > kMaxI2CBytes) {
        Fail(FormatString(
            "CK210OnlineICPCmd::RunKVDCmdOneWireToFW, refused: %u command bytes where 1 to %u fit", count,
            kMaxI2CBytes));
        return kBadArgument;
    }
    BYTE cdb[16] = {kReplyTag, kSubOneWire, parameter};
    std::memcpy(cdb + 3, command, count);
    LogKvdBlock("RunKVDCmdOneWireToFW:", cdb);
    BYTE reply[2] = {};
    const int result = SendKvdBlock("RunKVDCmdOneWireToFW", cdb, kDataIn, reply, sizeof(reply));
    if (result != kSuccess) {
        return result;
    }
    if (reply[0] != 0xC3 || reply[1] != 6) {
        m_strMessage =
            FormatString("Run KVD one-wire command: the box answered 0x%02X, 0x%02X", reply[0], reply[1]);
        return kOneWireReplyBad;
    }
    return kSuccess;
}

// ---- the ISP command set ----

int CK210OnlineICPCmd::RunKvdIsp(const KvdBus& bus, const BYTE* command, DWORD count, const char* name,
                                 int refusedCode, std::string* message) {
    BYTE rtn[1] = {};
    const int result = bus.i2c ? RunKVDCmdI2CToFW(command, count, rtn, 1, bus.address)
                               : RunKVDCmdTwoWireToFW(command, count, rtn, 1);
    if (result != kSuccess) {
        return result;
    }
    if (rtn[0] != kRtnDone) {
        m_strMessage = FormatString("Run KVD ISP %s%s fail, receive RTN 0x%X.", name, Via(bus.i2c), rtn[0]);
        if (message != nullptr) {
            *message = m_strMessage;
        }
        PrintLine(kConsoleError, m_strMessage + " ");
        return refusedCode;
    }
    Sleep(kChipPauseMs);
    return kSuccess;
}

int CK210OnlineICPCmd::RunKVDISPWriteEnd() {
    static constexpr BYTE kCommand[] = {0xD1, 0x2E};
    return RunKvdIsp(KvdBus{}, kCommand, sizeof(kCommand), "write end", kWriteEndRefused, nullptr);
}

int CK210OnlineICPCmd::RunKVDISPWriteEndI2C(BYTE address) {
    static constexpr BYTE kCommand[] = {0xD1, 0x2E};
    return RunKvdIsp(KvdBus{true, address}, kCommand, sizeof(kCommand), "write end", kWriteEndRefused,
                     nullptr);
}

int CK210OnlineICPCmd::RunKVDISPReadResourceIndex(WORD index, std::string& message) {
    const BYTE high = static_cast<BYTE>(index >> 8);
    const BYTE low = static_cast<BYTE>(index);
    const BYTE command[] = {0xD5, high, low, static_cast<BYTE>(0x2A - high - low)};
    return RunKvdIsp(KvdBus{}, command, sizeof(command), "read resource index", kIspRefused, &message);
}

int CK210OnlineICPCmd::RunKVDISPReadResourceIndexI2C(WORD index, std::string& message, BYTE address) {
    const BYTE high = static_cast<BYTE>(index >> 8);
    const BYTE low = static_cast<BYTE>(index);
    const BYTE command[] = {0xD5, high, low, static_cast<BYTE>(0x2A - high - low)};
    return RunKvdIsp(KvdBus{true, address}, command, sizeof(command), "read resource index", kIspRefused,
                     &message);
}

int CK210OnlineICPCmd::RunKVDISPWritePartialStart() {
    static constexpr BYTE kCommand[] = {0xD7, 0x28};
    return RunKvdIsp(KvdBus{}, kCommand, sizeof(kCommand), "write partial start", kIspRefused, nullptr);
}

int CK210OnlineICPCmd::RunKVDISPWritePartialStartI2C(BYTE address) {
    static constexpr BYTE kCommand[] = {0xD7, 0x28};
    return RunKvdIsp(KvdBus{true, address}, kCommand, sizeof(kCommand), "write partial start", kIspRefused,
                     nullptr);
}

int CK210OnlineICPCmd::RunKVDISPWritePartialBackup(DWORD chipAddress) {
    BYTE command[5] = {0xD8};
    PutAddress(command + 1, chipAddress);
    command[4] = static_cast<BYTE>(0x27 - command[1] - command[2] - command[3]);
    return RunKvdIsp(KvdBus{}, command, sizeof(command), "write partial backup", kBackupRefused, nullptr);
}

int CK210OnlineICPCmd::RunKVDISPWritePartialBackupI2C(DWORD chipAddress, BYTE address) {
    BYTE command[5] = {0xD8};
    PutAddress(command + 1, chipAddress);
    command[4] = static_cast<BYTE>(0x27 - command[1] - command[2] - command[3]);
    return RunKvdIsp(KvdBus{true, address}, command, sizeof(command), "write partial backup", kBackupRefused,
                     nullptr);
}

int CK210OnlineICPCmd::ReadKvdStatus(const KvdBus& bus, BYTE& status) {
    static constexpr BYTE kCommand[] = {0x11, 0xEE};
    BYTE reply[2] = {};
    const int result = bus.i2c
                           ? RunKVDCmdI2CToFW(kCommand, sizeof(kCommand), reply, sizeof(reply), bus.address)
                           : RunKVDCmdTwoWireToFW(kCommand, sizeof(kCommand), reply, sizeof(reply));
    const char* via = Via(bus.i2c);
    if (result != kSuccess) {
        m_strMessage = FormatString("Call read status%s fail, read status command fail.", via);
        if (m_nQuiet == 0) {
            PrintLine(kConsoleError, m_strMessage + " ");
        }
        return kReadStatusFailed;
    }
    if (reply[0] == 0xFF && reply[1] == 0xFF) {
        m_strMessage =
            FormatString("Call read status%s, chip is busy.[0x%.2X,0x%.2X]", via, reply[0], reply[1]);
        if (m_nQuiet == 0) {
            PrintLine(kConsoleInformation, m_strMessage + " ");
        }
        return kChipBusy;
    }
    if (reply[1] != (reply[0] ^ 0xFF)) {
        m_strMessage = FormatString("Call read status%s fail, checksum is invalid.[0x%.2X,0x%.2X]", via,
                                    reply[0], reply[1]);
        if (m_nQuiet == 0) {
            PrintLine(kConsoleError, m_strMessage + " ");
        }
        return kReadStatusFailed;
    }
    status = reply[0];
    return kSuccess;
}

int CK210OnlineICPCmd::CallReadStatus(BYTE& status) {
    return ReadKvdStatus(KvdBus{}, status);
}

int CK210OnlineICPCmd::CallReadStatusI2C(BYTE& status, BYTE address) {
    return ReadKvdStatus(KvdBus{true, address}, status);
}

int CK210OnlineICPCmd::WaitKvdReady(const KvdBus& bus) {
    for (int reads = 1;; ++reads) {
        BYTE status = 0;
        const int result = ReadKvdStatus(bus, status);
        if (result == kSuccess && ReadyStatus(status)) {
            return 1;
        }
        if ((result != kSuccess && result != kChipBusy) || reads >= kStatusReads) {
            return 0;
        }
        Sleep(kChipPauseMs);
    }
}

int CK210OnlineICPCmd::WaitNotBusy() {
    return WaitKvdReady(KvdBus{});
}

int CK210OnlineICPCmd::WaitNotBusyI2C(BYTE address) {
    return WaitKvdReady(KvdBus{true, address});
}

int CK210OnlineICPCmd::CheckKvdChecksum(const KvdBus& bus, BYTE high, BYTE low) {
    static constexpr BYTE kCommand[] = {0xD4, 0x2B};
    BYTE reply[3] = {};
    const int result = bus.i2c
                           ? RunKVDCmdI2CToFW(kCommand, sizeof(kCommand), reply, sizeof(reply), bus.address)
                           : RunKVDCmdTwoWireToFW(kCommand, sizeof(kCommand), reply, sizeof(reply));
    if (result != kSuccess) {
        return result;
    }
    if (reply[2] != static_cast<BYTE>(~(reply[0] + reply[1]))) {
        m_strMessage = FormatString("Call ISP checksum%s fail, checksum is invalid.[0x%.2X,0x%.2X,0x%.2X]",
                                    Via(bus.i2c), reply[0], reply[1], reply[2]);
        PrintLine(kConsoleError, m_strMessage);
        return kIspChecksumWrong;
    }
    if (reply[0] != high || reply[1] != low) {
        m_strMessage =
            FormatString("Get checksum[0x%.2X,0x%.2X] is not match with file checksum[0x%.2X,0x%.2X].",
                         reply[0], reply[1], high, low);
        PrintLine(kConsoleError, m_strMessage + " ");
        return kIspChecksumWrong;
    }
    PrintLine(kConsoleInformation,
              FormatString("Get checksum[0x%.2X,0x%.2X] is match with file checksum[0x%.2X,0x%.2X]. ",
                           reply[0], reply[1], high, low));
    return kSuccess;
}

int CK210OnlineICPCmd::CallISPChecksum(BYTE high, BYTE low) {
    return CheckKvdChecksum(KvdBus{}, high, low);
}

int CK210OnlineICPCmd::CallISPChecksumI2C(BYTE high, BYTE low, BYTE address) {
    return CheckKvdChecksum(KvdBus{true, address}, high, low);
}

// ---- pages and partial spans on the disk road ----

int CK210OnlineICPCmd::ReadKvdEcho(BYTE& echo) {
    BYTE reply[16] = {};
    const int result = SendScsiCommand16(m_hDevice.get(), kSubEcho, reply);
    echo = reply[0];
    return result;
}

int CK210OnlineICPCmd::WriteKvdPage(const KvdBus& bus, DWORD chipAddress, const BYTE* data,
                                    std::string& message) {
    const char* via = Via(bus.i2c);
    if (m_hDevice == nullptr || data == nullptr || chipAddress > kLargestChipAddress) {
        message = FormatString("Run KVD ISP write page%s fail, parameter is valid.", via);
        PrintLine(kConsoleError, message + " ");
        return kWritePageFailed;
    }
    BYTE cdb[16] = {kReplyTag, static_cast<BYTE>(bus.i2c ? 0xF1 : 0xB0)};
    const size_t at = bus.PlaceAddress(cdb, 2);
    cdb[at] = 0xD2;
    PutAddress(cdb + at + 1, chipAddress);
    std::memcpy(m_DataBuffer, data, kKvdPageSize);
    m_DataBuffer[kKvdPageSize] = static_cast<BYTE>(~(Sum8(cdb + at, 4) + Sum8(m_DataBuffer, kKvdPageSize)));
    PrintLine(kConsoleInformation, FormatString("Run KVD ISP write page%s(Address:0x%X, Size:0x%X). ", via,
                                                chipAddress, kKvdPageSize));
    const int result = SendKvdBlock("RunKVDISPWritePage", cdb, kDataOut, m_DataBuffer, kKvdPageSize + 1);
    if (result != kSuccess) {
        message = m_strError;
        return result;
    }
    Sleep(kChipPauseMs);
    BYTE echo = 0;
    if (ReadKvdEcho(echo) != kSuccess) {
        message = FormatString("Run KVD ISP write page%s fail, read echo fail.", via);
        PrintLine(kConsoleError, message + " ");
        return kWritePageFailed;
    }
    if (echo != kRtnDone) {
        message = FormatString("Run KVD ISP write page%s fail, read echo is invalid (%X).", via, echo);
        PrintLine(kConsoleError, message + " ");
        return kWritePageFailed;
    }
    return kSuccess;
}

int CK210OnlineICPCmd::ReadKvdPage(const KvdBus& bus, DWORD chipAddress, BYTE* buffer, std::string& message) {
    // The system's I2C texts of this operation spell "usint".
    const char* via = bus.i2c ? " usint I2C protocol" : "";
    if (m_hDevice == nullptr || buffer == nullptr || chipAddress > kLargestChipAddress) {
        return Refuse(message, FormatString("Run KVD ISP read page%s fail, parameter is invalid", via),
                      kWritePageFailed);
    }
    BYTE cdb[16] = {kReplyTag, static_cast<BYTE>(bus.i2c ? 0xF2 : 0xB1)};
    const size_t at = bus.PlaceAddress(cdb, 2);
    cdb[at] = 0xD3;
    PutAddress(cdb + at + 1, chipAddress);
    cdb[at + 4] = static_cast<BYTE>(0x2C - cdb[at + 1] - cdb[at + 2] - cdb[at + 3]);
    PrintLine(kConsoleInformation, FormatString("Run KVD ISP read page%s(Address:0x%X, Size:0x%X). ", via,
                                                chipAddress, kKvdPageSize));
    return ReadKvdData(bus, "RunKVDISPReadPage", cdb, "read page", via, kReadNotReady, buffer, kKvdPageSize,
                       message);
}

int CK210OnlineICPCmd::WriteKvdPartial(const KvdBus& bus, DWORD chipAddress, const BYTE* data, DWORD size,
                                       std::string& message) {
    const char* via = Via(bus.i2c);
    if (m_hDevice == nullptr || data == nullptr || size == 0 || size > kKvdMaxPartial ||
        chipAddress > kLargestChipAddress) {
        return Refuse(message, FormatString("Run KVD write partial%s fail, parameter is valid", via),
                      kBadArgument);
    }
    BYTE cdb[16] = {kReplyTag, static_cast<BYTE>(bus.i2c ? 0xF5 : 0xB5)};
    const size_t at = bus.PlaceAddress(cdb, 2);
    cdb[at] = 0xD9;
    PutAddress(cdb + at + 1, chipAddress);
    cdb[at + 4] = static_cast<BYTE>(size >> 8);
    cdb[at + 5] = static_cast<BYTE>(size);
    std::memcpy(m_DataBuffer, data, size);
    m_DataBuffer[size] = static_cast<BYTE>(~(Sum8(cdb + at, 6) + Sum8(m_DataBuffer, size)));
    PrintLine(kConsoleInformation,
              FormatString("Run KVD ISP write partial%s(Address:0x%X, Size:0x%X). ", via, chipAddress, size));
    const int result = SendKvdBlock("RunKVDISPWritePartial", cdb, kDataOut, m_DataBuffer, size + 1);
    if (result != kSuccess) {
        // A failed request is a failure like any other (the system's step returned 0 here).
        message = m_strError;
        return result;
    }
    Sleep(kChipPauseMs);
    BYTE echo = 0;
    if (ReadKvdEcho(echo) != kSuccess) {
        return Refuse(message, FormatString("Run KVD write partial%s fail, read echo fail", via),
                      kWritePartialEchoFailed);
    }
    if (echo != kRtnDone) {
        return Refuse(message,
                      FormatString("Run KVD write partial%s fail, read echo is invalid (%X)", via, echo),
                      kWritePartialEchoFailed);
    }
    return kSuccess;
}

int CK210OnlineICPCmd::ReadKvdPartial(const KvdBus& bus, DWORD chipAddress, BYTE* buffer, DWORD size,
                                      std::string& message) {
    const char* via = Via(bus.i2c);
    if (m_hDevice == nullptr || buffer == nullptr || size == 0 || size > kKvdMaxPartial ||
        chipAddress > kLargestChipAddress) {
        return Refuse(message, FormatString("Run KVD ISP read partial%s fail, parameter is invalid", via),
                      kReadPartialFailed);
    }
    BYTE cdb[16] = {kReplyTag, static_cast<BYTE>(bus.i2c ? 0xF6 : 0xB6)};
    const size_t at = bus.PlaceAddress(cdb, 2);
    cdb[at] = 0xDA;
    PutAddress(cdb + at + 1, chipAddress);
    cdb[at + 4] = static_cast<BYTE>(size >> 8);
    cdb[at + 5] = static_cast<BYTE>(size);
    cdb[at + 6] = static_cast<BYTE>(0x25 - Sum8(cdb + at + 1, 5));
    PrintLine(kConsoleInformation,
              FormatString("Run KVD ISP read partial%s(Address:0x%X, Size:0x%X). ", via, chipAddress, size));
    return ReadKvdData(bus, "RunKVDISPReadPartial", cdb, "read partial", via, kReadPartialFailed, buffer, size,
                       message);
}

int CK210OnlineICPCmd::ReadKvdData(const KvdBus& bus, const char* method, const BYTE (&cdb)[16],
                                   const char* name, const char* via, int notReadyCode, BYTE* buffer,
                                   DWORD size, std::string& message) {
    const int result = SendKvdBlock(method, cdb, kDataIn, m_DataBuffer, size + 1);
    if (result != kSuccess) {
        message = m_strError;
        return result;
    }
    Sleep(kChipPauseMs);
    if (WaitKvdReady(bus) != 1) {
        return Refuse(message, FormatString("Run KVD ISP %s%s fail, wait not busy timeout", name, via),
                      notReadyCode);
    }
    const BYTE computed = static_cast<BYTE>(~Sum8(m_DataBuffer, size));
    if (m_DataBuffer[size] != computed) {
        message = FormatString("Run KVD ISP %s%s fail, check checksum fail(%X is difference with %X)", name,
                               via, computed, m_DataBuffer[size]);
        return kDataCheckWrong;
    }
    std::memcpy(buffer, m_DataBuffer, size);
    return kSuccess;
}

int CK210OnlineICPCmd::RunKVDISPWritePage(DWORD chipAddress, const BYTE* data, std::string& message) {
    return WriteKvdPage(KvdBus{}, chipAddress, data, message);
}

int CK210OnlineICPCmd::RunKVDISPWritePageI2C(DWORD chipAddress, const BYTE* data, std::string& message,
                                             BYTE address) {
    return WriteKvdPage(KvdBus{true, address}, chipAddress, data, message);
}

int CK210OnlineICPCmd::RunKVDISPReadPage(DWORD chipAddress, BYTE* buffer, std::string& message) {
    return ReadKvdPage(KvdBus{}, chipAddress, buffer, message);
}

int CK210OnlineICPCmd::RunKVDISPReadPageI2C(DWORD chipAddress, BYTE* buffer, std::string& message,
                                            BYTE address) {
    return ReadKvdPage(KvdBus{true, address}, chipAddress, buffer, message);
}

int CK210OnlineICPCmd::RunKVDISPWritePartial(DWORD chipAddress, const BYTE* data, DWORD size,
                                             std::string& message) {
    return WriteKvdPartial(KvdBus{}, chipAddress, data, size, message);
}

int CK210OnlineICPCmd::RunKVDISPWritePartialI2C(DWORD chipAddress, const BYTE* data, DWORD size,
                                                std::string& message, BYTE address) {
    return WriteKvdPartial(KvdBus{true, address}, chipAddress, data, size, message);
}

int CK210OnlineICPCmd::RunKVDISPReadPartial(DWORD chipAddress, BYTE* buffer, DWORD size,
                                            std::string& message) {
    return ReadKvdPartial(KvdBus{}, chipAddress, buffer, size, message);
}

int CK210OnlineICPCmd::RunKVDISPReadPartialI2C(DWORD chipAddress, BYTE* buffer, DWORD size,
                                               std::string& message, BYTE address) {
    return ReadKvdPartial(KvdBus{true, address}, chipAddress, buffer, size, message);
}

// ---- the HID road ----

int CK210OnlineICPCmd::HIDReadEcho(BYTE& echo, std::string& message) {
    const int result = HidCommand(kSubEcho, 0, 0, {}, 1, message);
    if (result == kSuccess) {
        echo = m_byReply[0];
    }
    return result;
}

int CK210OnlineICPCmd::FinishHidKvdWrite(const char* name, std::string& message) {
    Sleep(kChipPauseMs);
    if (WaitNotBusy() != 1) {
        message = FormatString("Run KVD ISP %s fail, wait not busy timeout.", name);
        PrintLine(kConsoleError, message + " ");
        return kWritePageFailed;
    }
    BYTE echo = 0;
    std::string echoText;
    if (HIDReadEcho(echo, echoText) != kSuccess) {
        message = FormatString("Run KVD ISP %s fail, read echo fail.", name);
        PrintLine(kConsoleError, message + " ");
        return kWritePageFailed;
    }
    if (echo != kRtnDone) {
        message = FormatString("Run KVD ISP %s fail, read echo is invalid (%X).", name, echo);
        PrintLine(kConsoleError, message + " ");
        return kWritePageFailed;
    }
    return kSuccess;
}

int CK210OnlineICPCmd::HIDRunKVDISPWritePage(DWORD chipAddress, const BYTE* data, std::string& message) {
    if (m_nTransport != kTransportHid || data == nullptr || chipAddress > kLargestChipAddress) {
        message = "Run KVD ISP write page fail, parameter is valid.";
        PrintLine(kConsoleError, message + " ");
        return kWritePageFailed;
    }
    if (m_wOutputReportByteLength < kKvdPageSize + 1) {
        return Refuse(
            message,
            FormatString("Run KVD ISP write page fail, the box's output reports of %u bytes cannot carry "
                         "a %u-byte page",
                         m_wOutputReportByteLength, kKvdPageSize),
            kBadArgument);
    }
    BYTE from8[5] = {0, 0xD2};
    PutAddress(from8 + 2, chipAddress);
    from8[0] = static_cast<BYTE>(~(Sum8(from8 + 1, 4) + Sum8(data, kKvdPageSize)));
    const int result = HidDataOut(0xB0, data, kKvdPageSize, from8, message);
    if (result != kSuccess) {
        PrintLine(kConsoleError, message + " ");
        return result;
    }
    return FinishHidKvdWrite("write page", message);
}

int CK210OnlineICPCmd::HIDRunKVDISPWritePartial(DWORD chipAddress, const BYTE* data, DWORD size,
                                                std::string& message) {
    if (m_nTransport != kTransportHid || data == nullptr || size == 0 || size > kKvdMaxPartial ||
        chipAddress > kLargestChipAddress) {
        return Refuse(message, "Run KVD write partial fail, parameter is valid", kBadArgument);
    }
    if (m_wOutputReportByteLength < kKvdPageSize + 1) {
        return Refuse(
            message,
            FormatString("Run KVD write partial fail, the box's output reports of %u bytes are shorter "
                         "than the %u the chip's transfers need",
                         m_wOutputReportByteLength, kKvdPageSize + 1),
            kBadArgument);
    }
    BYTE from8[7] = {0, 0xD9};
    PutAddress(from8 + 2, chipAddress);
    from8[5] = static_cast<BYTE>(size >> 8);
    from8[6] = static_cast<BYTE>(size);
    from8[0] = static_cast<BYTE>(~(Sum8(from8 + 1, 6) + Sum8(data, size)));
    const int result = HidDataOut(0xB5, data, size, from8, message);
    if (result != kSuccess) {
        PrintLine(kConsoleError, message + " ");
        return result;
    }
    return FinishHidKvdWrite("write partial", message);
}

int CK210OnlineICPCmd::FinishHidKvdRead(const char* name, BYTE* buffer, DWORD size, std::string& message) {
    // The data's check byte came in the last data acknowledge; the status reads reuse the reply area.
    const BYTE received = m_byReply[0];
    Sleep(kChipPauseMs);
    if (WaitNotBusy() != 1) {
        return Refuse(message, FormatString("Run KVD ISP %s fail, wait not busy timeout", name),
                      kReadNotReady);
    }
    const BYTE computed = static_cast<BYTE>(~Sum8(m_DataBuffer, size));
    if (received != computed) {
        message = FormatString("Run KVD ISP %s fail, check checksum fail(%X is difference with %X)", name,
                               computed, received);
        return kDataCheckWrong;
    }
    std::memcpy(buffer, m_DataBuffer, size);
    return kSuccess;
}

int CK210OnlineICPCmd::HIDRunKVDISPReadPage(DWORD chipAddress, BYTE* buffer, std::string& message) {
    if (m_nTransport != kTransportHid || buffer == nullptr || chipAddress > kLargestChipAddress) {
        return Refuse(message, "Run KVD ISP read page fail, parameter is invalid", kWritePageFailed);
    }
    if (m_wInputReportByteLength < kKvdPageSize + 1) {
        return Refuse(
            message,
            FormatString("Run KVD ISP read page fail, the box's input reports of %u bytes cannot carry a "
                         "%u-byte page",
                         m_wInputReportByteLength, kKvdPageSize),
            kBadArgument);
    }
    BYTE from8[6] = {0, 0xD3};
    PutAddress(from8 + 2, chipAddress);
    from8[5] = static_cast<BYTE>(0x2C - Sum8(from8 + 2, 3));
    const int result = HidDataIn(0xB1, m_DataBuffer, kKvdPageSize, from8, message, 1);
    if (result != kSuccess) {
        PrintLine(kConsoleError, message + " ");
        return result;
    }
    return FinishHidKvdRead("read page", buffer, kKvdPageSize, message);
}

int CK210OnlineICPCmd::HIDRunKVDISPReadPartial(DWORD chipAddress, BYTE* buffer, DWORD size,
                                               std::string& message) {
    if (m_nTransport != kTransportHid || buffer == nullptr || size == 0 || size > kKvdMaxPartial ||
        chipAddress > kLargestChipAddress) {
        return Refuse(message, "Run KVD ISP read partial fail, parameter is invalid", kBadArgument);
    }
    if (m_wInputReportByteLength < kKvdPageSize + 1) {
        return Refuse(
            message,
            FormatString("Run KVD ISP read partial fail, the box's input reports of %u bytes are shorter "
                         "than the %u the chip's transfers need",
                         m_wInputReportByteLength, kKvdPageSize + 1),
            kBadArgument);
    }
    BYTE from8[8] = {0, 0xDA};
    PutAddress(from8 + 2, chipAddress);
    from8[5] = static_cast<BYTE>(size >> 8);
    from8[6] = static_cast<BYTE>(size);
    from8[7] = static_cast<BYTE>(0x25 - Sum8(from8 + 2, 5));
    const int result = HidDataIn(0xB6, m_DataBuffer, size, from8, message, 1);
    if (result != kSuccess) {
        PrintLine(kConsoleError, message + " ");
        return result;
    }
    return FinishHidKvdRead("read partial", buffer, size, message);
}
