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

#include <functional>
#include <string>

class CK210OnlineICPCmd : public CK210ICPLink {
public:
    // Results of the online class.
    static constexpr int kResetLevelFailed = 43;
    static constexpr int kIOModeFailed = 44;
    static constexpr int kFirmwareFileFailed = 56;
    // Reads of a busy box before the acknowledge fails, 10 ms apart.
    static constexpr int kBusyReads = 1000;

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
    // At most 1000 reads of a busy box.
    int HIDReadAck(BYTE expected1, BYTE expected2, std::string& message, DWORD keep) override;
    // The version in the HID firmware file named by [K210] UsbHIDFwPath of Diag/mUsbIce.ini: the
    // four bytes that begin six bytes before the first signature, most significant first; the
    // offset just past the signature; the file's path. 1, or 56.
    int GetHIDFirmwareFileVersion(DWORD& version, DWORD& offset, std::string& path);

    sAccessBlock& GetAccessBlock() { return m_Access; }
    // The data buffer of the voice-chip commands.
    BYTE* GetDataBuffer() { return m_DataBuffer; }
    // What the last operation without a message parameter failed on.
    const std::string& GetMessage() const { return m_strMessage; }

    // Non-zero while the ICP page polls the chip's status: the read-status command prints nothing.
    int32_t m_nQuiet = 0;

private:
    int SetBoxValue(BYTE op, BYTE ack, BYTE value, int failCode, const char* name, std::string& message);
    // A HID failure of a command without a message parameter: kept and printed as an "Error: " line.
    void ReportHidFailure();

    sAccessBlock m_Access;
    BYTE m_DataBuffer[2048] = {};
    std::string m_strMessage;
};
