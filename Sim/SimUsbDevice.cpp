/*
 * Answers USB calls on an open bulk box, with a negative errno for failure and the failure's text
 * kept for LastError. An interface must be claimed before data can move. BulkWrite and BulkRead
 * check the endpoint's direction and then share Transfer, which checks the claim and calls the
 * box.
 */
#include "Sim/SimUsbDevice.h"

#include "Sim/SimBox.h"

#include <cerrno>

namespace sim {

SimUsbDevice::SimUsbDevice(std::shared_ptr<SimBox> box, uint64_t generation, platform::UsbDeviceInfo info,
                   std::shared_ptr<platform::DeviceOwnerLock> owner)
    : m_box(std::move(box)), m_owner(std::move(owner)), m_generation(generation), m_info(std::move(info)) {}

// Takes a positive errno and returns it negated. Successful calls do not clear the text, so it
// describes the latest failure, not necessarily the latest call.
int SimUsbDevice::Failed(int error, std::string text) {
    m_lastError = m_info.path + ": " + std::move(text);
    return -error;
}

int SimUsbDevice::SetConfiguration(int configuration) {
    if (configuration != kConfiguration) {
        return Failed(EINVAL, "the box has configuration 1 only, not " + std::to_string(configuration));
    }
    return 0;
}

int SimUsbDevice::ClaimInterface(int interfaceNumber) {
    if (interfaceNumber != kBulkInterface) {
        return Failed(EINVAL, "the box's bulk interface is 4, not " + std::to_string(interfaceNumber));
    }
    // This is a flag, not a count: claiming twice succeeds, and one release undoes both.
    m_claimed = true;
    return 0;
}

int SimUsbDevice::ReleaseInterface(int interfaceNumber) {
    if (interfaceNumber != kBulkInterface || !m_claimed) {
        return Failed(EINVAL, "interface " + std::to_string(interfaceNumber) + " is not claimed");
    }
    m_claimed = false;
    return 0;
}

int SimUsbDevice::Transfer(int endpoint, std::span<uint8_t> data) {
    if (!m_claimed) {
        return Failed(EPERM, "bulk transfer without claiming interface 4");
    }
    std::string error;
    const int result = m_box->ExecuteBulk(m_generation, endpoint, data, error);
    // The sign is turned twice: -EIO from the box goes in as EIO and comes back out as -EIO.
    if (result < 0) {
        return Failed(-result, error);
    }
    return result;
}

int SimUsbDevice::BulkWrite(int endpoint, std::span<const uint8_t> data, int) {
    // Bit 7 of a USB endpoint address gives the direction: 0x81 is IN and refused here, 0x01 is
    // OUT.
    if ((endpoint & 0x80) != 0) {
        return Failed(EINVAL, "bulk write to IN endpoint " + std::to_string(endpoint));
    }
    // The box only reads what was sent.
    return Transfer(endpoint, {const_cast<uint8_t*>(data.data()), data.size()});
}

int SimUsbDevice::BulkRead(int endpoint, std::span<uint8_t> data, int) {
    if ((endpoint & 0x80) == 0) {
        return Failed(EINVAL, "bulk read from OUT endpoint " + std::to_string(endpoint));
    }
    return Transfer(endpoint, data);
}

} // namespace sim
