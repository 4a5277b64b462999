// Small helpers of the simulator suites: a simulation folder with its description, command
// blocks in the gang boxes' form, and one-call command sending.
#pragma once

#include "Platform/Scsi/ScsiDevice.h"
#include "Sim/SimScsiBus.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace simtest {

// A simulation folder holding `description` as boxes.ini.
class SimFolder {
public:
    // The description is written in the constructor, so it is in place before Bus can build a host
    // that reads it.
    explicit SimFolder(std::string_view description) { m_temp.Write("boxes.ini", description); }
    std::string Path() const { return m_temp.Path().string(); }
    std::string operator/(std::string_view name) const { return m_temp / name; }
    // Each call builds a new host over the same folder, which is how a test gets two hosts sharing
    // one box. The bus receives only the path as text, so it does not keep this object alive.
    std::unique_ptr<sim::SimScsiBus> Bus() const { return std::make_unique<sim::SimScsiBus>(Path()); }

private:
    testsupport::TempDir m_temp;
};

// The argument goes into bytes 2 to 5, highest byte first: 0xA1B2C3D4 becomes A1 B2 C3 D4. The
// remaining ten bytes stay zero.
inline std::array<uint8_t, 16> Block(uint8_t code, uint32_t argument = 0) {
    return {0x06,
            code,
            static_cast<uint8_t>(argument >> 24),
            static_cast<uint8_t>(argument >> 16),
            static_cast<uint8_t>(argument >> 8),
            static_cast<uint8_t>(argument),
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            0};
}

// The outcome of one command together with its buffer, which after a read holds the reply and
// after a write the bytes sent.
struct Sent {
    platform::ScsiResult result;
    std::vector<uint8_t> data;
};

inline Sent Send(platform::IScsiDevice& device, uint8_t code, platform::ScsiDirection direction,
                 std::vector<uint8_t> data, uint32_t argument = 0) {
    const auto block = Block(code, argument);
    Sent sent;
    // Execute works on the local buffer in place, so the buffer may be moved into the result only
    // after this call.
    sent.result = device.Execute(block, direction, data, 10);
    sent.data = std::move(data);
    return sent;
}

// The buffer starts as zeros and keeps its full length, so bytes the box did not send read as 0;
// check bytesMoved for the real count.
inline Sent Read(platform::IScsiDevice& device, uint8_t code, size_t length, uint32_t argument = 0) {
    return Send(device, code, platform::ScsiDirection::In, std::vector<uint8_t>(length, 0), argument);
}

inline Sent Write(platform::IScsiDevice& device, uint8_t code, std::vector<uint8_t> data,
                  uint32_t argument = 0) {
    return Send(device, code, platform::ScsiDirection::Out, std::move(data), argument);
}

inline Sent Command(platform::IScsiDevice& device, uint8_t code, uint32_t argument = 0) {
    return Send(device, code, platform::ScsiDirection::None, {}, argument);
}

// Enumerates and opens the one box listed; null (and a test failure) otherwise.
inline std::unique_ptr<platform::IScsiDevice> OpenOnly(platform::IScsiBus& bus) {
    const auto devices = bus.Enumerate();
    if (devices.size() != 1) {
        // ADD_FAILURE records the failure but does not end the test, so callers must check the
        // pointer with ASSERT_TRUE before they use it.
        ADD_FAILURE() << "expected one box, found " << devices.size();
        return nullptr;
    }
    std::string error;
    auto device = bus.Open(devices[0], &error);
    if (!device) {
        ADD_FAILURE() << error;
    }
    return device;
}

} // namespace simtest
