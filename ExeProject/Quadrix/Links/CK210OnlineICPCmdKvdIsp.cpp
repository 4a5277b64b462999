// The voice chip behind the online box, programmed: raw commands on its three buses, the ISP
// command set with its status polling, and page and partial transfers with their check bytes.
//
// Every sequence that goes to the chip ends with the byte that brings its 8-bit sum to 0xFF (the
// bus byte and the I2C address are not part of it); data from the chip end with the complement of
// their sum. On I2C the device address takes block byte 2 and the chip's bytes move one on.
#include "Links/CK210OnlineICPCmd.h"
#include "Links/CK210OnlineICPCmdKvdBytes.h"

#include "Common/Log/GetAppLogger.h"
#include "Common/Strings/StringFormat.h"
#include "Platform/Sleep.h"
#include "Settings/ProgramHelpers.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// One value serves both roads: it is block byte 1 when RunKvdCommand builds a disk block and the
// header op when RunKVDCmdTwoWireToFW goes over HID.
constexpr BYTE kSubTwoWire = 0xEF;
// Used on the disk road alone; RunKVDCmdI2CToFW turns every other transport away before a block is
// built.
constexpr BYTE kSubI2C = 0xF0;
constexpr BYTE kSubOneWire = 0xB3;
constexpr BYTE kSubEcho = 0xCB;
constexpr BYTE kRtnDone = 0xA5;
// The 16-byte block less its tag and bus byte leaves 14 bytes for the chip's command.
constexpr DWORD kMaxTwoWireBytes = 14;
// One byte fewer than on two-wire, because block byte 2 is taken by the device address. The
// one-wire form shares this limit, as its parameter byte sits in the same place.
constexpr DWORD kMaxI2CBytes = 13;
// A command whose first byte is this value is sent to device address 0; RunKvdCommand makes the
// switch.
constexpr BYTE kGeneralCall = 0x20;
// The chip needs this long after an accepted ISP command, a transfer, and between status reads.
constexpr DWORD kChipPauseMs = 50;
// The chip's sequences carry an address in three bytes, so a larger one would lose its top byte in
// PutAddress and reach another place in the chip's memory.
constexpr DWORD kLargestChipAddress = 0xFFFFFF;
// The ISP commands without arguments.
constexpr BYTE kWriteEnd[] = {0xD1, 0x2E};
// Fixed commands carry their check byte ready made: 0xD7 + 0x28 = 0xFF. Whoever changes the
// command byte must change the second byte with it.
constexpr BYTE kPartialStart[] = {0xD7, 0x28};

// The text carries its own leading space, so the formats put "%s%s" side by side and the two-wire
// texts get no stray blank.
const char* Via(bool i2c) {
    return i2c ? " using I2C protocol" : "";
}

// Writes the address most significant byte first, as the chip's sequences want it: 0x012345 goes
// out as 01 23 45. Bits 24 to 31 are dropped, and `at` must have room for three bytes.
void PutAddress(BYTE* at, DWORD address) {
    at[0] = static_cast<BYTE>(address >> 16);
    at[1] = static_cast<BYTE>(address >> 8);
    at[2] = static_cast<BYTE>(address);
}

// Ready means bit 6 set and bit 7 clear, the other bits being ignored: 0x40 and 0x43 are ready,
// 0x00 and 0xC0 are not.
bool ReadyStatus(BYTE status) {
    return (status & 0x40) != 0 && (status & 0x80) == 0;
}

} // namespace

// ---- the disk step and the raw commands ----

void CK210OnlineICPCmd::LogKvdBlock(const char* name, const BYTE (&cdb)[16]) {
    // The first byte is written apart from the loop so that commas stand only between bytes.
    std::string dump = FormatString("%.2X", cdb[0]);
    for (size_t i = 1; i < sizeof(cdb); ++i) {
        dump += FormatString(",%.2X", cdb[i]);
    }
    // The name and the dump are joined without a separator, so callers pass the name with its
    // colon.
    GetAppLogger()->LogAt("%s%s", 4, __FILE__, __LINE__, name, dump.c_str());
}

