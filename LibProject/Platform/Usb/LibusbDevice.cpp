/*
 * Carries out configuration, interface and bulk transfer calls on one open libusb handle. The
 * calls go through the shared table, and Checked passes their results on unchanged while recording
 * a text for the failed ones, which LastError returns. The usual order is configuration, claim,
 * transfers, release.
 */
#include "Platform/Usb/LibusbDevice.h"

#include <cstring>

namespace platform {

namespace {

constexpr int kRequestIn = 0x80; // device to host, standard, device
constexpr int kGetConfiguration = 0x08;
constexpr int kControlTimeoutMs = 1000;
constexpr const char* kHidDriver = "usbhid";

} // namespace

LibusbDevice::LibusbDevice(std::shared_ptr<const LibusbCalls> calls, usb_dev_handle* handle,
                           UsbDeviceInfo info)
    : m_calls(std::move(calls)), m_handle(handle), m_info(std::move(info)) {}

LibusbDevice::~LibusbDevice() {
    // Runs before the members are destroyed, so the handle is closed before this object gives up
    // its owner lock.
    m_calls->close(m_handle);
}

int LibusbDevice::Checked(const char* call, int result) {
    if (result < 0) {
        // The text is copied at once because strError's buffer may be reused. A later success
        // leaves the recorded text in place.
        const char* text = m_calls->strError();
        m_lastError = std::string(call) + " failed (" + std::to_string(result) + ") on " + m_info.path +
                      ": " + (text != nullptr ? text : "no reason given");
    }
    return result;
}

int LibusbDevice::SetConfiguration(int configuration) {
    char active = 0;
    // The query must deliver exactly one byte; otherwise the configuration is set anyway. The
    // unsigned cast matters where char is signed: 200 would otherwise compare as -56.
    if (m_calls->controlMsg(m_handle, kRequestIn, kGetConfiguration, 0, 0, &active, 1, kControlTimeoutMs) ==
            1 &&
        static_cast<unsigned char>(active) == configuration) {
        return 0;
    }
    return Checked("usb_set_configuration", m_calls->setConfiguration(m_handle, configuration));
}

int LibusbDevice::ClaimInterface(int interfaceNumber) {
    char driver[256] = {};
    // The zeroed buffer and the length one short of its size keep the name terminated. With no
    // driver reported, or with usbhid bound, the claim is tried directly.
    if (m_calls->getDriver(m_handle, interfaceNumber, driver, sizeof driver - 1) == 0 &&
        std::strcmp(driver, kHidDriver) != 0) {
        const int detached =
            Checked("usb_detach_kernel_driver_np", m_calls->detachKernelDriver(m_handle, interfaceNumber));
        if (detached < 0) {
            return detached;
        }
    }
    return Checked("usb_claim_interface", m_calls->claimInterface(m_handle, interfaceNumber));
}

int LibusbDevice::ReleaseInterface(int interfaceNumber) {
    return Checked("usb_release_interface", m_calls->releaseInterface(m_handle, interfaceNumber));
}

int LibusbDevice::BulkWrite(int endpoint, std::span<const uint8_t> data, int timeoutMs) {
    return Checked("usb_bulk_write",
                   m_calls->bulkWrite(m_handle, endpoint, reinterpret_cast<const char*>(data.data()),
                                      static_cast<int>(data.size()), timeoutMs));
}

int LibusbDevice::BulkRead(int endpoint, std::span<uint8_t> data, int timeoutMs) {
    return Checked("usb_bulk_read",
                   m_calls->bulkRead(m_handle, endpoint, reinterpret_cast<char*>(data.data()),
                                     static_cast<int>(data.size()), timeoutMs));
}

} // namespace platform
