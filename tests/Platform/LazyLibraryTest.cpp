// The device roads' libraries and zlib are not loaded at start-up: each is opened by the first
// call that needs it, with every function its road calls (a misspelt name would fail every call).
#include "Platform/Crc32.h"
#include "Platform/DeviceEvents.h"
#include "Platform/Hid/HidapiCalls.h"
#include "Platform/LazyLibrary.h"
#include "Platform/Usb/LibusbCalls.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace {

bool IsLoaded(const char* fileName) {
    void* handle = ::dlopen(fileName, RTLD_LAZY | RTLD_NOLOAD);
    if (handle != nullptr) {
        ::dlclose(handle);
    }
    return handle != nullptr;
}

} // namespace

// Whatever ran before in this process (the other tests of the suite) may have opened these
// already, so the check runs in a fresh process of this program, started for it alone. hidapi
// comes last: it brings libudev with it.
TEST(LazyLibraryTest, EachLibraryOpensAtTheFirstCallThatNeedsIt) {
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh start of the program, not a fork
    const auto check = [] {
        constexpr std::string_view kDigits = "123456789";
        std::string failures;
        const auto fail = [&failures](const std::string& what) { failures += what + "\n"; };
        const struct {
            const char* fileName;
            std::function<std::string()> firstCall; // what went wrong, empty when nothing
            std::function<std::string()> error;     // the lookup's failure, empty when every function was found
        } cases[] = {
            {"libz.so.1",
             [&] {
                 const uint32_t crc =
                     platform::Crc32(0, std::span(reinterpret_cast<const uint8_t*>(kDigits.data()), 9));
                 return crc == 0xCBF43926u ? std::string() : "CRC " + std::to_string(crc);
             },
             [] { return platform::ZlibLibrary().Error(); }},
            {"libusb-0.1.so.4",
             [] {
                 platform::LibusbCalls::Library().init();
                 return std::string();
             },
             [] { return platform::Libusb0Library().Error(); }},
            {"libudev.so.1",
             [] {
                 std::string error;
                 // Without netlink (a container) the start fails later, after the lookup.
                 platform::MakeUdevDeviceEvents()->Start([](const platform::DeviceEvent&) {}, &error);
                 return error.find("cannot load libudev") == std::string::npos ? std::string() : error;
             },
             [] { return platform::UdevLibrary().Error(); }},
            {"libhidapi-hidraw.so.0",
             [] { return platform::HidapiCalls::Library().init() == 0 ? std::string() : "hid_init failed"; },
             [] { return platform::HidapiLibrary().Error(); }},
        };
        for (const auto& test : cases) {
            const std::string name = test.fileName;
            if (IsLoaded(test.fileName)) {
                fail(name + ": loaded before its first call");
            }
            if (const std::string problem = test.firstCall(); !problem.empty()) {
                fail(name + ": " + problem);
            }
            if (!IsLoaded(test.fileName)) {
                fail(name + ": not loaded by its first call");
            }
            if (const std::string error = test.error(); !error.empty()) {
                fail(name + ": " + error);
            }
        }
        std::fputs(failures.c_str(), stderr);
        std::fflush(stderr);
        std::_Exit(failures.empty() ? 0 : 1);
    };
    EXPECT_EXIT(check(), ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

// A library the system lacks fails the calls that need it, saying which file is missing, and the
// CRC still comes out right: without zlib it is computed byte by byte, to the same values.
TEST(LazyLibraryTest, AMissingLibraryFailsItsCallsWithTheLoadersReason) {
    platform::LazyLibrary missing("libflashpress-missing.so.7");
    EXPECT_EQ(missing.Function<int()>("anything"), nullptr);
    EXPECT_NE(missing.Error().find("libflashpress-missing.so.7"), std::string::npos) << missing.Error();

    platform::LazyLibrary present("libz.so.1");
    EXPECT_NE(present.Function<void()>("crc32"), nullptr);
    EXPECT_EQ(present.Function<void()>("crc_thirty_two"), nullptr);
    EXPECT_NE(present.Error().find("crc_thirty_two"), std::string::npos) << present.Error();

    const auto bytes = [](std::string_view text) {
        return std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    };
    const struct {
        std::string text;
        uint32_t crc;
    } known[] = {
        {"", 0},
        {"123456789", 0xCBF43926u},
        {"a", 0xE8B7BE43u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
        {std::string(32, '\0'), 0x190A55ADu},
        {std::string(32, '\xFF'), 0xFF6CAB0Bu},
    };
    for (const auto& c : known) {
        SCOPED_TRACE(::testing::PrintToString(c.text));
        EXPECT_EQ(platform::TableCrc32(0, bytes(c.text)), c.crc);
        EXPECT_EQ(platform::Crc32(0, bytes(c.text)), c.crc);
    }
    // Continued over pieces, and every byte value, as zlib gives it.
    std::string all;
    for (int i = 0; i < 1000; ++i) {
        all += static_cast<char>(i * 37 % 256);
    }
    const uint32_t whole = platform::Crc32(0, bytes(all));
    const std::string_view view(all);
    EXPECT_EQ(platform::TableCrc32(platform::TableCrc32(0, bytes(view.substr(0, 333))), bytes(view.substr(333))), whole);
    EXPECT_EQ(platform::TableCrc32(0, bytes(all)), whole);
}
