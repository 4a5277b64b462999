/*
 * Carries vendor commands to a box that shows up as a USB disk and turns each outcome into a
 * result code, with a stored text when it fails. Short replies pass through the buffered block and
 * are copied out after the checks; bulk data passes through the direct block, straight from or
 * into the caller's memory. Both paths meet in Execute, which logs the command, asks the change
 * gate and hands the request to the device. The two blocks belong to the object and keep the
 * status, byte count and sense of their last request until the next one overwrites them.
 */
#include "Links/CScsiDiskLink.h"

#include "Common/Log/GetAppLogger.h"
#include "Common/Strings/StringFormat.h"
#include "Links/AdmitChange.h"
#include "Platform/Scsi/DeviceAccess.h"
#include "Settings/ProgramHelpers.h"
#include "Settings/sGlobalSetting.h"
#include "Sim/DeviceBus.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

const char* TrueFalse(bool value) {
    return value ? "True" : "False";
}

} // namespace

void CScsiDiskLink::ReportNoBoxFound(int opened) {
    if (opened == kNoBox) {
        ConsolePrint(std::string(kConsoleError) + platform::NoBoxFoundText() + kConsoleLineEnd);
    }
}

// The tag in byte 0 is set once here; the short commands later fill only bytes 1 to 5 of the
// buffered block.
CScsiDiskLink::CScsiDiskLink(const char* className) : m_pszClassName(className) {
    m_sptd.Cdb[0] = kReplyTag;
    m_sptwb.Cdb[0] = kReplyTag;
    m_sptd.TimeOutValue = static_cast<DWORD>(g_GlobalSetting.CommandTimeout);
    m_sptwb.TimeOutValue = static_cast<DWORD>(g_GlobalSetting.CommandTimeout);
}

CScsiDiskLink::~CScsiDiskLink() = default;

// Destroys the device object, so a pointer taken earlier from GetHandle must not be used after
// this.
void CScsiDiskLink::CloseDrive() {
    m_hDevice.reset();
    m_strProduct.clear();
    m_strVendor.clear();
    m_dwMaxTransferLength = 0;
}

// Pairs with aligned_alloc. Whatever replaces m_pfnAllocate must therefore return memory that
// std::free accepts.
void CScsiDiskLink::FreeBlock::operator()(void* block) const noexcept {
    std::free(block);
}

// With alignment 16 a size of 100 becomes 112. A size of 0 is raised to 1 and so to 16, which lets
// a null result mean failure and not an empty request.
void* CScsiDiskLink::AllocateAligned(size_t alignment, size_t size) {
    // aligned_alloc wants a multiple of the alignment.
    const size_t rounded = (std::max<size_t>(size, 1) + alignment - 1) / alignment * alignment;
    return std::aligned_alloc(alignment, rounded);
}

CScsiDiskLink::Block CScsiDiskLink::Allocate(size_t size) {
    return Block(static_cast<BYTE*>(m_pfnAllocate(16, size)));
}

// A later success does not clear the text, so it describes the last failure and is worth reading
// only after a failing code.
void CScsiDiskLink::Fail(std::string text) {
    m_strError = std::move(text);
    // Passed as an argument to "%s", so a percent sign in the text is not read as a format.
    GetAppLogger()->LogAt("%s", 1, __FILE__, __LINE__, m_strError.c_str());
}

platform::IScsiBus& CScsiDiskLink::Bus() {
    return m_pBus != nullptr ? *m_pBus : sim::ScsiBus();
}

