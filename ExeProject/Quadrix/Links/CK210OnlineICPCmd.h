// The in-circuit programming box in its online role: the program works through the box on a chip
// on the user's board. The box is reached as a USB disk unless "IsEnforceHIDConnection" is set or
// no such drive is there; then over HID. On the disk road the commands put their argument least
// significant byte first, except the flash read 0x30 (and the page's flash write 0x32); HID headers
// are little-endian throughout.
//
// The access block lets the ICP page read and patch the chip's memory through this object: two
// callables bound to ReadDataAtAddress and WriteDataAtAddress, one bound to SendCommandE8, and the
// words 512, 4 (alignment) and 0 (verify after write: off).
#pragma once

#include "Links/CK210ICPLink.h"

#include <array>
#include <functional>
#include <string>

namespace kvd {
struct Transfer;
}

class CK210OnlineICPCmd : public CK210ICPLink {
public:
    // Results of the online class.
    static constexpr int kResetLevelFailed = 43;
    static constexpr int kIOModeFailed = 44;
    static constexpr int kFirmwareFileFailed = 56;
    // Reads of a busy box before the acknowledge fails, 10 ms apart.
    static constexpr int kBusyReads = 1000;

    // Results of the voice-chip operations.
    static constexpr int kOneWireReplyBad = 27;
    static constexpr int kWriteEndRefused = 29;
    static constexpr int kWritePageFailed = 30;
    static constexpr int kReadStatusFailed = 31;
    static constexpr int kChipBusy = 32;
    static constexpr int kReadNotReady = 33;
    static constexpr int kDataCheckWrong = 34;
    static constexpr int kIspChecksumWrong = 35;
    static constexpr int kIspRefused = 36;
    static constexpr int kResourceInformationFailed = 37;
    static constexpr int kBackupRefused = 40;
    static constexpr int kWritePartialEchoFailed = 41;
    static constexpr int kReadPartialFailed = 42;
    static constexpr int kPlaybackEchoFailed = 45;
    static constexpr int kUserSpaceFailed = 50;
    static constexpr int kHidPlaybackHeaderFailed = 51;
    static constexpr int kTouchUploadArgument = 61;
    static constexpr int kTouchUploadCheckWrong = 62;
    static constexpr int kTouchDownloadFailed = 63;
    // The chip's page, the longest partial span, the status reads of one wait, 50 ms apart.
    static constexpr DWORD kKvdPageSize = 512;
    static constexpr DWORD kKvdMaxPartial = 511;
    static constexpr int kStatusReads = 41;
    // The reply bytes a raw command over HID can bring back (the reply area).
    static constexpr DWORD kHidRawReplyMax = 16;
    // The largest touch configuration: the data buffer holds it and its check byte.
    static constexpr DWORD kTouchMax = 2047;

    struct sAccessBlock {
        std::function<int(BYTE* buffer, DWORD length, DWORD address)> ReadAtAddress;
        std::function<int(const BYTE* buffer, DWORD length, DWORD address)> WriteAtAddress;
        std::function<int(DWORD value)> CommandE8;
        DWORD dwPageSize = 512;
        DWORD dwAlignment = 4;
        DWORD dwVerifyAfterWrite = 0;
    };

    CK210OnlineICPCmd();
    ~CK210OnlineICPCmd() override;

    // 1 open on either road; otherwise the code of the last drive listed (0, 66, 67), or 4 when
    // the scan buffer could not be had; 7 the HID box refused to open; 8 its reports do not fit.
    int OpenDevice();
    int CloseDevice();

    // One vendor command with a reply (at most 512 bytes), the argument least significant first.
    int SendScsiCommand(platform::IScsiDevice* handle, BYTE subCommand, BYTE* reply, DWORD length,
                        DWORD argument);
    // The chunked transfer with the address least significant first.
    int SendScsiDataDirect(platform::IScsiDevice* handle, BYTE subCommand, BYTE direction, BYTE* buffer,
                           DWORD length, DWORD address);
    // Sub-command 0x30, data in, the address most significant first; 0 unless on the disk road.
    int MassReadFlash(BYTE* buffer, DWORD length, DWORD address);

