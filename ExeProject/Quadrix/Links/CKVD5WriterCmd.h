// The bulk-transfer box (vendor 0x0416, product 0x8223): a voice chip with its own flash behind two
// links used together. Command frames go as 65-byte HID feature reports with replies in input
// reports (CHidIO, opened and closed by the owning page around each flow); flash contents go over
// bulk transfers on interface 4 (the USB seam, opened and closed by each flow). On top run the
// page's flows: download with erase and double checksum verification, upload, raw chip commands,
// reset, the check of a resource image's information header and the update of one resource.
//
// Every operation returns 1 on success and 0 on failure with a readable text in the caller's
// string; the flows also report each message to the page's sink. Every wait goes through Sleep.
#pragma once

#include "Links/CHidIO.h"
#include "Links/CKVD5MessageCB.h"
#include "Links/sQVBInfoHeader.h"
#include "Platform/Usb/UsbDevice.h"
#include "Platform/WinTypes.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

// The two status bytes of the chip.
struct sKVD5ChipStatus {
    static constexpr BYTE kPoweredDown = 0x80;
    static constexpr BYTE kPoweredUp = 0x40;
    static constexpr BYTE kPlaying = 0x04;
    static constexpr BYTE kBusy = 0x01;

    BYTE Status1 = 0;
    BYTE Status2 = 0;

    // The chip's own word on its power: a chip that reports itself powered down answers nothing
    // else until the power-up command.
    bool IsPoweredDown() const { return (Status1 & kPoweredDown) != 0; }
    // Powered up and not (also) reporting itself down: its flash can be asked for.
    bool IsPoweredUp() const { return (Status1 & (kPoweredDown | kPoweredUp)) == kPoweredUp; }
};

// A raw chip command as the console's command table describes it.
struct sKVD5ChipCommand {
    const char* Name = "";
    const char* Help = "";
    BYTE FirstByte = 0;
    BYTE SecondByte = 0xFF; // 0xFF: none
    int ByteCount = 0;
    int ReplyLength = 0;
    BYTE PowerFlag = 0;  // power the chip up first (and skip the command when it was down)
    BYTE SettleFlag = 0; // stop playback and let the chip settle afterwards
};

class CKVD5WriterCmd {
public:
    static constexpr WORD kVendorId = 0x0416;
    static constexpr WORD kProductId = 0x8223;
    static constexpr int kReportLength = 65;
    static constexpr int kMaxReplyPayload = 57;
    static constexpr int kMaxNoReplyPayload = 59;
    static constexpr int kBulkInterface = 4;
    static constexpr int kBulkOutEndpoint = 0x04;
    static constexpr int kBulkInEndpoint = 0x83;
    static constexpr int kBulkTimeoutMs = 5000;
    static constexpr DWORD kMaxBlockData = 0xFFF7;
    static constexpr DWORD kPiece = 4096;

    static constexpr BYTE kPoweredDown = sKVD5ChipStatus::kPoweredDown;
    static constexpr BYTE kPoweredUp = sKVD5ChipStatus::kPoweredUp;
    static constexpr BYTE kPlaying = sKVD5ChipStatus::kPlaying;
    static constexpr BYTE kBusy = sKVD5ChipStatus::kBusy;
    // How long a chip takes to come up after the power-up command.
    static constexpr DWORD kPowerUpSettleMs = 2000;

    CKVD5WriterCmd();
    ~CKVD5WriterCmd();
    CKVD5WriterCmd(const CKVD5WriterCmd&) = delete;
    CKVD5WriterCmd& operator=(const CKVD5WriterCmd&) = delete;

    // The HID link; the page opens it with kProductId before each flow and closes it afterwards.
    CHidIO& HidIO() { return m_HidIO; }
    void SetMessageCB(CKVD5MessageCB* sink) { m_pMsgCB = sink; }
    // Asked between the steps of the flows (and between their bulk pieces): true ends the flow
    // there, the chip left as it stands, with the stop text as its message. None: never.
    void SetStopCheck(std::function<bool()> stopRequested) { m_stopRequested = std::move(stopRequested); }

    // Opens the bulk link of the box whose HID link is open (same bus and device number).
    int OpenDevice(std::string& message);
    // Releases interface 4 and closes the bulk link; nothing when it is closed.
    void CloseDevice();
    bool IsDeviceOpen() const { return m_pUsbDevice != nullptr; }

    // n payload bytes with a reply of at most *replyLength bytes; *replyLength becomes the count
    // copied.
    int SendCommand(const BYTE* payload, int* length, BYTE* reply, int* replyLength, std::string& message);
    int SendCommandNoReply(const BYTE* payload, int length, std::string& message);
    int GetChipStatus(sKVD5ChipStatus* status, std::string& message);
    int WaitReady(std::string& message);
    int GetFlashID(DWORD* size, std::string& message);
    int EraseFlash(std::string& message);
    int BulkWrite(DWORD address, DWORD count, const BYTE* data, std::string& message);
    int BulkRead(DWORD address, DWORD count, BYTE* data, std::string& message);
    static DWORD CalcChecksum(const BYTE* data, DWORD count);
    int ReadRegisterValue(float* value, std::string& message);
    int ResetChip(std::string& message);

