/*
 * Report calls go through the shared function table, and hidapi's int result becomes a HidResult.
 * A negative count goes to Failed, which adds the error text and errno, and other counts go to
 * Moved as bytes transferred. Read differs: it restores the id byte of unnumbered reports and
 * turns a count of 0 into a time-out.
 */
#include "Platform/Hid/HidapiDevice.h"

#include <cerrno>
#include <cstring>

namespace platform {

HidapiDevice::HidapiDevice(std::shared_ptr<HidapiCalls> calls, hid_device* device, HidDeviceInfo info,
                           bool numbered)
    : m_calls(std::move(calls)), m_device(device), m_info(std::move(info)), m_numbered(numbered) {}

HidapiDevice::~HidapiDevice() {
    // The handle closes here, before the members are destroyed, so this object's share of m_owner
    // is let go only after the device is closed.
    if (m_device != nullptr) {
        m_calls->close(m_device);
    }
}

HidResult HidapiDevice::Failed(const char* what, int error) const {
    HidResult result;
    result.systemError = error;
    std::string text = m_calls->error(m_device);
    // strerror steps in only when hidapi has no text and errno was set.
    if (text.empty() && error != 0) {
        text = std::strerror(error);
    }
    result.errorText = std::string(what) + " on " + m_info.path + " failed: " + text;
    return result;
}

HidResult HidapiDevice::Moved(int count) const {
    HidResult result;
    result.ok = true;
    result.bytes = static_cast<size_t>(count);
    return result;
}

HidResult HidapiDevice::SetFeature(std::span<const uint8_t> report) {
    // Cleared first, so a failure that sets no errno is not reported with a stale one.
    errno = 0;
    const int count = m_calls->sendFeatureReport(m_device, report.data(), report.size());
    return count < 0 ? Failed("HIDIOCSFEATURE", errno) : Moved(count);
}

HidResult HidapiDevice::GetFeature(std::span<uint8_t> report) {
    errno = 0;
    const int count = m_calls->getFeatureReport(m_device, report.data(), report.size());
    return count < 0 ? Failed("HIDIOCGFEATURE", errno) : Moved(count);
}

HidResult HidapiDevice::GetInputReport(std::span<uint8_t> report) {
    errno = 0;
    const int count = m_calls->getInputReport(m_device, report.data(), report.size());
    return count < 0 ? Failed("HIDIOCGINPUT", errno) : Moved(count);
}

HidResult HidapiDevice::Write(std::span<const uint8_t> report) {
    errno = 0;
    const int count = m_calls->write(m_device, report.data(), report.size());
    if (count < 0) {
        // Copied before Failed runs, because the calls in there may change errno.
        const int error = errno;
        HidResult result = Failed("write", error);
        // The kernel gave up on the USB transfer: the write timed out, it was not refused.
        result.timedOut = error == ETIMEDOUT;
        return result;
    }
    return Moved(count);
}

HidResult HidapiDevice::Read(std::span<uint8_t> report, int timeoutMs) {
    // Without this, size() - skip would wrap around for an unnumbered device.
    if (report.empty()) {
        return Moved(0);
    }
    // An unnumbered report arrives without its id: read it in behind a 0.
    const size_t skip = m_numbered ? 0 : 1;
    errno = 0;
    const int count = m_calls->readTimeout(m_device, report.data() + skip, report.size() - skip, timeoutMs);
    if (count < 0) {
        return Failed("read", errno);
    }
    if (count == 0) {
        HidResult result;
        result.timedOut = true;
        result.systemError = ETIMEDOUT;
        result.errorText =
            "no input report from " + m_info.path + " within " + std::to_string(timeoutMs) + " ms";
        return result;
    }
    // With a 65-byte buffer, a 64-byte unnumbered report lands at index 1 and the result says 65
    // bytes.
    if (skip != 0) {
        report[0] = 0;
    }
    return Moved(count + static_cast<int>(skip));
}

} // namespace platform
