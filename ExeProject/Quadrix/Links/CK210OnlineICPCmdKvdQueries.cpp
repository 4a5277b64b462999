// The voice chip behind the online box, used: its resource and user-space records, multiple
// playback and channel volume, and the touch configuration up and down.
#include "Links/CK210OnlineICPCmd.h"
#include "Links/CK210OnlineICPCmdKvdBytes.h"

#include "Common/Strings/StringFormat.h"
#include "Platform/Sleep.h"
#include "Settings/ProgramHelpers.h"

#include <cstring>

namespace {

// Builds command blocks for the voice chip and sends them over the direct interface, over that
// interface with an I2C address, or over HID. The public methods are thin wrappers that pick a
// bus, a direction or a record kind and hand over to a shared worker. Record queries decode one
// fixed reply into five numbers. Playback commands are checked by form and split into a head,
// which travels in the command, and data, which follows it; except on one wire, an echo is then
// read. Touch transfers go through the member m_DataBuffer with a complemented sum as their last
// byte.
constexpr BYTE kSubInformation = 0xB4;
constexpr BYTE kSubInformationI2C = 0xF4;
constexpr BYTE kSubPlayback = 0xB2;
constexpr BYTE kSubPlaybackI2C = 0xF3;
constexpr BYTE kSubPlaybackOneWire = 0xB7;
// Twelve of these bytes are decoded by SplitRecord; the thirteenth is requested with them but not
// looked at here.
constexpr BYTE kRecordLength = 13;
// The box plays before it can echo; a touch transfer settles in the chip.
constexpr DWORD kPlaybackPauseMs = 200;
constexpr DWORD kTouchPauseMs = 50;
// The first byte of a playback or volume command is its form. It decides how long the head is, how
// many bytes each item takes and which checks apply.
constexpr BYTE kFormPlayback = 0x7D;
constexpr BYTE kFormSilence = 0x72;
constexpr BYTE kFormTwoByte = 0x7A;
constexpr BYTE kFormTwoByteSilence = 0x73;
constexpr BYTE kFormVolume = 0xF2;
constexpr BYTE kFormOneWire = 0xF1;
// The refusal text in CheckKvdPlayback spells this bound out as 1~32, so the two must change
// together.
constexpr DWORD kMostItems = 32;

using kvd::PrintError;
using kvd::Refuse;
using kvd::Sum8;

// Decodes twelve bytes, high byte first, into two 24-bit and three 16-bit numbers. Bytes 01 02 03
// give 0x010203, and bytes 6 and 7 holding 12 34 give 0x1234. All five pointers are written
// without a null check, and their order in the array is the order of the fields on the wire.
void SplitRecord(const BYTE* bytes, const std::array<DWORD*, 5>& values) {
    *values[0] = DWORD(bytes[0]) << 16 | DWORD(bytes[1]) << 8 | bytes[2];
    *values[1] = DWORD(bytes[3]) << 16 | DWORD(bytes[4]) << 8 | bytes[5];
    *values[2] = DWORD(bytes[6]) << 8 | bytes[7];
    *values[3] = DWORD(bytes[8]) << 8 | bytes[9];
    *values[4] = DWORD(bytes[10]) << 8 | bytes[11];
}

} // namespace

// ---- resource and user-space records ----

int CK210OnlineICPCmd::ReadKvdRecord(const KvdBus& bus, bool resource, const std::array<DWORD*, 5>& values,
                                     std::string& message) {
    const char* via = bus.i2c ? " using I2C protocol" : "";
    if (m_hDevice == nullptr) {
        message = "Please check to open the device";
        return kBadArgument;
    }
    BYTE cdb[16] = {kReplyTag, bus.i2c ? kSubInformationI2C : kSubInformation};
    // PlaceAddress returns the index at which the command starts, so the two command bytes must be
    // written relative to it and not at fixed positions.
    const size_t at = bus.PlaceAddress(cdb, 2);
    cdb[at] = resource ? 0xD6 : 0xDB;
    cdb[at + 1] = resource ? 0x29 : 0x24;
    BYTE reply[kRecordLength] = {};
    if (SendDirectOnce(resource ? "RunKVDISPReadResourceInformation" : "RunKVDISPGetUserSpaceInformation", cdb,
                     kDataIn, reply, sizeof(reply)) != kSuccess) {
        // The two record kinds fail differently: the resource query also prints its message and
        // has its own code, while the user-space query only fills the message. The five outputs
        // are untouched in both cases.
        if (resource) {
            message = FormatString("Run KVD ISP read resource information%s fail.", via);
            PrintError(message + " ");
            return kResourceInformationFailed;
        }
        message = FormatString("Run KVD ISP get user space Information%s fail", via);
        return kUserSpaceFailed;
    }
    SplitRecord(reply, values);
    ConsolePrint(FormatString("Get Buffer: %X,%X,%X,%X,%X,%X,%X,%X,%X,%X,%X,%X\n", reply[0], reply[1],
                              reply[2], reply[3], reply[4], reply[5], reply[6], reply[7], reply[8], reply[9],
                              reply[10], reply[11]));
    // Only the user-space query reports success in the message; after a successful resource query
    // the caller's string is as it was.
    if (!resource) {
        message = FormatString("Run KVD ISP get user space Information%s success(Space:0x%X, Address:0x%X)",
                               via, *values[0], *values[1]);
    }
    return kSuccess;
}