// The disk road's one way to send a raw command on two-wire or I2C. It checks the arguments,
// builds the block, logs it, sends it with data in, and hands the reply over only after success,
// so a failed command leaves the caller's reply buffer as it was.
int CK210OnlineICPCmd::RunKvdCommand(const KvdBus& bus, const BYTE* command, DWORD count, BYTE* reply,
                                     DWORD replyLength) {
    const char* name = bus.i2c ? "RunKVDCmdI2CToFW" : "RunKVDCmdTwoWireToFW";
    const DWORD most = bus.i2c ? kMaxI2CBytes : kMaxTwoWireBytes;
    // Everything is checked before the block is built, since the copies below rely on it: `count`
    // keeps the command inside the block and `replyLength` keeps the reply inside `landing`. A
    // null reply is accepted only when no reply bytes are asked for.
    if (m_hDevice == nullptr || command == nullptr || count == 0 || count > most ||
        (replyLength != 0 && reply == nullptr) || replyLength > kReplyDataSize) {
        // The text names the first reason that applies, and the last form covers both a null reply
        // buffer and a reply that is too long. The inner strings are temporaries that live until
        // the whole call ends, so their c_str() pointers hold while the outer text is formatted.
        Fail(FormatString("CK210OnlineICPCmd::%s, refused: %s", name,
                          m_hDevice == nullptr ? "no box is open"
                          : command == nullptr || count == 0 || count > most
                              ? FormatString("%u command bytes where 1 to %u fit", count, most).c_str()
                              : FormatString("a reply of %u bytes", replyLength).c_str()));
        return kBadArgument;
    }
    // The bytes not named here start as zero, so a command shorter than the limit goes out with
    // zeros behind it.
    BYTE cdb[16] = {kReplyTag, bus.i2c ? kSubI2C : kSubTwoWire};
    // A general call goes to device address 0 whatever the chip's own.
    const KvdBus to{bus.i2c, command[0] == kGeneralCall ? BYTE{0} : bus.address};
    // The command starts at byte 2 on two-wire and at byte 3 on I2C. With at most 14 and 13 bytes,
    // both end at byte 15 at the latest: 2 + 14 = 3 + 13 = 16.
    const size_t at = to.PlaceAddress(cdb, 2);
    std::memcpy(cdb + at, command, count);
    LogKvdBlock(FormatString("%s:", name).c_str(), cdb);
    // The reply comes in as long as it is asked; a command without one still takes the chip's
    // answer byte off the bus.
    std::array<BYTE, kReplyDataSize> landing{};
    // The local buffer is what lets a command without a reply still read one byte: the caller may
    // have passed null, and the byte is then simply dropped.
    const int result = SendDirectOnce(name, cdb, kDataIn, landing.data(), std::max<DWORD>(replyLength, 1));
    if (result == kSuccess && replyLength != 0) {
        std::memcpy(reply, landing.data(), replyLength);
    }
    return result;
}

// Chooses the road. Without HID the call goes to RunKvdCommand, which also refuses it when no disk
// handle is open, so only the HID branch needs its own checks here.
int CK210OnlineICPCmd::RunKVDCmdTwoWireToFW(const BYTE* command, DWORD count, BYTE* reply,
                                            DWORD replyLength) {
    if (m_nTransport != kTransportHid) {
        return RunKvdCommand(KvdBus{}, command, count, reply, replyLength);
    }
    // The same limits as on the disk road, repeated because this branch does not pass through
    // RunKvdCommand. The text is kept in m_strMessage and not printed.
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
    // The reply lands in the object's reply area m_byReply, not in the caller's buffer, and is
    // copied out below only after success. The next HID exchange may overwrite that area, so the
    // copy has to come before any other command.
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

// I2C exists on the disk road alone: over HID, or with no transport, the answer is kNoBox and
// nothing is sent. `address` is the chip's own; a general call replaces it further down.
int CK210OnlineICPCmd::RunKVDCmdI2CToFW(const BYTE* command, DWORD count, BYTE* reply, DWORD replyLength,
                                        BYTE address) {
    if (m_nTransport != kTransportDisk) {
        return kNoBox;
    }
    return RunKvdCommand(KvdBus{true, address}, command, count, reply, replyLength);
}

// One-wire brings back no bytes from the chip to the caller; the two bytes read here are the box's
// acknowledge, and the result says whether it was the expected one.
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
    // The parameter takes block byte 2 and the command follows from byte 3, so 13 command bytes
    // end exactly at byte 15.
    BYTE cdb[16] = {kReplyTag, kSubOneWire, parameter};
    std::memcpy(cdb + 3, command, count);
    LogKvdBlock("RunKVDCmdOneWireToFW:", cdb);
    BYTE reply[2] = {};
    const int result = SendDirectOnce("RunKVDCmdOneWireToFW", cdb, kDataIn, reply, sizeof(reply));
    if (result != kSuccess) {
        return result;
    }
    // Both bytes must match. Another answer leaves its two values in m_strMessage without printing
    // them, and the code tells it apart from a request that failed on the way.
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
    // A one-byte answer decides the outcome. It starts at zero, which is not the accepting value.
    BYTE rtn[1] = {};
    // Goes through the public commands and not straight to RunKvdCommand, because those choose the
    // transport: the two-wire form thus works over HID too, and the I2C form is refused off the
    // disk road.
    const int result = bus.i2c ? RunKVDCmdI2CToFW(command, count, rtn, 1, bus.address)
                               : RunKVDCmdTwoWireToFW(command, count, rtn, 1);
    // The raw command's code is passed on as it is, so a caller can tell a transport failure from
    // a refusal by the chip. The caller's `message` is not written in this case.
    if (result != kSuccess) {
        return result;
    }
    // The chip was reached but did not accept the command. The text goes to m_strMessage in every
    // case and also to `message` when the caller gave one.
    if (rtn[0] != kRtnDone) {
        m_strMessage = FormatString("Run KVD ISP %s%s fail, receive RTN 0x%X.", name, Via(bus.i2c), rtn[0]);
        if (message != nullptr) {
            *message = m_strMessage;
        }
        PrintLine(kConsoleError, m_strMessage + " ");
        return refusedCode;
    }
    // The chip gets its pause before the caller can send the next command. The result of the pause
    // is not looked at: the command has been accepted, so a stop asked for here does not turn it
    // into a failure.
    platform::ProtocolPause(kChipPauseMs);
    return kSuccess;
}

