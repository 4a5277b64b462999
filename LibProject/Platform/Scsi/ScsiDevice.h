// The seam under every box that shows up as a USB disk: the gang boxes, the in-circuit
// programming boxes in disk mode and the emulator box. The box command classes see only these
// two interfaces; the SG_IO backend reaches real drives, the simulator answers the same command
// blocks byte for byte.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace platform {

enum class ScsiDirection { None, In, Out };

// What one pass-through request returned, as the pass-through blocks carry it back.
struct ScsiResult {
    // False when the request itself failed: the ioctl failed, or the host or driver reported an
    // error other than "sense data follows". The SCSI status is not judged here.
    bool requestOk = false;
    uint8_t scsiStatus = 0;
    // The driver's count of bytes moved: the transfer length minus the residue.
    uint32_t bytesMoved = 0;
    std::array<uint8_t, 32> sense{};
    uint8_t senseLength = 0;
    // errno of a failed request (0 otherwise) and a readable text naming what failed.
    int systemError = 0;
    std::string errorText;
};

// A candidate drive as enumeration found it.
struct ScsiDeviceInfo {
    std::string path;    // "/dev/sg3", or the simulator's own name for a simulated box
    std::string vendor;  // inquiry vendor string, trailing blanks removed
    std::string product; // inquiry product string, trailing blanks removed
    uint32_t maxTransfer = 0; // largest single transfer in bytes; 0 when not reported
    bool onUsb = false;
    bool removable = false;
    bool cdrom = false;
    // A drive that was seen but could not be queried or opened: errno and text (e.g. EACCES
    // with the udev rules hint). 0 when the drive is usable.
    int openError = 0;
    std::string errorText;
    // Of such a drive: the vendor or product string could not be read (the query itself went
    // through), as against a drive that could not be queried or opened at all.
    bool identityUnread = false;
};

class IScsiDevice {
public:
    virtual ~IScsiDevice() = default;
    // Sends a 16-byte command block. For In the data is filled from the box, for Out it is sent
    // (and not modified), for None it must be empty. The time-out is given per call in seconds.
    virtual ScsiResult Execute(std::span<const uint8_t, 16> cdb, ScsiDirection direction, std::span<uint8_t> data,
                               uint32_t timeoutSeconds) = 0;
    virtual const ScsiDeviceInfo& Info() const = 0;
};

class IScsiBus {
public:
    virtual ~IScsiBus() = default;
    virtual std::vector<ScsiDeviceInfo> Enumerate() = 0;
    // Null on failure, with the reason (path and errno text) in *error when given.
    virtual std::unique_ptr<IScsiDevice> Open(const ScsiDeviceInfo& device, std::string* error) = 0;
};

} // namespace platform