// HID counterpart of ReadKvdRecord with the same two command pairs. HidCommand leaves the reply in
// the member m_byReply, which must be decoded before another exchange can replace it. There is no
// device check here; any result other than success is handed on unchanged, with the outputs not
// written.
int CK210OnlineICPCmd::ReadHidKvdRecord(bool resource, const std::array<DWORD*, 5>& values,
                                        std::string& message) {
    const BYTE command[2] = {static_cast<BYTE>(resource ? 0xD6 : 0xDB),
                             static_cast<BYTE>(resource ? 0x29 : 0x24)};
    const int result =
        HidCommand(kSubInformation, kReadMark, kRecordLength, command, kRecordLength - 1, message);
    if (result != kSuccess) {
        return result;
    }
    const BYTE* reply = m_byReply;
    SplitRecord(reply, values);
    PrintLine(kConsoleInformation,
              FormatString("Get Buffer: 0x%X,0x%X,0x%X,0x%X,0x%X,0x%X,0x%X,0x%X,0x%X,0x%X,0x%X,0x%X ",
                           reply[0], reply[1], reply[2], reply[3], reply[4], reply[5], reply[6], reply[7],
                           reply[8], reply[9], reply[10], reply[11]));
    return kSuccess;
}

int CK210OnlineICPCmd::RunKVDISPReadResourceInformation(DWORD& space, DWORD& address, DWORD& first,
                                                        DWORD& pages, DWORD& last, std::string& message) {
    // The braces must list the outputs in wire order. All five are DWORD pointers, so a swapped
    // pair would compile and silently return the wrong fields.
    return ReadKvdRecord(KvdBus{}, true, {&space, &address, &first, &pages, &last}, message);
}

int CK210OnlineICPCmd::RunKVDISPReadResourceInformationI2C(DWORD& space, DWORD& address, DWORD& first,
                                                           DWORD& pages, DWORD& last, std::string& message,
                                                           BYTE device) {
    return ReadKvdRecord(KvdBus{true, device}, true, {&space, &address, &first, &pages, &last}, message);
}

int CK210OnlineICPCmd::HIDRunKVDISPReadResourceInformation(DWORD& space, DWORD& address, DWORD& first,
                                                           DWORD& pages, DWORD& last, std::string& message) {
    return ReadHidKvdRecord(true, {&space, &address, &first, &pages, &last}, message);
}

int CK210OnlineICPCmd::RunKVDISPGetUserSpaceInformation(DWORD& space, DWORD& address, DWORD& first,
                                                        DWORD& pages, DWORD& last, std::string& message) {
    return ReadKvdRecord(KvdBus{}, false, {&space, &address, &first, &pages, &last}, message);
}

int CK210OnlineICPCmd::RunKVDISPGetUserSpaceInformationI2C(DWORD& space, DWORD& address, DWORD& first,
                                                           DWORD& pages, DWORD& last, std::string& message,
                                                           BYTE device) {
    return ReadKvdRecord(KvdBus{true, device}, false, {&space, &address, &first, &pages, &last}, message);
}

int CK210OnlineICPCmd::HIDRunKVDISPGetUserSpaceInformation(DWORD& space, DWORD& address, DWORD& first,
                                                           DWORD& pages, DWORD& last, std::string& message) {
    return ReadHidKvdRecord(false, {&space, &address, &first, &pages, &last}, message);
}

// ---- playback and volume ----