    // 1; the disk sender's code; 46, 48; 0 without a transport.
    int GetFirmwareVersion(std::string& versionText, DWORD& version);
    int GetChipCID(DWORD& cid);
    int GetChipPDID(DWORD& pdid);
    // 1; disk 5 (not open), 43 or 44 on any other failure; HID 46, 48.
    int RunKVDSetResetLevel(BYTE level, std::string& message);
    int RunKVDSetIOMode(BYTE mode, std::string& message);
    // 1 or 0; 0 without a transport.
    int SendCommandE8(DWORD value);
    int WriteDataAtAddress(const BYTE* buffer, DWORD length, DWORD address);
    int ReadDataAtAddress(BYTE* buffer, DWORD length, DWORD address);
    // Box firmware data over HID (ops 0xE0, 0xE1): 1, 46, 48, 55 (write) or 54 (read).
    int HIDWriteData(const BYTE* data, DWORD length, std::string& message);
    int HIDReadData(BYTE* buffer, DWORD length, std::string& message);
    // Programs the firmware data the box holds into the box (op 0xE2, header only); the box
    // restarts once its acknowledge is read. 1, 46 or 48.
    int HIDFinishFirmware(std::string& message);
    // The 16-byte query 0xEA on the disk road: the CID in its first three bytes, least
    // significant first. The sender's code; 0 without the disk road.
    int QueryChipCIDEA(DWORD& cid);
    // The target chip erased whole (0xE9): the disk road's 16-byte reply, or over HID the header
    // and its acknowledge. 1; the disk sender's code; HID 51 (header) or 48 (acknowledge).
    int EraseWholeChip();
    // The target's SPI flash (0x32, data out), the address most significant first as the read
    // 0x30 takes it; 0 unless on the disk road.
    int MassWriteFlash(const BYTE* data, DWORD length, DWORD address);
    // 0x23 on the disk road: the SPI flash's id from reply bytes 2-5, least significant first,
    // after the tag 06 23. 1; the sender's code; 2 for another tag; 0 unless on the disk road.
    int GetSPIFlashID(DWORD& id);
    // At most 1000 reads of a busy box.
    int HIDReadAck(BYTE expected1, BYTE expected2, std::string& message, DWORD keep) override;
    // The version in the HID firmware file named by [K210] UsbHIDFwPath of Diag/mUsbIce.ini: the
    // four bytes that begin six bytes before the first signature, most significant first; the
    // offset just past the signature; the file's path. 1, or 56.
    int GetHIDFirmwareFileVersion(DWORD& version, DWORD& offset, std::string& path);

    // ---- the voice chip behind the box: raw commands on its three buses ----

    // Command bytes 1 to 14 in block bytes 2-15, the reply as data in (disk); over HID op 0xEF
    // with at most 16 reply bytes. 1; 5 not open or a count out of range; 7; HID 46, 48.
    int RunKVDCmdTwoWireToFW(const BYTE* command, DWORD count, BYTE* reply, DWORD replyLength);
    // Disk only (0 otherwise): block byte 2 the device address (0 for a command starting 0x20),
    // command bytes 1 to 13 from byte 3.
    int RunKVDCmdI2CToFW(const BYTE* command, DWORD count, BYTE* reply, DWORD replyLength, BYTE address);
    // Disk only: block byte 2 the parameter byte; the box answers 0xC3, 6 (else 27).
    int RunKVDCmdOneWireToFW(const BYTE* command, DWORD count, BYTE parameter);

    // ---- the ISP command set (two-wire: disk or HID; I2C: disk) ----
    int RunKVDISPWriteEnd();
    int RunKVDISPWriteEndI2C(BYTE address);
    int CallReadStatus(BYTE& status);
    int CallReadStatusI2C(BYTE& status, BYTE address);
    int CallISPChecksum(BYTE high, BYTE low);
    int CallISPChecksumI2C(BYTE high, BYTE low, BYTE address);
    int RunKVDISPReadResourceIndex(WORD index, std::string& message);
    int RunKVDISPReadResourceIndexI2C(WORD index, std::string& message, BYTE address);
    int RunKVDISPWritePartialStart();
    int RunKVDISPWritePartialStartI2C(BYTE address);
    int RunKVDISPWritePartialBackup(DWORD chipAddress);
    int RunKVDISPWritePartialBackupI2C(DWORD chipAddress, BYTE address);
    // 1 once the chip reports ready; kChipBusy (32) when it is still busy after 41 reads or a
    // stop was asked for meanwhile; the read's own code (31: no status) when a read failed.
    int WaitNotBusy();
    int WaitNotBusyI2C(BYTE address);