bool CScsiDiskLink::QueryPropertyForDevice(platform::IScsiDevice* handle, std::string& product,
                                           std::string& vendor, DWORD& maxTransferLength) {
    // Cleared ahead of the null test, so a failed query leaves no identity of an earlier drive in
    // the caller's variables.
    product.clear();
    vendor.clear();
    maxTransferLength = 0;
    if (handle == nullptr) {
        return false;
    }
    const platform::ScsiDeviceInfo& info = handle->Info();
    const char* busType = info.onUsb ? "Usb" : "Unknown";
    auto* logger = GetAppLogger();
    // A limit of 0 is taken as "no adapter descriptor": the output stays 0, yet the identity is
    // still read and the result is true.
    if (info.maxTransfer != 0) {
        maxTransferLength = info.maxTransfer;
        logger->LogAt("%s", 5, __FILE__, __LINE__, "***** STORAGE ADAPTER DESCRIPTOR DATA *****");
        logger->LogAt("%s, Maximum Transfer Length: %u", 5, __FILE__, __LINE__, info.path.c_str(),
                      info.maxTransfer);
        // The floor of 4096 applies to this log line alone; a drive that reports 512 is logged as
        // 4096 here while the caller receives 512.
        logger->LogAt("%s, True Maximum Transfer Length: %u", 5, __FILE__, __LINE__, info.path.c_str(),
                      std::max<DWORD>(info.maxTransfer, 4096));
        logger->LogAt("%s, Bus Type: %s", 5, __FILE__, __LINE__, info.path.c_str(), busType);
    } else {
        logger->LogAt("%s - No adapter descriptor supported on the device", 5, __FILE__, __LINE__,
                      info.path.c_str());
    }
    product = info.product;
    vendor = info.vendor;
    logger->LogAt("%s", 5, __FILE__, __LINE__, "***** STORAGE DEVICE DESCRIPTOR DATA *****");
    logger->LogAt("%s, Device Type: %s", 5, __FILE__, __LINE__, info.path.c_str(),
                  info.cdrom ? "CD-ROM" : "Direct access");
    logger->LogAt("%s, Removable Media: %s", 5, __FILE__, __LINE__, info.path.c_str(),
                  TrueFalse(info.removable));
    logger->LogAt("%s, Vendor Id: %s", 5, __FILE__, __LINE__, info.path.c_str(), vendor.c_str());
    logger->LogAt("%s, Product Id: %s", 5, __FILE__, __LINE__, info.path.c_str(), product.c_str());
    logger->LogAt("%s, Bus Type: %s", 5, __FILE__, __LINE__, info.path.c_str(), busType);
    return true;
}

// For 0x00012000 bytes 2-5 become 00 01 20 00 with the most significant byte first, and 00 20 01
// 00 with the least significant first. Bytes outside 2-5 are not touched.
void CScsiDiskLink::SetCdbArgument(BYTE* cdb, DWORD argument, ByteOrder order) {
    for (int i = 0; i < 4; ++i) {
        const int shift = order == ByteOrder::MostSignificantFirst ? 24 - 8 * i : 8 * i;
        cdb[2 + i] = static_cast<BYTE>(argument >> shift);
    }
}

int CScsiDiskLink::Execute(platform::IScsiDevice& device, const BYTE* cdb, platform::ScsiDirection direction,
                           BYTE* data, DWORD length, DWORD timeoutSeconds, platform::ScsiResult& result) {
    GetAppLogger()->LogAt(
        "%s, CDB %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X, "
        "length %u",
        4, __FILE__, __LINE__, m_pszClassName, cdb[0], cdb[1], cdb[2], cdb[3], cdb[4], cdb[5], cdb[6], cdb[7],
        cdb[8], cdb[9], cdb[10], cdb[11], cdb[12], cdb[13], cdb[14], cdb[15], length);
    // The gate judges the finished block, so sub-command and argument must be in place before
    // Execute is called. It is asked for every request, and thus again for each piece of a long
    // transfer.
    if (const char* change = ChangingCommand(cdb); change != nullptr) {
        std::string why;
        if (!AdmitChange(m_pszClassName, change, why)) {
            // A refusal looks like a failed request to the callers: status, count and sense come
            // from a fresh result, and the gate's reason takes the place of the error text.
            result = platform::ScsiResult{};
            result.errorText = why;
            return kRequestFailed;
        }
    }
    // A request without data must not announce a data phase, whatever direction the caller named.
    if (length == 0) {
        direction = platform::ScsiDirection::None;
    }
    result = device.Execute(std::span<const uint8_t, 16>(cdb, 16), direction,
                            std::span<uint8_t>(data, length), timeoutSeconds);
    // Success here means that the request got through. The SCSI status and the byte count are left
    // for the calling step, since the steps apply different rules to them.
    if (!result.requestOk) {
        return kRequestFailed;
    }
    return kSuccess;
}

int CScsiDiskLink::SendScsiCommand(platform::IScsiDevice* handle, BYTE subCommand, BYTE direction,
                                   BYTE* reply, DWORD length, DWORD argument, ByteOrder order) {
    (void)direction; // the buffered block always reads
    m_sptwb.Cdb[1] = subCommand;
    // Refused before anything is sent. A length of 0 passes and becomes a command without a data
    // phase, which still needs a non-null reply pointer.
    if (length == 1 || handle == nullptr || reply == nullptr) {
        Fail(FormatString("%s::SendScsiCommand, sub-command 0x%02X refused: %s", m_pszClassName, subCommand,
                          handle == nullptr  ? "no box is open"
                          : reply == nullptr ? "no reply buffer"
                                             : "a reply of 1 byte cannot be moved"));
        return kBadArgument;
    }
    // The data area is a fixed array inside the block, so 512 bytes fit and 513 would make the
    // clearing below run past its end.
    if (length > kReplyDataSize) {
        Fail(FormatString(
            "%s::SendScsiCommand, sub-command 0x%02X refused: a reply of %u bytes is larger than "
            "the %u-byte data area",
            m_pszClassName, subCommand, length, kReplyDataSize));
        return kBadArgument;
    }
    m_sptwb.DataTransferLength = length;
    m_sptwb.DataIn = kDataIn;
    std::memset(m_sptwb.DataBuf, 0, length);
    SetCdbArgument(m_sptwb.Cdb, argument, order);
    return FinishShortCommand(*handle, subCommand, reply, length, "SendScsiCommand");
}