int CK210OnlineICPCmd::CheckKvdPlayback(const BYTE* command, DWORD length, bool volume, bool i2c,
                                        DWORD& headLength) {
    const BYTE form = command[0];
    // Volume commands are checked by form alone; the count and length rules below apply only to
    // playback.
    if (volume) {
        if (form != kFormVolume) {
            PrintError(
                FormatString("Run KVD set channel volume function %sfail, parameter is valid. Command:%X ",
                             i2c ? "fail " : "", form));
            return kBadArgument;
        }
        headLength = 2;
        return kSuccess;
    }
    const char* name = nullptr;
    // Bytes per item: one in the plain form, two with either silence or two-byte indexes, and
    // three with both.
    DWORD per = 1;
    bool silence = false;
    switch (form) {
    case kFormPlayback:
        name = "multiple playback";
        break;
    case kFormSilence:
        name = "multiple playback silence";
        per = 2;
        silence = true;
        break;
    case kFormTwoByte:
        name = "multiple playback 2 byte";
        per = 2;
        break;
    case kFormTwoByteSilence:
        name = "multiple playback 2 byte silence";
        per = 3;
        silence = true;
        break;
    default:
        PrintError(FormatString(
            "Run KVD ISP multiple playback function fail, parameter is valid. Command:%X ", form));
        return kBadArgument;
    }
    // Callers have made sure of four bytes: the head is there.
    headLength = silence ? 3 : 2;
    // The silence forms carry a channel mask in byte 1, which pushes the count to byte 2 and makes
    // the head three bytes long instead of two.
    const DWORD count = command[silence ? 2 : 1];
    if (silence && (command[1] < 1 || command[1] > 3)) {
        PrintError(FormatString("Run KVD ISP %s fail, parameter is valid. Play channel bit mask:0x%X ", name,
                                command[1]));
        return kBadArgument;
    }
    if (count < 1 || count > kMostItems) {
        PrintError(FormatString("Run KVD ISP %s fail, parameter is valid. Number:%d, need between 1~32. ",
                                name, count));
        return kBadArgument;
    }
    // The fixed part is the head plus one trailing byte. Four items therefore need 4 + 3 = 7 bytes
    // in form 0x7D, 2 * 4 + 4 = 12 in 0x72, 11 in 0x7A and 16 in 0x73; any other length is
    // refused.
    const DWORD fixed = silence ? 4 : 3;
    if (length != per * count + fixed) {
        PrintError(
            FormatString("Run KVD ISP %s fail, parameter is valid. Number:%d, Multiply Index count:%d ", name,
                         count, length >= fixed ? (length - fixed) / per : 0));
        return kBadArgument;
    }
    return kSuccess;
}

// Shared worker for playback and volume on the direct and I2C paths. The minimum of four bytes
// covers the longest head of three and leaves at least one data byte. Only reply[0] is ever
// written, and only after the echo has been read, so a caller sees no change in it on failure.
int CK210OnlineICPCmd::SendKvdPlayback(const KvdBus& bus, const BYTE* command, DWORD length, BYTE* reply,
                                       DWORD replySize, bool volume) {
    if (m_hDevice == nullptr || command == nullptr || length < 4 || reply == nullptr || replySize == 0) {
        return kBadArgument;
    }
    DWORD headLength = 0;
    if (CheckKvdPlayback(command, length, volume, bus.i2c, headLength) != kSuccess) {
        return kBadArgument;
    }
    BYTE cdb[16] = {kReplyTag, bus.i2c ? kSubPlaybackI2C : kSubPlayback};
    const size_t at = bus.PlaceAddress(cdb, 2);
    // The head goes into the command block and the rest into the data phase. A seven-byte 0x7D
    // command sends two bytes here and five as data.
    std::memcpy(cdb + at, command, headLength);
    // An out transfer only reads the data.
    const int result = SendDirectOnce(volume ? "RunKVDSetChannelVolume" : "RunKVDISPMultiplePlayback", cdb,
                                    kDataOut, const_cast<BYTE*>(command + headLength), length - headLength);
    if (result != kSuccess) {
        return kRequestFailed;
    }
    platform::ProtocolPause(kPlaybackPauseMs);
    BYTE echo = 0;
    // A failure here has its own code because the command itself was already accepted by the
    // transfer; kRequestFailed means the transfer did not succeed.
    if (ReadKvdEcho(echo) != kSuccess) {
        return kPlaybackEchoFailed;
    }
    reply[0] = echo;
    return kSuccess;
}

int CK210OnlineICPCmd::RunKVDISPMultiplePlayback(const BYTE* command, DWORD length, BYTE* reply,
                                                 DWORD replySize) {
    return SendKvdPlayback(KvdBus{}, command, length, reply, replySize, false);
}