// Write end has a refusal code of its own, 29, whereas the write-partial start and the resource
// index share 36.
int CK210OnlineICPCmd::RunKVDISPWriteEnd() {
    return RunKvdIsp(KvdBus{}, kWriteEnd, sizeof(kWriteEnd), "write end", kWriteEndRefused, nullptr);
}

int CK210OnlineICPCmd::RunKVDISPWriteEndI2C(BYTE address) {
    return RunKvdIsp(KvdBus{true, address}, kWriteEnd, sizeof(kWriteEnd), "write end", kWriteEndRefused,
                     nullptr);
}

int CK210OnlineICPCmd::ReadKvdResourceIndex(const KvdBus& bus, WORD index, std::string& message) {
    const BYTE high = static_cast<BYTE>(index >> 8);
    const BYTE low = static_cast<BYTE>(index);
    // The check byte is written as a subtraction from 0x2A, which is 0xFF - 0xD5. For index 0x0102
    // it is 0x2A - 1 - 2 = 0x27, and D5 + 01 + 02 + 27 = FF. For 0x1234 the subtraction goes below
    // zero and the cast wraps it to 0xE4, which still brings the 8-bit sum to 0xFF.
    const BYTE command[] = {0xD5, high, low, static_cast<BYTE>(0x2A - high - low)};
    return RunKvdIsp(bus, command, sizeof(command), "read resource index", kIspRefused, &message);
}

int CK210OnlineICPCmd::RunKVDISPReadResourceIndex(WORD index, std::string& message) {
    return ReadKvdResourceIndex(KvdBus{}, index, message);
}

int CK210OnlineICPCmd::RunKVDISPReadResourceIndexI2C(WORD index, std::string& message, BYTE address) {
    return ReadKvdResourceIndex(KvdBus{true, address}, index, message);
}

// Takes no address: the span is named by the backup and partial write commands, which carry their
// own.
int CK210OnlineICPCmd::RunKVDISPWritePartialStart() {
    return RunKvdIsp(KvdBus{}, kPartialStart, sizeof(kPartialStart), "write partial start", kIspRefused,
                     nullptr);
}

int CK210OnlineICPCmd::RunKVDISPWritePartialStartI2C(BYTE address) {
    return RunKvdIsp(KvdBus{true, address}, kPartialStart, sizeof(kPartialStart), "write partial start",
                     kIspRefused, nullptr);
}

int CK210OnlineICPCmd::BackUpKvdPartial(const KvdBus& bus, DWORD chipAddress) {
    BYTE command[5] = {0xD8};
    PutAddress(command + 1, chipAddress);
    // 0x27 is 0xFF - 0xD8. For address 0x001000 the check byte is 0x27 - 0x10 = 0x17, and D8 + 00
    // + 10 + 00 + 17 = FF.
    command[4] = static_cast<BYTE>(0x27 - command[1] - command[2] - command[3]);
    return RunKvdIsp(bus, command, sizeof(command), "write partial backup", kBackupRefused, nullptr);
}

int CK210OnlineICPCmd::RunKVDISPWritePartialBackup(DWORD chipAddress) {
    return BackUpKvdPartial(KvdBus{}, chipAddress);
}

int CK210OnlineICPCmd::RunKVDISPWritePartialBackupI2C(DWORD chipAddress, BYTE address) {
    return BackUpKvdPartial(KvdBus{true, address}, chipAddress);
}

