/*
 * Turns emulator commands into 16-byte SCSI command blocks and moves their data. EnumDevice yields
 * a mask of matching drives, and OpenDevice turns one bit of it back into a position in a fresh
 * enumeration. ExecuteCommand sends a single pass and ExecuteTransfer a series, both through
 * SendPass. The command block is shared state, so opening, closing and sending take the recursive
 * lock.
 */
#include "Transport/CUsbMsc.h"

#include "Common/Log/GetAppLogger.h"
#include "Platform/Sleep.h"
#include "Sim/DeviceBus.h"
#include "Transport/CUsbMscExcp.h"

#include <cerrno>
#include <cstring>
#include <strings.h>

namespace {

// The WORD values are steps that CUsbMscExcp::Step joins with an errno; the DWORD values are
// complete codes, with 0x57 already in the low word.
constexpr WORD kStepDiscovery = 0x2B01;
constexpr DWORD kEmptyMask = 0x2B020057;
constexpr WORD kStepOpen = 0x2B03;
constexpr DWORD kBadLength = 0x2B050057;
constexpr WORD kStepRequest = 0x2B06;
constexpr BYTE kVendorOperation = 0x06;

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    const size_t length = std::strlen(prefix);
    return text.size() >= length && strncasecmp(text.c_str(), prefix, length) == 0;
}

UINT DriveType(const platform::ScsiDeviceInfo& info) {
    if (info.cdrom) {
        return CUsbMsc::kDriveCdRom;
    }
    return info.removable ? CUsbMsc::kDriveRemovable : CUsbMsc::kDriveFixed;
}

bool TypeMatches(UINT type, UINT wanted) {
    if (wanted == CUsbMsc::kRemovableOrCdRom) {
        return type == CUsbMsc::kDriveRemovable || type == CUsbMsc::kDriveCdRom;
    }
    return type == wanted;
}

// A zero length overrides the direction, so a command without data never announces a data phase.
platform::ScsiDirection Way(BYTE direction, DWORD length) {
    if (length == 0 || direction == CUsbMsc::kNoData) {
        return platform::ScsiDirection::None;
    }
    return direction == CUsbMsc::kDataIn ? platform::ScsiDirection::In : platform::ScsiDirection::Out;
}

} // namespace

CUsbMsc::CUsbMsc() {
    m_cdb[0] = kVendorOperation;
}

CUsbMsc::~CUsbMsc() = default;

// Transfers go through this hook before each pass. Without an override the block carries no
// address, and every pass of a split transfer would send the same block.
void CUsbMsc::SetParameterWord(DWORD) {}

platform::IScsiBus& CUsbMsc::Bus() {
    return m_bus != nullptr ? *m_bus : sim::ScsiBus();
}

// With a maximum of 0xF000, 0xF002 bytes go as 0xF000 and 2. 0xF001 bytes go as 0xEE00 and 0x201,
// since a full first pass would strand one byte.
DWORD CUsbMsc::PassLength(DWORD remaining, DWORD maximum) {
    if (remaining > maximum + 1) {
        return maximum;
    }
    // A pass of m would leave a single byte, which no box moves.
    if (remaining == maximum + 1) {
        return maximum - 512;
    }
    return remaining;
}

DWORD CUsbMsc::EnumDevice(const char* product, const char* vendor, UINT driveType) {
    auto* log = GetAppLogger();
    log->LogAt("CUsbMsc::EnumDevice (\"%s\", \"%s\", %d)", 5, __FILE__, __LINE__, vendor, product, driveType);
    const std::vector<platform::ScsiDeviceInfo> drives = Bus().Enumerate();
    DWORD mask = 0;
    int openError = 0;
    // Candidates past the last drive bit are ignored, so at most 23 drives can be found, bits 3 to
    // 25.
    for (size_t n = 0; n < drives.size() && kFirstDriveBit + n <= kLastDriveBit; ++n) {
        const platform::ScsiDeviceInfo& info = drives[n];
        const DWORD bit = DWORD{1} << (kFirstDriveBit + n);
        if (!TypeMatches(DriveType(info), driveType)) {
            continue;
        }
        if (info.openError != 0) {
            openError = info.openError;
            log->LogAt("CUsbMsc::EnumDevice, %s", 1, __FILE__, __LINE__, info.errorText.c_str());
            continue;
        }
        log->LogAt("\t%08x, \"%s\", \"%s\"", 5, __FILE__, __LINE__, bit, info.vendor.c_str(),
                   info.product.c_str());
        if (StartsWithNoCase(info.vendor, vendor) && StartsWithNoCase(info.product, product)) {
            mask |= bit;
        }
    }
    // A drive that cannot be opened matters only when nothing else matched; the last such error is
    // the one thrown. With no open error an empty mask is returned, which OpenDevice then rejects.
    if (mask == 0 && openError != 0) {
        throw CUsbMscExcp::Step(kStepDiscovery, openError, "CUsbMsc::EnumDevice");
    }
    log->LogAt("\t%08x", 5, __FILE__, __LINE__, mask);
    return mask;
}