int CK210OnlineICPCmd::RunKVDISPMultiplePlaybackI2C(const BYTE* command, DWORD length, BYTE* reply,
                                                    DWORD replySize, BYTE address) {
    return SendKvdPlayback(KvdBus{true, address}, command, length, reply, replySize, false);
}

int CK210OnlineICPCmd::RunKVDSetChannelVolume(const BYTE* command, DWORD length, BYTE* reply,
                                              DWORD replySize) {
    return SendKvdPlayback(KvdBus{}, command, length, reply, replySize, true);
}

int CK210OnlineICPCmd::RunKVDSetChannelVolumeI2C(const BYTE* command, DWORD length, BYTE* reply,
                                                 DWORD replySize, BYTE address) {
    return SendKvdPlayback(KvdBus{true, address}, command, length, reply, replySize, true);
}

int CK210OnlineICPCmd::HIDRunKVDISPMultiplePlayback(const BYTE* command, DWORD length, BYTE* reply,
                                                    DWORD replySize) {
    // Checked as the disk form checks: the form's bytes are read only when they are there.
    if (m_nTransport != kTransportHid || command == nullptr || length < 4 || reply == nullptr ||
        replySize == 0) {
        return kBadArgument;
    }
    DWORD headLength = 0;
    if (CheckKvdPlayback(command, length, false, false, headLength) != kSuccess) {
        return kBadArgument;
    }
    const DWORD dataLength = length - headLength;
    // The data must fit one report, with one byte of it kept back. With a 65-byte report, form
    // 0x72 with 31 items has 66 - 3 = 63 data bytes and passes, while 32 items have 65 and are
    // refused.
    if (dataLength + 1 > m_wOutputReportByteLength) {
        m_strMessage =
            FormatString("Run KVD ISP multiple playback: %u data bytes do not fit one %u-byte report",
                         dataLength, m_wOutputReportByteLength);
        PrintError(m_strMessage + " ");
        return kBadArgument;
    }
    std::string message;
    const int result = HidDataOut(kSubPlayback, command + headLength, dataLength,
                                  std::span<const BYTE>(command, headLength), message);
    if (result != kSuccess) {
        m_strMessage = message;
        // A header failure gets a playback-specific code and is not printed here; other failures
        // are printed and keep their code. m_strMessage holds the text in both cases.
        if (result == kHeaderFailed) {
            return kHidPlaybackHeaderFailed;
        }
        PrintError(message + " ");
        return result;
    }
    BYTE echo = 0;
    const int echoResult = HIDReadEcho(echo, m_strMessage);
    if (echoResult == kSuccess) {
        reply[0] = echo;
    }
    return echoResult;
}

int CK210OnlineICPCmd::RunKVDISPMultiplePlaybackOneWire(const BYTE* command, DWORD length, BYTE parameter) {
    // Three bytes are the least that fill the two-byte head and leave one byte of data.
    if (m_hDevice == nullptr || length < 3 || command == nullptr) {
        return kBadArgument;
    }
    if (command[0] != kFormOneWire) {
        return kNoBox;
    }
    // The parameter sits between the sub-command and the head, so the head starts at index 3.
    // Unlike the other playback paths, this one checks neither count nor length against the form,
    // and it returns without reading an echo.
    const BYTE cdb[16] = {kReplyTag, kSubPlaybackOneWire, parameter, command[0], command[1]};
    return SendDirectOnce("RunKVDISPMultiplePlaybackOneWire", cdb, kDataOut, const_cast<BYTE*>(command + 2),
                        length - 2) == kSuccess
               ? kSuccess
               : kRequestFailed;
}

// ---- touch configuration ----

