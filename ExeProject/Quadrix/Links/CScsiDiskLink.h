// What every box command class reached as a USB disk shares: one open drive, the two prepared
// pass-through blocks, the reply area and the drive's identity, and the transport steps on them
// (identity query, short commands with a reply of at most 512 bytes, data transfers in pieces).
// The gang boxes and both in-circuit programming box classes build on it; they differ in how the
// 32-bit argument goes into command block bytes 2-5, which each step takes as a parameter.
//
// Only the request itself goes through platform::IScsiDevice::Execute; the pieces, the result
// codes and the checks stay here, so the real drive and the simulated box see the same blocks.
//
// An object is used by one thread at a time (the page's worker under the page's named mutex);
// it takes no lock of its own.
#pragma once

#include "Platform/Scsi/ScsiDevice.h"
#include "Platform/WinTypes.h"

#include <cstddef>
#include <memory>
#include <string>

class CScsiDiskLink {
public:
    // Transport results.
    static constexpr int kNoBox = 0;
    static constexpr int kSuccess = 1;
    static constexpr int kUnexpectedReply = 2;
    static constexpr int kNoMemory = 4;
    static constexpr int kBadArgument = 5;
    static constexpr int kRequestFailed = 7;
    static constexpr int kReplyTooLong = 8;

    // Directions of SendScsiDataDirect (the DataIn values of the blocks).
    static constexpr BYTE kDataOut = 0;
    static constexpr BYTE kDataIn = 1;

    static constexpr DWORD kPieceSize = 0x4000;
    static constexpr DWORD kReplyDataSize = 512;
    // Byte 0 of every command block, and the first byte of the boxes' tagged replies.
    static constexpr BYTE kReplyTag = 0x06;

    // After a page's open failure: when the search listed no box of the kind at all (`opened` is
    // kNoBox), an "Error: " line says so, naming the cable and the device-access rules; a box that
    // was found and failed gets no such line. On the console and in the log.
    static void ReportNoBoxFound(int opened);

    // How a 32-bit argument or address fills command block bytes 2-5.
    enum class ByteOrder { MostSignificantFirst, LeastSignificantFirst };

    // The direct block (SCSI_PASS_THROUGH_DIRECT with sense), used for data transfers.
    struct SCSI_PASS_THROUGH_DIRECT_WITH_SENSE {
        WORD Length = 44;
        BYTE ScsiStatus = 0;
        BYTE PathId = 0;
        BYTE TargetId = 1;
        BYTE Lun = 0;
        BYTE CdbLength = 16;
        BYTE SenseInfoLength = 32;
        BYTE DataIn = 0;
        DWORD DataTransferLength = 0;
        DWORD TimeOutValue = 0;
        BYTE* DataBuffer = nullptr;
        DWORD SenseInfoOffset = 48;
        BYTE Cdb[16] = {};
        BYTE Filler[4] = {};
        BYTE SenseBuf[32] = {};
    };

    // The buffered block (SCSI_PASS_THROUGH with sense and data), used for short replies.
    struct SCSI_PASS_THROUGH_WITH_BUFFERS {
        WORD Length = 44;
        BYTE ScsiStatus = 0;
        BYTE PathId = 0;
        BYTE TargetId = 1;
        BYTE Lun = 0;
        BYTE CdbLength = 16;
        BYTE SenseInfoLength = 32;
        BYTE DataIn = 1;
        DWORD DataTransferLength = 0;
        DWORD TimeOutValue = 0;
        DWORD DataBufferOffset = 80;
        DWORD SenseInfoOffset = 48;
        BYTE Cdb[16] = {};
        BYTE Filler[4] = {};
        BYTE SenseBuf[32] = {};
        BYTE DataBuf[kReplyDataSize] = {};
    };

    // Memory of one operation (the scan's descriptor buffer, the data buffers of the steps),
    // aligned to 16 and freed with the object.
    struct FreeBlock {
        void operator()(void* block) const noexcept;
    };
    using Block = std::unique_ptr<BYTE, FreeBlock>;

    // `className` names the class in the log. The time-out of both blocks is the setting
    // "CommandTimeout" when the object is built.
    explicit CScsiDiskLink(const char* className);
    virtual ~CScsiDiskLink();
    CScsiDiskLink(const CScsiDiskLink&) = delete;
    CScsiDiskLink& operator=(const CScsiDiskLink&) = delete;

    // The open box, null while none is open (the system's INVALID_HANDLE_VALUE).
    platform::IScsiDevice* GetHandle() const { return m_hDevice.get(); }