int CScsiDiskLink::SendScsiCommand16(platform::IScsiDevice* handle, BYTE subCommand, BYTE* reply) {
    m_sptwb.Cdb[1] = subCommand;
    if (handle == nullptr || reply == nullptr) {
        Fail(FormatString("%s::SendScsiCommand16, sub-command 0x%02X refused: %s", m_pszClassName, subCommand,
                          handle == nullptr ? "no box is open" : "no reply buffer"));
        return kBadArgument;
    }
    m_sptwb.DataTransferLength = 16;
    m_sptwb.DataIn = kDataIn;
    std::memset(m_sptwb.DataBuf, 0, 16);
    SetCdbArgument(m_sptwb.Cdb, 0);
    return FinishShortCommand(*handle, subCommand, reply, 16, "SendScsiCommand16");
}

// Expects the caller to have prepared sub-command, argument and a cleared data area in the
// buffered block. The caller's reply is written in the last step alone, so each failure leaves it
// as it was.
int CScsiDiskLink::FinishShortCommand(platform::IScsiDevice& device, BYTE subCommand, BYTE* reply,
                                      DWORD length, const char* method) {
    platform::ScsiResult result;
    const int code = Execute(device, m_sptwb.Cdb, platform::ScsiDirection::In, m_sptwb.DataBuf, length,
                             m_sptwb.TimeOutValue, result);
    // Stored before the code is looked at, so the status and sense of a failed request can still
    // be read through GetBufferedBlock. The byte count overwrites the length that was asked for.
    m_sptwb.ScsiStatus = result.scsiStatus;
    m_sptwb.DataTransferLength = result.bytesMoved;
    std::memcpy(m_sptwb.SenseBuf, result.sense.data(), sizeof(m_sptwb.SenseBuf));
    if (code != kSuccess) {
        Fail(FormatString("%s::%s, sub-command 0x%02X failed: %s", m_pszClassName, method, subCommand,
                          result.errorText.c_str()));
        return kRequestFailed;
    }
    // A count above the request fails here when the box also reports a status; with status 0 the
    // first `length` bytes are taken as the reply.
    if (result.bytesMoved > length && result.scsiStatus != 0) {
        Fail(
            FormatString("%s::%s, sub-command 0x%02X: %u reply bytes where %u were asked, SCSI status 0x%02X",
                         m_pszClassName, method, subCommand, result.bytesMoved, length, result.scsiStatus));
        return kReplyTooLong;
    }
    // The data area was cleared before the request: bytes the box did not send are no reply.
    if (result.bytesMoved < length) {
        Fail(FormatString("%s::%s, sub-command 0x%02X: the reply came back short, %u of %u bytes", m_pszClassName,
                          method, subCommand, result.bytesMoved, length));
        return kRequestFailed;
    }
    std::memcpy(reply, m_sptwb.DataBuf, length);
    return kSuccess;
}

// The caller supplies the whole command block, including the tag in byte 0 and any argument.
// Unlike SendScsiDataDirect this accepts a single byte and does not split: a length above
// kPieceSize still goes as one request.
int CScsiDiskLink::SendDirectOnce(const char* method, const BYTE (&cdb)[16], BYTE direction, BYTE* data,
                                  DWORD length) {
    if (m_hDevice == nullptr || data == nullptr || length == 0) {
        Fail(FormatString("%s::%s, sub-command 0x%02X refused: %s", m_pszClassName, method, cdb[1],
                          m_hDevice == nullptr ? "no box is open"
                          : data == nullptr    ? "no data buffer"
                                               : "a transfer of no bytes"));
        return kBadArgument;
    }
    // The block is copied into the object, so GetDirectBlock shows what was last sent; the data
    // buffer stays the caller's and must outlive the call.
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
    // Stricter than the short commands: any non-zero status fails, even with a full count, and so
    // does a single missing byte, such as 0x1FF of 0x200.
    if (code != kSuccess || result.scsiStatus != 0 || result.bytesMoved < length) {
        // A block the box refuses (a chip that does not answer at its address) moves nothing; one
        // cut short left the rest of the buffer as it was, which is no reply.
        Fail(FormatString("%s::%s, sub-command 0x%02X with %u bytes %s failed: %s", m_pszClassName, method, cdb[1],
                          length, direction == kDataIn ? "in" : "out",
                          code != kSuccess ? result.errorText.c_str()
                                           : FormatString("SCSI status 0x%02X, %u of %u bytes moved",
                                                          result.scsiStatus, result.bytesMoved, length)
                                                 .c_str()));
        return kRequestFailed;
    }
    return kSuccess;
}