    // ---- pages and partial spans ----
    int RunKVDISPWritePage(DWORD chipAddress, const BYTE* data, std::string& message);
    int RunKVDISPWritePageI2C(DWORD chipAddress, const BYTE* data, std::string& message, BYTE address);
    int RunKVDISPReadPage(DWORD chipAddress, BYTE* buffer, std::string& message);
    int RunKVDISPReadPageI2C(DWORD chipAddress, BYTE* buffer, std::string& message, BYTE address);
    int RunKVDISPWritePartial(DWORD chipAddress, const BYTE* data, DWORD size, std::string& message);
    int RunKVDISPWritePartialI2C(DWORD chipAddress, const BYTE* data, DWORD size, std::string& message,
                                 BYTE address);
    int RunKVDISPReadPartial(DWORD chipAddress, BYTE* buffer, DWORD size, std::string& message);
    int RunKVDISPReadPartialI2C(DWORD chipAddress, BYTE* buffer, DWORD size, std::string& message,
                                BYTE address);
    int HIDReadEcho(BYTE& echo, std::string& message);
    int HIDRunKVDISPWritePage(DWORD chipAddress, const BYTE* data, std::string& message);
    int HIDRunKVDISPWritePartial(DWORD chipAddress, const BYTE* data, DWORD size, std::string& message);
    int HIDRunKVDISPReadPage(DWORD chipAddress, BYTE* buffer, std::string& message);
    int HIDRunKVDISPReadPartial(DWORD chipAddress, BYTE* buffer, DWORD size, std::string& message);

    // ---- queries, playback and touch configuration ----
    // The 13-byte records: space, address (24 bits), first-page data, pages, last-page data (16 bits).
    int RunKVDISPReadResourceInformation(DWORD& space, DWORD& address, DWORD& first, DWORD& pages,
                                         DWORD& last, std::string& message);
    int RunKVDISPReadResourceInformationI2C(DWORD& space, DWORD& address, DWORD& first, DWORD& pages,
                                            DWORD& last, std::string& message, BYTE device);
    int HIDRunKVDISPReadResourceInformation(DWORD& space, DWORD& address, DWORD& first, DWORD& pages,
                                            DWORD& last, std::string& message);
    int RunKVDISPGetUserSpaceInformation(DWORD& space, DWORD& address, DWORD& first, DWORD& pages,
                                         DWORD& last, std::string& message);
    int RunKVDISPGetUserSpaceInformationI2C(DWORD& space, DWORD& address, DWORD& first, DWORD& pages,
                                            DWORD& last, std::string& message, BYTE device);
    int HIDRunKVDISPGetUserSpaceInformation(DWORD& space, DWORD& address, DWORD& first, DWORD& pages,
                                            DWORD& last, std::string& message);
    // The playback forms 0x7D, 0x72, 0x7A, 0x73 and the channel volume 0xF2; the echo byte goes to
    // `reply`. 1; 5; 7; 45 (HID: 51, 48, 55 or the echo's result).
    int RunKVDISPMultiplePlayback(const BYTE* command, DWORD length, BYTE* reply, DWORD replySize);
    int RunKVDISPMultiplePlaybackI2C(const BYTE* command, DWORD length, BYTE* reply, DWORD replySize,
                                     BYTE address);
    int HIDRunKVDISPMultiplePlayback(const BYTE* command, DWORD length, BYTE* reply, DWORD replySize);
    int RunKVDSetChannelVolume(const BYTE* command, DWORD length, BYTE* reply, DWORD replySize);
    int RunKVDSetChannelVolumeI2C(const BYTE* command, DWORD length, BYTE* reply, DWORD replySize,
                                  BYTE address);
    int RunKVDISPMultiplePlaybackOneWire(const BYTE* command, DWORD length, BYTE parameter);
    int RunKVDUploadTouchConfiguration(BYTE* buffer, DWORD size, std::string& message);
    int RunKVDUploadTouchConfigurationI2C(BYTE* buffer, DWORD size, std::string& message, BYTE address);
    int RunKVDDownloadTouchConfiguration(const BYTE* data, DWORD size, std::string& message);
    int RunKVDDownloadTouchConfigurationI2C(const BYTE* data, DWORD size, std::string& message, BYTE address);

    sAccessBlock& GetAccessBlock() { return m_Access; }
    // The data buffer of the voice-chip commands.
    BYTE* GetDataBuffer() { return m_DataBuffer; }
    // What the last operation without a message parameter failed on.
    const std::string& GetMessage() const { return m_strMessage; }

    // Non-zero while the ICP page polls the chip's status: the read-status command prints nothing.
    int32_t m_nQuiet = 0;