    // One vendor command with a reply of `length` bytes (at most 512) and the argument in CDB
    // bytes 2-5 in the given order. The block always reads; `direction` is not used.
    int SendScsiCommand(platform::IScsiDevice* handle, BYTE subCommand, BYTE direction, BYTE* reply,
                        DWORD length, DWORD argument, ByteOrder order = ByteOrder::MostSignificantFirst);
    // The same with a 16-byte reply and the argument 0.
    int SendScsiCommand16(platform::IScsiDevice* handle, BYTE subCommand, BYTE* reply);
    // Moves `length` bytes between `data` and the box in pieces of at most 0x4000, from
    // `address` on (advanced per piece); direction 0 writes to the box, 1 reads from it.
    int SendScsiDataDirect(platform::IScsiDevice* handle, BYTE subCommand, BYTE direction, BYTE* data,
                           DWORD length, DWORD address, ByteOrder order = ByteOrder::MostSignificantFirst);
    // One command with its whole data phase in one transfer through the direct block, never
    // resumed: a reply whose command must not be sent twice, or a block that carries its own
    // data. 1; 5 (no box, no buffer, no bytes); 7 when the request failed, the box answered with
    // a SCSI status, or fewer bytes moved than the command asked (the text names the command and
    // both lengths). `method` names the step in the text.
    int SendDirectOnce(const char* method, const BYTE (&cdb)[16], BYTE direction, BYTE* data, DWORD length);
    // Reads the drive's identity (product, vendor, largest transfer) and logs it.
    bool QueryPropertyForDevice(platform::IScsiDevice* handle, std::string& product, std::string& vendor,
                                DWORD& maxTransferLength);

    // The identity of the open box (empty while none is open).
    const std::string& GetProductString() const { return m_strProduct; }
    const std::string& GetVendorString() const { return m_strVendor; }
    DWORD GetMaxTransferLength() const { return m_dwMaxTransferLength; }
    const char* GetClassName() const { return m_pszClassName; }
    // What the last failed transport step failed on (request text, lengths); this object's own.
    const std::string& GetLastErrorText() const { return m_strError; }
    // The reply area of the short commands.
    const BYTE* GetReply() const { return m_byReply; }
    const SCSI_PASS_THROUGH_DIRECT_WITH_SENSE& GetDirectBlock() const { return m_sptd; }
    const SCSI_PASS_THROUGH_WITH_BUFFERS& GetBufferedBlock() const { return m_sptwb; }

    // The bus the scan enumerates; null (the default) is the process's disk bus (sim::ScsiBus: the
    // simulated boxes while FLASHPRESS_SIM names a folder, else the real drives).
    void SetScsiBus(platform::IScsiBus* bus) { m_pBus = bus; }

protected:
    // The class's one list of the commands that change a chip (or the box's flash a chip is
    // programmed from): the name the change gate is asked with for a 16-byte block, or null for
    // a command that changes nothing or puts the box back. Execute asks the gate for each.
    virtual const char* ChangingCommand(const BYTE* cdb) const {
        (void)cdb;
        return nullptr;
    }

    // Lets the drive go: handle back to "none", identity cleared.
    void CloseDrive();
    platform::IScsiBus& Bus();

    // Memory aligned to 16 through the allocation seam; null when it cannot be had.
    Block Allocate(size_t size);
    // Host memory; a test replaces it to see an allocation fail.
    void* (*m_pfnAllocate)(size_t alignment, size_t size) = &AllocateAligned;
    static void* AllocateAligned(size_t alignment, size_t size);

    // Fills CDB bytes 2-5 with the argument in the given order.
    static void SetCdbArgument(BYTE* cdb, DWORD argument, ByteOrder order = ByteOrder::MostSignificantFirst);
    // The next piece of a step that moves `remaining` bytes in pieces of `pieceSize`, so that no
    // piece is a single byte (the transport refuses those): one size more than a piece goes as
    // two pieces, the last 0x201 bytes long.
    static DWORD NextPiece(DWORD remaining, DWORD pieceSize);
    // Keeps the readable text of a failure and logs it at level 1.
    void Fail(std::string text);
    // One request through the open box; the block's status, count and sense are filled from it.
    // A chip-changing command the change gate refuses is not sent: the request fails with the
    // gate's reason.
    int Execute(platform::IScsiDevice& device, const BYTE* cdb, platform::ScsiDirection direction, BYTE* data,
                DWORD length, DWORD timeoutSeconds, platform::ScsiResult& result);

    // The fields of the layout, in their order: the open box (null: none), the direct block, the
    // buffered block, the reply area, the identity.
    std::unique_ptr<platform::IScsiDevice> m_hDevice;
    SCSI_PASS_THROUGH_DIRECT_WITH_SENSE m_sptd;
    SCSI_PASS_THROUGH_WITH_BUFFERS m_sptwb;
    BYTE m_byReply[16] = {};
    std::string m_strProduct;
    std::string m_strVendor;
    DWORD m_dwMaxTransferLength = 0;

    const char* m_pszClassName;
    std::string m_strError;

private:
    // Sends the prepared buffered block and applies the reply rules.
    int FinishShortCommand(platform::IScsiDevice& device, BYTE subCommand, BYTE* reply, DWORD length,
                           const char* method);

    platform::IScsiBus* m_pBus = nullptr;
};
