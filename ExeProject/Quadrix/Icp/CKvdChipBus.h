// The voice chip's bus as the ICP page's operations see it: two-wire (on the box's disk or HID
// face) or I2C with the chip's device address (disk face only). Each step goes to the box
// operation of that bus and face, so that one body of an operation serves both buses.
//
// An I2C step on a face other than the disk fails with 0 and leaves no text: the operation says
// which of its steps failed.
#pragma once

#include "Links/CK210OnlineICPCmd.h"
#include "Platform/WinTypes.h"

#include <string>
#include <utility>

class CKvdChipBus {
public:
    // Two-wire.
    explicit CKvdChipBus(CK210OnlineICPCmd& box) : m_box(box) {}
    // I2C at the device address.
    CKvdChipBus(CK210OnlineICPCmd& box, BYTE address) : m_box(box), m_i2c(true), m_address(address) {}

    bool IsI2C() const { return m_i2c; }
    BYTE Address() const { return m_address; }
    CK210OnlineICPCmd& Box() { return m_box; }
    bool IsHid() const { return m_box.GetTransport() == CK210OnlineICPCmd::kTransportHid; }

    // A raw chip command and its reply.
    int Command(const BYTE* command, DWORD count, BYTE* reply, DWORD replyLength);
    int WaitNotBusy();
    int WriteEnd();
    // The chip's checksum against the file's; `message` is the box's line when it judged the
    // reply (invalid or different), else empty.
    int Checksum(BYTE high, BYTE low, std::string& message);
    int ReadResourceIndex(WORD index, std::string& message);
    int WritePartialStart();
    int WritePartialBackup(DWORD chipAddress);
    int WritePage(DWORD chipAddress, const BYTE* data, std::string& message);
    int ReadPage(DWORD chipAddress, BYTE* buffer, std::string& message);
    int WritePartial(DWORD chipAddress, const BYTE* data, DWORD size, std::string& message);
    int ReadPartial(DWORD chipAddress, BYTE* buffer, DWORD size, std::string& message);
    int ReadResourceInformation(DWORD& space, DWORD& address, DWORD& first, DWORD& pages, DWORD& last,
                                std::string& message);
    int GetUserSpaceInformation(DWORD& space, DWORD& address, DWORD& first, DWORD& pages, DWORD& last,
                                std::string& message);
    // The touch configuration moves on the disk face only.
    int UploadTouch(BYTE* buffer, DWORD size, std::string& message);
    int DownloadTouch(const BYTE* data, DWORD size, std::string& message);

private:
    // The I2C forms need the disk face.
    bool I2CWithoutDisk() const { return m_i2c && m_box.GetTransport() != CK210OnlineICPCmd::kTransportDisk; }

    // The box operation of the bus: the I2C form, which takes the device address last, or the
    // two-wire form (which picks the face itself).
    template <typename I2C, typename TwoWire, typename... Args>
    int OnBus(I2C i2c, TwoWire twoWire, Args&&... args) {
        return m_i2c ? (m_box.*i2c)(std::forward<Args>(args)..., m_address)
                     : (m_box.*twoWire)(std::forward<Args>(args)...);
    }
    // The box operation of the bus and face: I2C (disk face only), two-wire over HID or on disk.
    template <typename I2C, typename TwoWire, typename... Args>
    int OnFace(I2C i2c, TwoWire hid, TwoWire disk, Args&&... args) {
        if (I2CWithoutDisk()) {
            return 0;
        }
        if (m_i2c) {
            return (m_box.*i2c)(std::forward<Args>(args)..., m_address);
        }
        return (m_box.*(IsHid() ? hid : disk))(std::forward<Args>(args)...);
    }

    CK210OnlineICPCmd& m_box;
    bool m_i2c = false;
    BYTE m_address = 0;
};