    // The class's one list of chip-changing commands, on either road: by the box's op (disk block
    // byte 1, HID header op) and, for a raw voice-chip command (0xEF two-wire, 0xF0 I2C), the
    // chip's own command byte. The target's erase (0xE9), writes at an address (0xE6: program,
    // configuration and the LDO images), its SPI-flash write (0x32); the voice chip's page and
    // partial writes (0xB0/0xF1, 0xB5/0xF5), touch configuration download (0x71/0x73), write start
    // (0xD0) and partial backup (0xD8). Reset level, I/O mode, enter and leave ISP, write end and
    // the box's own firmware are not on it.
    static const char* ChangingOp(BYTE op, BYTE chipCommand);

protected:
    const char* ChangingCommand(const BYTE* cdb) const override;
    const char* ChangingHidCommand(BYTE op, std::span<const BYTE> from8) const override;

private:
    // The chip's bus: block bytes before the chip's sequence, the I2C forms' texts.
    struct KvdBus {
        bool i2c = false;
        BYTE address = 0;
        // On I2C the device address takes block byte `from` and the chip's bytes move one on:
        // where they start.
        size_t PlaceAddress(BYTE (&cdb)[16], size_t from) const {
            if (!i2c) {
                return from;
            }
            cdb[from] = address;
            return from + 1;
        }
    };

    // The raw command's level-4 line: the method name and the 16 block bytes.
    static void LogKvdBlock(const char* name, const BYTE (&cdb)[16]);
    // A raw command on two-wire or I2C by the bus.
    int RunKvdCommand(const KvdBus& bus, const BYTE* command, DWORD count, BYTE* reply, DWORD replyLength);
    // An ISP command with a one-byte RTN: 1 on 0xA5 (after 50 ms), `refusedCode` with the line
    // "Run KVD ISP <name>[ using I2C protocol] fail, receive RTN 0x%X." otherwise; the raw
    // command's code when it failed.
    int RunKvdIsp(const KvdBus& bus, const BYTE* command, DWORD count, const char* name, int refusedCode,
                  std::string* message);
    int ReadKvdResourceIndex(const KvdBus& bus, WORD index, std::string& message);
    int BackUpKvdPartial(const KvdBus& bus, DWORD chipAddress);
    int ReadKvdStatus(const KvdBus& bus, BYTE& status);
    int CheckKvdChecksum(const KvdBus& bus, BYTE high, BYTE low);
    int WaitKvdReady(const KvdBus& bus);
    // A page or partial transfer on the bus's disk road or over HID: the arguments checked, the
    // chip's bytes with their check byte, the data moved (`data` out or into `buffer`) and
    // confirmed.
    int MoveKvdData(const kvd::Transfer& transfer, const KvdBus& bus, bool hid, DWORD chipAddress,
                    const BYTE* data, BYTE* buffer, DWORD size, std::string& message);
    int MoveHidKvdData(const kvd::Transfer& transfer, DWORD chipAddress, const BYTE* data, BYTE* buffer,
                       DWORD size, std::string& message);
    // The end of a read: 50 ms, the status wait, the data's check byte `received`, the copy out.
    int CheckKvdData(const KvdBus& bus, const std::string& name, BYTE received, int notReadyCode,
                     BYTE* buffer, DWORD size, std::string& message);
    // The end of a write: 50 ms, over HID the status wait, then the chip's echo, which must be
    // 0xA5; what failed ("read echo fail" ...) goes to `refuse`.
    int ConfirmKvdWrite(bool hid, const std::function<int(const std::string&)>& refuse);
    // The status echo on the disk road (0xCB, 16 bytes in).
    int ReadKvdEcho(BYTE& echo);
    // A 13-byte record split into space, address, first, pages, last; on failure they stay as
    // they were.
    int ReadKvdRecord(const KvdBus& bus, bool resource, const std::array<DWORD*, 5>& values,
                      std::string& message);
    int ReadHidKvdRecord(bool resource, const std::array<DWORD*, 5>& values, std::string& message);
    // The form checks of playback and volume: 1, or 5 with the line printed.
    int CheckKvdPlayback(const BYTE* command, DWORD length, bool volume, bool i2c, DWORD& headLength);
    int SendKvdPlayback(const KvdBus& bus, const BYTE* command, DWORD length, BYTE* reply, DWORD replySize,
                        bool volume);
    // The touch configuration up into `buffer` or down from `data`.
    int MoveKvdTouch(const KvdBus& bus, bool upload, const BYTE* data, BYTE* buffer, DWORD size,
                     std::string& message);

    int SetBoxValue(BYTE op, BYTE ack, BYTE value, int failCode, const char* name, std::string& message);
    // A HID failure of a command without a message parameter: kept and printed as an "Error: " line.
    void ReportHidFailure();
    // Why the HID firmware file gave no version, logged when it differs from the last one logged:
    // the device check asks on every poll, and a missing file would fill the log.
    void LogFirmwareFileProblem(const char* method, const std::string& problem);

    sAccessBlock m_Access;
    BYTE m_DataBuffer[2048] = {};
    std::string m_strMessage;
    std::string m_FirmwareFileProblem;
};