    int Download(std::span<const BYTE> data, std::string& message);
    int Upload(const char* path, DWORD count, std::string& message);
    int RunChipCommand(const sKVD5ChipCommand& command, const BYTE* payload, int length, BYTE* reply,
                       int replyLength, std::string& message);
    // The partial update of one resource: the information header checked, then the flash read
    // whole, the resource's first data.size() bytes replaced and the image written back with
    // the download's erase and checksum verification, so every other byte stays as it was.
    // Entry i of the header's table gives the resource's flash address and space (24-bit
    // little-endian each).
    int ReadInfoHeader(std::span<const BYTE> data, DWORD resourceIndex, std::string& message);
    // The check alone: the header and its entry table can be read.
    int CheckInfoHeader(std::string& message);

    // The class's one list of chip-changing commands: a frame's chip command (the payload's first
    // byte of a command frame) when it erases the flash (0x26), and the bulk write (0xEE, 0xA0)
    // that programs it. Power-up, the TSENSE register, the checksum and the reset are not on it.
    static const char* ChangingFrame(BYTE kind, std::span<const BYTE> body);
    static constexpr const char* kBulkWriteName = "0xEE 0xA0 (bulk flash write)";

private:
    // A command frame: its kind and op, the body's length and bytes, the check byte after them. A
    // chip-changing frame the change gate refuses is not sent (0, the reason in `message`).
    int SendFrame(BYTE kind, BYTE op, std::span<const BYTE> body, std::string& message);
    // The reply report to the frame of `op`; one that came back shorter than a report fails with
    // the op and both lengths.
    int ReadReply(BYTE op, std::string& message);
    int WriteChipRegister(BYTE reg, BYTE value, std::string& message);
    int ReadChipRegister(BYTE reg, BYTE* value, std::string& message);
    int WriteBoxRegister(BYTE opcode, WORD address, BYTE value, std::string& message);
    int ReadBoxRegister(WORD address, BYTE* value, std::string& message);
    // The block a bulk transfer moves: the link open and 1 to kMaxBlockData bytes; `way` names it.
    int CheckBulkBlock(const char* way, const BYTE* data, DWORD count, std::string& message);
    // Reads the chip's status up to `reads` times, `pauseMs` apart, until its first byte masked
    // is `wanted`: 1 when it was, 0 when a read failed, -1 when the reads ran out.
    int PollStatus(int reads, DWORD pauseMs, BYTE mask, BYTE wanted, sKVD5ChipStatus& status,
                   std::string& message);
    // Powers up a chip that reports itself powered down and waits for it to come up.
    int PowerUpStep(std::string& message);
    // True (the message set to the stop text) when the flow was asked to stop.
    bool Stopped(std::string& message);
    // A protocol pause that a stop request cuts short; false when it did.
    bool PauseUnlessStopped(DWORD ms, std::string& message);
    // The bulk link opened, the chip powered up and ready, its flash size read (never 0).
    int PrepareChip(DWORD& flashSize, std::string& message);
    int ReadFlashRange(DWORD address, DWORD count, BYTE* data, bool progress, std::string& message);
    int DownloadSteps(std::span<const BYTE> data, std::string& message);
    int UploadSteps(const char* path, DWORD count, std::string& message);
    // The header's checks; the flash size and the table's bytes from `tableStart` on go out.
    int InfoHeaderSteps(DWORD& flashSize, sQVBInfoHeader& header, std::vector<BYTE>& table, DWORD& tableStart,
                        std::string& message);
    int PartialUpdateSteps(std::span<const BYTE> data, DWORD resourceIndex, std::string& message);
    // Runs a flow's steps, closes the bulk link and reports a failure once.
    int RunFlow(const std::function<int()>& steps, std::string& message);
    void Inform(const std::string& text);
    int Fail(const std::string& text, std::string& message);
    void Progress(DWORD done, DWORD total);

    CHidIO m_HidIO;
    std::unique_ptr<platform::IUsbDevice> m_pUsbDevice;
    CKVD5MessageCB* m_pMsgCB = nullptr;
    std::function<bool()> m_stopRequested;
    std::array<BYTE, kReportLength> m_Frame{};
    std::array<BYTE, kReportLength> m_Reply{};
    std::vector<BYTE> m_WriteFrame; // 0xEE, length, block
    std::vector<BYTE> m_ReadBuffer; // count + 5 bytes of a read reply
    std::array<BYTE, 9> m_ReadRequest{};
    std::array<BYTE, 64> m_Trailer{};
    int m_LastPercent = -1;
};
