// Shared pieces of the object-file suites: a fixed clock and user, and small object files made
// with the system's own writers.
#pragma once

#include "Common/ObjFile/C_CodeFile.h"
#include "Common/ObjFile/C_CodeFileHeader.h"
#include "Common/ObjFile/I_StampSource.h"
#include "Platform/FileFault.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

namespace objfiletest {

// 2024-03-05 07:08:09 UTC, user "tester".
class FixedStamp final : public I_StampSource {
public:
    std::chrono::system_clock::time_point Now() const override {
        using namespace std::chrono;
        return sys_days{year{2024} / 3 / 5} + hours{7} + minutes{8} + seconds{9};
    }
    std::string UserName() const override { return "tester"; }
};

inline const FixedStamp kStamp;

// The size of an object file's header, which its code follows.
inline constexpr uint32_t H = 256;

// The code area of a loaded file.
inline std::string Code(const C_CodeFile& file) {
    return std::string(reinterpret_cast<const char*>(file.GetCode()), file.GetCodeLength());
}

// `size` bytes of a pattern that differs per seed, so that sums catch swapped or lost bytes.
inline std::string Pattern(size_t size, uint8_t seed = 1) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 7 + seed * 13 + (i >> 8)) & 0xFF);
    }
    return bytes;
}

inline C_CodeFileHeader Header(uint32_t format, uint32_t variant, uint32_t chipID) {
    C_CodeFileHeader header(kStamp);
    header.format = format;
    header.variant = variant;
    header.chipID = chipID;
    return header;
}

template <class T> void PutAt(std::string& bytes, size_t offset, T value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

template <class T> T GetAt(const std::string& bytes, size_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// Writes an object file with the header's writer and returns its path.
inline std::string WriteObject(const testsupport::TempDir& dir, const std::string& name,
                               C_CodeFileHeader header, const std::string& code) {
    const std::string path = dir / name;
    EXPECT_TRUE(header.WriteFile(path.c_str(), code.data(), static_cast<DWORD>(code.size()), nullptr, nullptr,
                                 kStamp))
        << path;
    return path;
}

class ObjFileTest : public testing::Test {
protected:
    void TearDown() override { platform::ClearFileFaults(); }
    testsupport::TempDir dir;
};

} // namespace objfiletest