int CK210OnlineICPCmd::MoveKvdTouch(const KvdBus& bus, bool upload, const BYTE* data, BYTE* buffer,
                                    DWORD size, std::string& message) {
    const char* way = upload ? "upload" : "download";
    // A refused upload has a code of its own, whereas a refused download shares its code with a
    // failed confirmation, so only the message tells those two apart.
    const int refusedCode = upload ? kTouchUploadArgument : kTouchDownloadFailed;
    if (m_hDevice == nullptr || (upload ? buffer : data) == nullptr || size == 0) {
        return Refuse(message,
                      FormatString("Run KVD %s touch configuration fail, parameter is %s", way,
                                   upload ? "invalid" : "valid"),
                      refusedCode);
    }
    // Must come before the copy into m_DataBuffer, which also needs room for the check byte at
    // index size. The command carries the size in 16 bits, so a limit above 0xFFFF would let the
    // size be cut off silently.
    if (size > kTouchMax) {
        return Refuse(
            message,
            FormatString("Run KVD %s touch configuration fail, size 0x%X is above the 0x%X bytes the "
                         "data buffer holds with the check byte",
                         way, size, kTouchMax),
            refusedCode);
    }
    BYTE cdb[16] = {kReplyTag, static_cast<BYTE>(upload ? (bus.i2c ? 0x72 : 0x70) : (bus.i2c ? 0x73 : 0x71)),
                    static_cast<BYTE>(upload ? 0x04 : 0x02)};
    const size_t at = bus.PlaceAddress(cdb, 3);
    cdb[at] = upload ? 0xC8 : 0xC9;
    cdb[at + 1] = 0x00;
    // The size goes high byte first and leaves out the check byte: 0x0234 is sent as 02 34. It
    // must be in place before the sums below, which cover it.
    cdb[at + 2] = static_cast<BYTE>(size >> 8);
    cdb[at + 3] = static_cast<BYTE>(size);
    if (upload) {
        // An upload has no outgoing data, so its check byte covers the four command bytes and sits
        // right behind them. For size 0x10 the sum C8 + 00 + 00 + 10 is D8, and its complement is
        // 27.
        cdb[at + 4] = static_cast<BYTE>(~Sum8(cdb + at, 4));
    } else {
        std::memcpy(m_DataBuffer, data, size);
        // A download's check byte covers the command and the data together and follows the data.
        // For the two bytes 01 02 the command sums to CB and the data to 03, giving CE and a check
        // byte of 31.
        m_DataBuffer[size] = static_cast<BYTE>(~(Sum8(cdb + at, 4) + Sum8(m_DataBuffer, size)));
    }
    PrintLine(kConsoleInformation, FormatString("Run KVD %s touch configuration(Size:0x%X). ", way, size));
    // One byte more than size is moved in either direction, since the check byte travels at the
    // end of the data.
    if (SendDirectOnce(upload ? "RunKVDUploadTouchConfiguration" : "RunKVDDownloadTouchConfiguration", cdb,
                     upload ? kDataIn : kDataOut, m_DataBuffer, size + 1) != kSuccess) {
        return Refuse(message,
                      FormatString("Run KVD %s touch configuration fail, run DeviceIoControl fail", way),
                      kRequestFailed);
    }
    if (!upload) {
        // The transfer settles in the chip for the chip's own 50 ms before its echo.
        return ConfirmKvdWrite(false, [&](const std::string& why) {
            return Refuse(message, "Run KVD download touch configuration fail, " + why, kTouchDownloadFailed);
        });
    }
    platform::ProtocolPause(kTouchPauseMs);
    // The check on received data covers the data alone, without the command bytes: 01 02 must be
    // followed by FC.
    const BYTE computed = static_cast<BYTE>(~Sum8(m_DataBuffer, size));
    if (m_DataBuffer[size] != computed) {
        return Refuse(
            message,
            FormatString("Run KVD upload touch configuration fail, check checksum fail(0x%X is difference "
                         "with 0x%X)",
                         computed, m_DataBuffer[size]),
            kTouchUploadCheckWrong);
    }
    // The caller's buffer is filled only after the check has matched, so a failed upload leaves it
    // unchanged. The check byte itself is not copied, and size bytes of room are enough.
    std::memcpy(buffer, m_DataBuffer, size);
    return kSuccess;
}

int CK210OnlineICPCmd::RunKVDUploadTouchConfiguration(BYTE* buffer, DWORD size, std::string& message) {
    return MoveKvdTouch(KvdBus{}, true, nullptr, buffer, size, message);
}

int CK210OnlineICPCmd::RunKVDUploadTouchConfigurationI2C(BYTE* buffer, DWORD size, std::string& message,
                                                         BYTE address) {
    return MoveKvdTouch(KvdBus{true, address}, true, nullptr, buffer, size, message);
}

int CK210OnlineICPCmd::RunKVDDownloadTouchConfiguration(const BYTE* data, DWORD size, std::string& message) {
    return MoveKvdTouch(KvdBus{}, false, data, nullptr, size, message);
}

int CK210OnlineICPCmd::RunKVDDownloadTouchConfigurationI2C(const BYTE* data, DWORD size, std::string& message,
                                                           BYTE address) {
    return MoveKvdTouch(KvdBus{true, address}, false, data, nullptr, size, message);
}