DWORD CUsbMsc::OpenDevice(DWORD mask, int index) {
    auto lock = LockUnit();
    GetAppLogger()->LogAt("CUsbMsc::OpenDevice (%08x, %d)", 5, __FILE__, __LINE__, mask, index);
    if (mask == 0) {
        throw CUsbMscExcp(kEmptyMask, "CUsbMsc::OpenDevice");
    }
    // The old device goes first, so a failure further down leaves no box open. CloseDevice takes
    // the lock again, which works because it is recursive.
    CloseDevice();
    const std::vector<platform::ScsiDeviceInfo> drives = Bus().Enumerate();
    int seen = 0;
    for (int bit = kFirstDriveBit; bit <= kLastDriveBit; ++bit) {
        if ((mask & (DWORD{1} << bit)) == 0) {
            continue;
        }
        // The index counts set bits, not drives: mask 0x28 with index 1 skips bit 3 and takes bit
        // 5, which is candidate 2. This relies on the bus listing drives in the same order as when
        // the mask was made.
        if (seen++ != index) {
            continue;
        }
        const size_t n = static_cast<size_t>(bit - kFirstDriveBit);
        if (n >= drives.size()) {
            break;
        }
        const platform::ScsiDeviceInfo& info = drives[n];
        if (info.openError != 0) {
            throw CUsbMscExcp::Step(kStepOpen, info.openError, "CUsbMsc::OpenDevice", info.errorText);
        }
        std::string error;
        // Cleared so that a stale errno is not blamed for this open; if it is still 0 after a
        // failure, ENODEV is reported.
        errno = 0;
        std::unique_ptr<platform::IScsiDevice> device = Bus().Open(info, &error);
        if (!device) {
            throw CUsbMscExcp::Step(kStepOpen, errno != 0 ? errno : ENODEV, "CUsbMsc::OpenDevice", error);
        }
        // Not reported: the protocol's own largest pass.
        const DWORD maximum =
            info.maxTransfer == 0 ? kMaxPassLength : std::min(info.maxTransfer, kMaxPassLength);
        if (maximum < kSmallestPassLength) {
            throw CUsbMscExcp::Step(kStepOpen, EINVAL, "CUsbMsc::OpenDevice",
                                    info.path + " takes at most " + std::to_string(maximum) +
                                        " bytes at once, too few for the emulator's passes");
        }
        m_device = std::move(device);
        m_maxPassLength = maximum;
        m_driveBit = DWORD{1} << bit;
        GetAppLogger()->LogAt("\t%x", 5, __FILE__, __LINE__, m_maxPassLength);
        m_vendor = info.vendor;
        m_product = info.product;
        GetAppLogger()->LogAt("\t\"%s\", \"%s\"", 5, __FILE__, __LINE__, m_vendor.c_str(), m_product.c_str());
        return m_driveBit;
    }
    throw CUsbMscExcp::Step(kStepOpen, ENODEV, "CUsbMsc::OpenDevice",
                            "no drive at index " + std::to_string(index) + " of the mask");
}

BOOL CUsbMsc::CloseDevice() {
    auto lock = LockUnit();
    if (!m_device) {
        return FALSE;
    }
    GetAppLogger()->LogAt("CUsbMsc::CloseDevice", 5, __FILE__, __LINE__);
    m_device.reset();
    return TRUE;
}