// A failure part way leaves the earlier pieces done: they are already in the box or in the
// caller's buffer, and the code does not tell how many. The address in the stored error text shows
// where it stopped.
int CScsiDiskLink::SendScsiDataDirect(platform::IScsiDevice* handle, BYTE subCommand, BYTE direction,
                                      BYTE* data, DWORD length, DWORD address, ByteOrder order) {
    m_sptd.Cdb[1] = subCommand;
    if (length == 1 || handle == nullptr || data == nullptr || direction > kDataIn) {
        Fail(FormatString("%s::SendScsiDataDirect, sub-command 0x%02X refused: %s", m_pszClassName,
                          subCommand,
                          handle == nullptr ? "no box is open"
                          : data == nullptr ? "no data buffer"
                          : length == 1     ? "a transfer of 1 byte cannot be moved"
                                            : "the direction is neither 0 nor 1"));
        return kBadArgument;
    }
    m_sptd.DataIn = direction;
    const auto way = direction == kDataIn ? platform::ScsiDirection::In : platform::ScsiDirection::Out;
    DWORD remaining = length;
    BYTE* position = data;
    // The test sits at the end so that a length of 0 still sends one command, without data; the
    // check for an empty piece then leaves the loop.
    do {
        const DWORD piece = NextPiece(remaining, kPieceSize);
        m_sptd.DataTransferLength = piece;
        m_sptd.DataBuffer = position;
        // Set again for each piece, because the box takes the position from the command and not
        // from the previous transfer.
        SetCdbArgument(m_sptd.Cdb, address, order);
        platform::ScsiResult result;
        const int code = Execute(*handle, m_sptd.Cdb, way, position, piece, m_sptd.TimeOutValue, result);
        m_sptd.ScsiStatus = result.scsiStatus;
        m_sptd.DataTransferLength = result.bytesMoved;
        std::memcpy(m_sptd.SenseBuf, result.sense.data(), sizeof(m_sptd.SenseBuf));
        if (code != kSuccess) {
            Fail(FormatString("%s::SendScsiDataDirect, sub-command 0x%02X at 0x%08X (%u bytes) failed: %s",
                              m_pszClassName, subCommand, address, piece, result.errorText.c_str()));
            return kRequestFailed;
        }
        if (piece == 0) {
            break;
        }
        // Without this a request that succeeds but moves nothing would be repeated for ever, as
        // the remaining count would not shrink.
        if (result.bytesMoved == 0) {
            Fail(FormatString("%s::SendScsiDataDirect, sub-command 0x%02X at 0x%08X moved none of %u bytes",
                              m_pszClassName, subCommand, address, piece));
            return kRequestFailed;
        }
        // A larger count would carry the position past the buffer and could wrap the unsigned
        // remaining count to a huge value.
        if (result.bytesMoved > piece) {
            Fail(FormatString(
                "%s::SendScsiDataDirect, sub-command 0x%02X at 0x%08X reported %u bytes moved of a "
                "%u-byte piece",
                m_pszClassName, subCommand, address, result.bytesMoved, piece));
            return kReplyTooLong;
        }
        // Advances by what was moved, not by what was asked, so a short piece is resumed. With
        // 0x6000 bytes from 0x8000, a first piece of 0x4000 that moves 0x1000 is followed by one
        // at 0x9000 with 0x5000 left.
        position += result.bytesMoved;
        address += result.bytesMoved;
        remaining -= result.bytesMoved;
    } while (remaining != 0);
    return kSuccess;
}

// With pieces of 0x4000, a length of 0x8001 goes as 0x4000, 0x3E00 and 0x201. The piece size must
// be above 0x200, or the shortened piece would be empty or wrap around.
DWORD CScsiDiskLink::NextPiece(DWORD remaining, DWORD pieceSize) {
    if (remaining > pieceSize + 1) {
        return pieceSize;
    }
    // A full piece here would leave exactly one byte, so 0x200 bytes are held back for the last
    // piece; two bytes or more left over need no such care.
    if (remaining == pieceSize + 1) {
        return pieceSize - 0x200;
    }
    return remaining;
}