// Reads the status byte with its complement and sorts the answer into three results: a valid
// status, a busy chip (32), or no usable status (31). `status` is written only in the first case,
// and WaitKvdReady depends on the difference between the other two.
int CK210OnlineICPCmd::ReadKvdStatus(const KvdBus& bus, BYTE& status) {
    static constexpr BYTE kCommand[] = {0x11, 0xEE};
    BYTE reply[2] = {};
    const int result = bus.i2c
                           ? RunKVDCmdI2CToFW(kCommand, sizeof(kCommand), reply, sizeof(reply), bus.address)
                           : RunKVDCmdTwoWireToFW(kCommand, sizeof(kCommand), reply, sizeof(reply));
    const char* via = Via(bus.i2c);
    if (result != kSuccess) {
        // The raw command's own code is replaced by kReadStatusFailed, so callers see one code
        // whether the box failed or the reply was damaged. m_strMessage tells which.
        m_strMessage = FormatString("Call read status%s fail, read status command fail.", via);
        // m_nQuiet silences only the console; the text is kept in m_strMessage either way.
        if (m_nQuiet == 0) {
            PrintLine(kConsoleError, m_strMessage + " ");
        }
        return kReadStatusFailed;
    }
    // This test must come before the check of the complement. A busy chip answers FF FF, and as
    // the complement of FF is 00, the next test would report a damaged reply and end the wait
    // instead of trying again.
    if (reply[0] == 0xFF && reply[1] == 0xFF) {
        m_strMessage =
            FormatString("Call read status%s, chip is busy.[0x%.2X,0x%.2X]", via, reply[0], reply[1]);
        if (m_nQuiet == 0) {
            PrintLine(kConsoleInformation, m_strMessage + " ");
        }
        return kChipBusy;
    }
    // The second byte must be the first one inverted, for instance 0x40 with 0xBF. The
    // exclusive-or stays within 0 to 255, so the comparison needs no cast.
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

// Reads the status until the chip is ready. Two answers keep the loop going: a busy chip, and a
// valid status that is not yet ready; a failed read ends it at once.
int CK210OnlineICPCmd::WaitKvdReady(const KvdBus& bus) {
    for (int reads = 1;; ++reads) {
        BYTE status = 0;
        const int result = ReadKvdStatus(bus, status);
        if (result == kSuccess && ReadyStatus(status)) {
            return 1;
        }
        // A read the box failed says so by its code; a chip busy through every read, or a stop
        // asked for while it was, by kChipBusy.
        if (result != kSuccess && result != kChipBusy) {
            return result;
        }
        // The count is tested first, so no pause follows the last read: 41 reads have 40 pauses of
        // 50 ms between them, about 2 seconds plus the time of the reads. A pause that returns
        // false means a stop was asked for and ends the wait with the same code as a timeout.
        if (reads >= kStatusReads || !platform::ProtocolPause(kChipPauseMs)) {
            return kChipBusy;
        }
    }
}

// Works on both roads, since the two-wire status read picks the transport itself. ConfirmKvdWrite
// uses it for that reason after a HID write.
int CK210OnlineICPCmd::WaitNotBusy() {
    return WaitKvdReady(KvdBus{});
}

int CK210OnlineICPCmd::WaitNotBusyI2C(BYTE address) {
    return WaitKvdReady(KvdBus{true, address});
}

// Works in two steps: first that the three-byte reply is intact, then that its two checksum bytes
// equal the file's. Both failures return 35, and only the text tells them apart.
int CK210OnlineICPCmd::CheckKvdChecksum(const KvdBus& bus, BYTE high, BYTE low) {
    static constexpr BYTE kCommand[] = {0xD4, 0x2B};
    BYTE reply[3] = {};
    const int result = bus.i2c
                           ? RunKVDCmdI2CToFW(kCommand, sizeof(kCommand), reply, sizeof(reply), bus.address)
                           : RunKVDCmdTwoWireToFW(kCommand, sizeof(kCommand), reply, sizeof(reply));
    if (result != kSuccess) {
        return result;
    }
    // The third byte is the complement of the sum of the first two: 12 and 34 give 46, so B9 is
    // expected. The cast is needed because the inverted sum is a negative int, which would never
    // equal a byte; it also drops the carry, as with F0 + 20.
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

// ---- pages and partial spans ----

// A page or partial transfer of the chip's memory, on either road: the box's bytes for it, the
// chip's command, and the texts and codes that tell one transfer from another.
struct kvd::Transfer {
    const char* method; // the disk block's name in failure lines
    const char* name;   // "write page": the information line and the status and HID texts
    const char* lead;   // the start of the argument and disk echo texts, before the bus
    const char* i2cVia; // the bus as the texts name I2C
    BYTE twoWire;       // the disk road's bus byte on two-wire; the HID op
    BYTE i2c;           // the disk road's bus byte on I2C
    BYTE command;       // the chip's command byte
    bool read;
    bool partial;    // the size follows the address
    bool period;     // the argument and disk echo texts are kept with their period
    int refusedCode; // the arguments refused
    int failedCode;  // on the disk road: the echo (writes) or the status wait (reads) failed
};

namespace {

using Box = CK210OnlineICPCmd;

// The system's I2C texts of the page read spell "usint".
constexpr kvd::Transfer kWritePage{.method = "RunKVDISPWritePage",
                                   .name = "write page",
                                   .lead = "Run KVD ISP write page",
                                   .i2cVia = " using I2C protocol",
                                   .twoWire = 0xB0,
                                   .i2c = 0xF1,
                                   .command = 0xD2,
                                   .read = false,
                                   .partial = false,
                                   .period = true,
                                   .refusedCode = Box::kWritePageFailed,
                                   .failedCode = Box::kWritePageFailed};
// Refused arguments give the same code as for the page write, 30; a status wait that does not end
// in ready gives 33 on the disk road.
constexpr kvd::Transfer kReadPage{.method = "RunKVDISPReadPage",
                                  .name = "read page",
                                  .lead = "Run KVD ISP read page",
                                  .i2cVia = " usint I2C protocol",
                                  .twoWire = 0xB1,
                                  .i2c = 0xF2,
                                  .command = 0xD3,
                                  .read = true,
                                  .partial = false,
                                  .period = false,
                                  .refusedCode = Box::kWritePageFailed,
                                  .failedCode = Box::kReadNotReady};
// `partial` adds the two size bytes to the chip's sequence and turns on the size check in
// MoveKvdData. Refused arguments give 5 and a bad echo 41.
constexpr kvd::Transfer kWritePartial{.method = "RunKVDISPWritePartial",
                                      .name = "write partial",
                                      .lead = "Run KVD write partial",
                                      .i2cVia = " using I2C protocol",
                                      .twoWire = 0xB5,
                                      .i2c = 0xF5,
                                      .command = 0xD9,
                                      .read = false,
                                      .partial = true,
                                      .period = false,
                                      .refusedCode = Box::kBadArgument,
                                      .failedCode = Box::kWritePartialEchoFailed};
// On the disk road refused arguments and a failed status wait share code 42, so only the text
// separates them.
constexpr kvd::Transfer kReadPartial{.method = "RunKVDISPReadPartial",
                                     .name = "read partial",
                                     .lead = "Run KVD ISP read partial",
                                     .i2cVia = " using I2C protocol",
                                     .twoWire = 0xB6,
                                     .i2c = 0xF6,
                                     .command = 0xDA,
                                     .read = true,
                                     .partial = true,
                                     .period = false,
                                     .refusedCode = Box::kReadPartialFailed,
                                     .failedCode = Box::kReadPartialFailed};

// The chip's bytes of a transfer at `at`: the command, the address and, for partial spans, the
// size; a read closes them with its command check, a write leaves the check byte to follow its
// data. The count of bytes put.
size_t PutKvdSequence(BYTE* at, const kvd::Transfer& transfer, DWORD chipAddress, DWORD size) {
    // The longest sequence is that of a partial read: command, three address bytes, two size bytes
    // and the check, 7 in all. That just fills the room MoveHidKvdData leaves behind its first
    // header byte, so a longer sequence would need a larger array there.
    at[0] = transfer.command;
    PutAddress(at + 1, chipAddress);
    size_t count = 4;
    if (transfer.partial) {
        // The size goes most significant byte first, like the address: 511 becomes 01 FF.
        at[count++] = static_cast<BYTE>(size >> 8);
        at[count++] = static_cast<BYTE>(size);
    }
    if (transfer.read) {
        // The sum covers the bytes already put and not the check byte itself. A partial read of
        // 0x20 bytes at 0x000100 is DA 00 01 00 00 20, which sums to FB, so the check byte is 04.
        at[count] = static_cast<BYTE>(~kvd::Sum8(at, count));
        ++count;
    }
    return count;
}

} // namespace

int CK210OnlineICPCmd::ReadKvdEcho(BYTE& echo) {
    BYTE reply[16] = {};
    // The request brings in 16 bytes, of which only the first is the echo. `echo` is assigned
    // whatever the outcome, so the result has to be tested before the value is used.
    const int result = SendScsiCommand16(m_hDevice.get(), kSubEcho, reply);
    echo = reply[0];
    return result;
}

// Shared by both roads. It finds out what failed and leaves the wording and the code to `refuse`,
// because the two roads name the transfer and choose the code differently. The echo is read last,
// once the chip has had time to finish.
int CK210OnlineICPCmd::ConfirmKvdWrite(bool hid, const std::function<int(const std::string&)>& refuse) {
    platform::ProtocolPause(kChipPauseMs);
    // Any result but ready counts as a timeout here, a failed status read included. The disk road
    // goes straight from the pause to the echo.
    if (hid && WaitNotBusy() != 1) {
        return refuse("wait not busy timeout");
    }
    BYTE echo = 0;
    std::string echoText;
    // Only the read for the road in use is made. What HIDReadEcho reports in `echoText` is dropped
    // in favour of the common text.
    if ((hid ? HIDReadEcho(echo, echoText) : ReadKvdEcho(echo)) != kSuccess) {
        return refuse("read echo fail");
    }
    if (echo != kRtnDone) {
        return refuse(FormatString("read echo is invalid (%X)", echo));
    }
    return kSuccess;
}

// The data stay in m_DataBuffer until the chip is ready and the check byte fits; the copy to the
// caller is the last step, so a failed read leaves the caller's buffer as it was. `received` is
// passed by value because the status wait comes before it is compared.
int CK210OnlineICPCmd::CheckKvdData(const KvdBus& bus, const std::string& name, BYTE received,
                                    int notReadyCode, BYTE* buffer, DWORD size, std::string& message) {
    platform::ProtocolPause(kChipPauseMs);
    // A failed status read is reported like a timeout, with the transfer's own not-ready code; the
    // reason for it is still in m_strMessage.
    if (WaitKvdReady(bus) != 1) {
        return kvd::Refuse(message, FormatString("Run KVD ISP %s fail, wait not busy timeout", name.c_str()),
                           notReadyCode);
    }
    // The check covers the data alone, without the command or the address: data summing to 0x34
    // need the check byte 0xCB.
    const BYTE computed = static_cast<BYTE>(~kvd::Sum8(m_DataBuffer, size));
    // This text is handed back in `message` and not printed here, with the computed value first
    // and the received one second.
    if (received != computed) {
        message = FormatString("Run KVD ISP %s fail, check checksum fail(%X is difference with %X)",
                               name.c_str(), computed, received);
        return kDataCheckWrong;
    }
    std::memcpy(buffer, m_DataBuffer, size);
    return kSuccess;
}

// The common path of the page and partial forms. It checks the arguments, hands a HID transfer to
// MoveHidKvdData, and otherwise sends block and data in one request. A read then ends in
// CheckKvdData and a write in ConfirmKvdWrite.
int CK210OnlineICPCmd::MoveKvdData(const kvd::Transfer& transfer, const KvdBus& bus, bool hid,
                                   DWORD chipAddress, const BYTE* data, BYTE* buffer, DWORD size,
                                   std::string& message) {
    const char* via = bus.i2c ? transfer.i2cVia : "";
    // Each road has its own test: a HID form is refused unless HID is the transport in use, a disk
    // form unless a disk handle is open.
    const bool open = hid ? m_nTransport == kTransportHid : m_hDevice != nullptr;
    // Only the pointer for the transfer's direction is tested, as the other one is null by design.
    // The size test applies to partial forms because page forms pass the fixed 512. After this
    // line the address is known to fit three bytes.
    if (!open || (transfer.read ? buffer == nullptr : data == nullptr) ||
        (transfer.partial && (size == 0 || size > kKvdMaxPartial)) || chipAddress > kLargestChipAddress) {
        // Over HID the partial forms refuse their arguments with 5, as the box's other frames do.
        return kvd::Refuse(message,
                           FormatString("%s%s fail, parameter is %s", transfer.lead, via,
                                        transfer.read ? "invalid" : "valid"),
                           hid && transfer.partial ? kBadArgument : transfer.refusedCode, transfer.period);
    }
    if (hid) {
        return MoveHidKvdData(transfer, chipAddress, data, buffer, size, message);
    }
    BYTE cdb[16] = {kReplyTag, bus.i2c ? transfer.i2c : transfer.twoWire};
    // `sequence` points past the I2C address when there is one, so the sums taken from it leave
    // the address out, as the chip's check requires.
    BYTE* const sequence = cdb + bus.PlaceAddress(cdb, 2);
    const size_t count = PutKvdSequence(sequence, transfer, chipAddress, size);
    if (!transfer.read) {
        // The data are copied so that the check byte can stand right behind them in one transfer.
        // At most 512 + 1 bytes are used of the 2048.
        std::memcpy(m_DataBuffer, data, size);
        // The write's check covers the sequence and the data together. A page of 512 bytes 0xFF
        // sums to 0x00 in 8 bits, so at address 0 only the command D2 counts and the check byte is
        // 2D.
        m_DataBuffer[size] = static_cast<BYTE>(~(kvd::Sum8(sequence, count) + kvd::Sum8(m_DataBuffer, size)));
    }
    PrintLine(kConsoleInformation, FormatString("Run KVD ISP %s%s(Address:0x%X, Size:0x%X). ", transfer.name,
                                                via, chipAddress, size));
    // One byte more than the data is moved in either direction, 513 for a page: the check byte
    // goes out or comes in behind the data.
    const int result =
        SendDirectOnce(transfer.method, cdb, transfer.read ? kDataIn : kDataOut, m_DataBuffer, size + 1);
    if (result != kSuccess) {
        // A failed request is a failure like any other (the system's partial write returned 0 here).
        message = m_strError;
        return result;
    }
    if (transfer.read) {
        return CheckKvdData(bus, FormatString("%s%s", transfer.name, via), m_DataBuffer[size],
                            transfer.failedCode, buffer, size, message);
    }
    // The lambda holds references to locals; that works because ConfirmKvdWrite calls it before
    // returning and does not keep it.
    return ConfirmKvdWrite(false, [&](const std::string& why) {
        return kvd::Refuse(message, FormatString("%s%s fail, %s", transfer.lead, via, why.c_str()),
                           transfer.failedCode, transfer.period);
    });
}

// The HID counterpart of the disk part of MoveKvdData, which has already checked pointers, size
// and address. Here the check byte does not travel behind the data: a write puts it in the header,
// a read gets it in the acknowledge.
int CK210OnlineICPCmd::MoveHidKvdData(const kvd::Transfer& transfer, DWORD chipAddress, const BYTE* data,
                                      BYTE* buffer, DWORD size, std::string& message) {
    const WORD reports = transfer.read ? m_wInputReportByteLength : m_wOutputReportByteLength;
    // The reports must be able to carry 512 data bytes and the report ID, 513 in all. The
    // direction decides which report length counts, and partial spans need the full length too,
    // however short they are.
    if (reports < kKvdPageSize + 1) {
        const char* way = transfer.read ? "input" : "output";
        return kvd::Refuse(
            message,
            transfer.partial
                ? FormatString("%s fail, the box's %s reports of %u bytes are shorter than the %u the chip's "
                               "transfers need",
                               transfer.lead, way, reports, kKvdPageSize + 1)
                : FormatString("%s fail, the box's %s reports of %u bytes cannot carry a %u-byte page",
                               transfer.lead, way, reports, kKvdPageSize),
            kBadArgument);
    }
    // Header bytes 8 on: a write's check byte (0 for a read), then the chip's bytes.
    BYTE from8[8] = {};
    // The sequence starts at from8[1], since from8[0] is kept for a write's check byte. The header
    // part is therefore 5 bytes for a page write, 6 for a page read, 7 for a partial write and 8
    // for a partial read.
    const size_t count = PutKvdSequence(from8 + 1, transfer, chipAddress, size);
    const std::span<const BYTE> head(from8, count + 1);
    int result = kSuccess;
    if (transfer.read) {
        // The last argument keeps one byte of the acknowledge; it is the data's check byte, taken
        // from m_byReply[0] below.
        result = HidDataIn(transfer.twoWire, m_DataBuffer, size, head, message, 1);
    } else {
        // The same value as on the disk road, but it must be known before the header goes out, so
        // it is computed from the caller's data directly. The data then go without a trailing
        // byte, and m_DataBuffer is not used.
        from8[0] = static_cast<BYTE>(~(kvd::Sum8(from8 + 1, count) + kvd::Sum8(data, size)));
        result = HidDataOut(transfer.twoWire, data, size, head, message);
    }
    if (result != kSuccess) {
        PrintLine(kConsoleError, message + " ");
        return result;
    }
    // On this road a wait that does not end in ready gives 33 for partial reads as well, where the
    // disk road gives 42.
    if (transfer.read) {
        // The data's check byte came in the last data acknowledge; the status reads reuse the reply area.
        return CheckKvdData(KvdBus{}, transfer.name, m_byReply[0], kReadNotReady, buffer, size, message);
    }
    // Over HID page and partial writes both fail with 30, and the text is kept with its period.
    return ConfirmKvdWrite(true, [&](const std::string& why) {
        return kvd::Refuse(message, FormatString("Run KVD ISP %s fail, %s", transfer.name, why.c_str()),
                           kWritePageFailed, true);
    });
}

// The page forms fix the size at 512, so `data` must hold that many bytes; the null stands for the
// read buffer, which a write does not use.
int CK210OnlineICPCmd::RunKVDISPWritePage(DWORD chipAddress, const BYTE* data, std::string& message) {
    return MoveKvdData(kWritePage, KvdBus{}, false, chipAddress, data, nullptr, kKvdPageSize, message);
}

int CK210OnlineICPCmd::RunKVDISPWritePageI2C(DWORD chipAddress, const BYTE* data, std::string& message,
                                             BYTE address) {
    return MoveKvdData(kWritePage, KvdBus{true, address}, false, chipAddress, data, nullptr, kKvdPageSize,
                       message);
}

// The default bus means two-wire; the HID flag alone separates this from RunKVDISPWritePage. The
// caller chooses the form that fits the transport, and the wrong one is not redirected.
int CK210OnlineICPCmd::HIDRunKVDISPWritePage(DWORD chipAddress, const BYTE* data, std::string& message) {
    return MoveKvdData(kWritePage, KvdBus{}, true, chipAddress, data, nullptr, kKvdPageSize, message);
}

// `buffer` must have room for 512 bytes and is filled only when the whole read succeeded.
int CK210OnlineICPCmd::RunKVDISPReadPage(DWORD chipAddress, BYTE* buffer, std::string& message) {
    return MoveKvdData(kReadPage, KvdBus{}, false, chipAddress, nullptr, buffer, kKvdPageSize, message);
}

int CK210OnlineICPCmd::RunKVDISPReadPageI2C(DWORD chipAddress, BYTE* buffer, std::string& message,
                                            BYTE address) {
    return MoveKvdData(kReadPage, KvdBus{true, address}, false, chipAddress, nullptr, buffer, kKvdPageSize,
                       message);
}

int CK210OnlineICPCmd::HIDRunKVDISPReadPage(DWORD chipAddress, BYTE* buffer, std::string& message) {
    return MoveKvdData(kReadPage, KvdBus{}, true, chipAddress, nullptr, buffer, kKvdPageSize, message);
}

// Takes 1 to 511 bytes; a full 512 is refused here and belongs to the page form.
int CK210OnlineICPCmd::RunKVDISPWritePartial(DWORD chipAddress, const BYTE* data, DWORD size,
                                             std::string& message) {
    return MoveKvdData(kWritePartial, KvdBus{}, false, chipAddress, data, nullptr, size, message);
}

int CK210OnlineICPCmd::RunKVDISPWritePartialI2C(DWORD chipAddress, const BYTE* data, DWORD size,
                                                std::string& message, BYTE address) {
    return MoveKvdData(kWritePartial, KvdBus{true, address}, false, chipAddress, data, nullptr, size,
                       message);
}

int CK210OnlineICPCmd::HIDRunKVDISPWritePartial(DWORD chipAddress, const BYTE* data, DWORD size,
                                                std::string& message) {
    return MoveKvdData(kWritePartial, KvdBus{}, true, chipAddress, data, nullptr, size, message);
}

int CK210OnlineICPCmd::RunKVDISPReadPartial(DWORD chipAddress, BYTE* buffer, DWORD size,
                                            std::string& message) {
    return MoveKvdData(kReadPartial, KvdBus{}, false, chipAddress, nullptr, buffer, size, message);
}

// `address` is the device on the bus and `chipAddress` the place in its memory; only the second is
// part of the chip's checked sequence.
int CK210OnlineICPCmd::RunKVDISPReadPartialI2C(DWORD chipAddress, BYTE* buffer, DWORD size,
                                               std::string& message, BYTE address) {
    return MoveKvdData(kReadPartial, KvdBus{true, address}, false, chipAddress, nullptr, buffer, size,
                       message);
}

// Refused arguments give 5 on this road, where the disk forms of the partial read give 42.
int CK210OnlineICPCmd::HIDRunKVDISPReadPartial(DWORD chipAddress, BYTE* buffer, DWORD size,
                                               std::string& message) {
    return MoveKvdData(kReadPartial, KvdBus{}, true, chipAddress, nullptr, buffer, size, message);
}

// Sends a header without further bytes and keeps one byte of the acknowledge as the echo. Unlike
// ReadKvdEcho it leaves `echo` untouched on failure, and it does not judge the value;
// ConfirmKvdWrite compares it with 0xA5.
int CK210OnlineICPCmd::HIDReadEcho(BYTE& echo, std::string& message) {
    const int result = HidCommand(kSubEcho, 0, 0, {}, 1, message);
    if (result == kSuccess) {
        echo = m_byReply[0];
    }
    return result;
}