// Byte 0 keeps the operation code set in the constructor, so clearing must start at byte 2.
void CUsbMsc::StartBlock(BYTE code) {
    m_cdb[1] = code;
    std::memset(m_cdb + 2, 0, sizeof(m_cdb) - 2);
}

void CUsbMsc::SendPass(BYTE direction, BYTE* data, DWORD length) {
    const int delay = m_logger.Delay();
    if (delay > 0) {
        platform::ProtocolPause(static_cast<DWORD>(delay));
    }
    if (!m_device) {
        throw CUsbMscExcp::Step(kStepRequest, ENODEV, "CUsbMsc::ExecuteCommand", "no box is open");
    }
    const platform::ScsiResult result =
        m_device->Execute(std::span<const uint8_t, 16>(m_cdb, 16), Way(direction, length),
                          std::span<uint8_t>(data, data != nullptr ? length : 0), m_timeoutSeconds);
    if (!result.requestOk) {
        throw CUsbMscExcp::Step(kStepRequest, result.systemError != 0 ? result.systemError : EIO,
                                "CUsbMsc::ExecuteCommand", result.errorText);
    }
    // Bytes the box did not move would pass as data or reply; a refused block moves nothing.
    if (result.scsiStatus != 0 || result.bytesMoved < length) {
        char text[160];
        std::snprintf(text, sizeof(text), "command 0x%02X moved %u of %u bytes, SCSI status 0x%02X", m_cdb[1],
                      result.bytesMoved, length, result.scsiStatus);
        throw CUsbMscExcp::Step(kStepRequest, EIO, "CUsbMsc::ExecuteCommand", text);
    }
}

void CUsbMsc::ExecuteCommand(BYTE code, BYTE direction, BYTE* buffer, DWORD length, const BYTE* parameters,
                             DWORD count) {
    auto lock = LockUnit();
    // The check comes before StartBlock, so a refused command leaves the previous block intact.
    // Longer data is refused here, not split; that is ExecuteTransfer's work.
    if (length == 1 || count > kMaxParameterBytes || length > m_maxPassLength ||
        (count > 0 && parameters == nullptr) || (length > 0 && buffer == nullptr)) {
        throw CUsbMscExcp(kBadLength, "CUsbMsc::ExecuteCommand");
    }
    const std::span<const BYTE> parameterBytes(parameters, count);
    m_logger.LogCommand(code, parameterBytes);
    StartBlock(code);
    if (count > 0) {
        std::memcpy(m_cdb + 2, parameters, count);
    }
    SendPass(direction, buffer, length);
    m_logger.LogResult(code, std::span<const BYTE>(buffer, length), parameterBytes);
}

void CUsbMsc::ExecuteTransfer(BYTE code, BYTE direction, BYTE* buffer, DWORD length, DWORD word,
                              bool swapped) {
    auto lock = LockUnit();
    // Low byte first, for the log only: 0x00012000 is logged as 00 20 01 00. The block gets its
    // word from SetParameterWord.
    const BYTE wordBytes[4] = {static_cast<BYTE>(word), static_cast<BYTE>(word >> 8),
                               static_cast<BYTE>(word >> 16), static_cast<BYTE>(word >> 24)};
    m_logger.LogCommand(code, wordBytes);
    StartBlock(code);
    if (length == 1 || (length > 0 && buffer == nullptr)) {
        throw CUsbMscExcp(kBadLength, "CUsbMsc::ExecuteTransfer");
    }
    DWORD remaining = length;
    BYTE* position = buffer;
    DWORD current = word;
    // The body runs before the test, so a transfer of zero bytes still sends its command once.
    do {
        const DWORD pass = PassLength(remaining, m_maxPassLength);
        // The word advances unswapped and only the copy for the block is swapped, otherwise the
        // addition would carry into the wrong bytes. With word 0x1000, length 0xF001 and maximum
        // 0xF000, the passes carry 0x1000 and 0xFE00.
        SetParameterWord(swapped ? __builtin_bswap32(current) : current);
        // A failing pass throws out of the loop; earlier passes have already reached the box, and
        // no result is logged.
        SendPass(direction, position, pass);
        if (position != nullptr) {
            position += pass;
        }
        current += pass;
        remaining -= pass;
    } while (remaining > 0);
    m_logger.LogResult(code, std::span<const BYTE>(buffer, length), wordBytes);
}
