// The device roads' libraries and zlib are not loaded at start-up: each is opened by the first
// call that needs it, with every function its road calls (a misspelt name would fail every call).
#include "Platform/Crc32.h"
#include "Platform/DeviceEvents.h"
#include "Platform/Hid/HidapiCalls.h"
#include "Platform/LazyLibrary.h"
#include "Platform/Usb/LibusbCalls.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <functional>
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

// Each test runs in a process of its own, so nothing before it opened these. hidapi comes last:
// it brings libudev with it.
TEST(LazyLibraryTest, EachLibraryOpensAtTheFirstCallThatNeedsIt) {
    constexpr std::string_view kDigits = "123456789";
    const struct {
        const char* fileName;
        std::function<void()> firstCall;
        std::function<std::string()> error; // the lookup's failure, empty when every function was found
    } cases[] = {
        {"libz.so.1",
         [&] {
             EXPECT_EQ(platform::Crc32(0, std::span(reinterpret_cast<const uint8_t*>(kDigits.data()), 9)),
                       0xCBF43926u);
         },
         [] { return platform::ZlibLibrary().Error(); }},
        {"libusb-0.1.so.4", [] { platform::LibusbCalls::Library().init(); },
         [] { return platform::Libusb0Library().Error(); }},
        {"libudev.so.1",
         [] {
             std::string error;
             // Without netlink (a container) the start fails later, after the lookup.
             platform::MakeUdevDeviceEvents()->Start([](const platform::DeviceEvent&) {}, &error);
             EXPECT_EQ(error.find("cannot load libudev"), std::string::npos) << error;
         },
         [] { return platform::UdevLibrary().Error(); }},
        {"libhidapi-hidraw.so.0", [] { EXPECT_EQ(platform::HidapiCalls::Library().init(), 0); },
         [] { return platform::HidapiLibrary().Error(); }},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.fileName);
        EXPECT_FALSE(IsLoaded(test.fileName)) << "loaded before its first call";
        test.firstCall();
        EXPECT_TRUE(IsLoaded(test.fileName));
        EXPECT_EQ(test.error(), "");
    }
}

// A library the system lacks fails the calls that need it, saying which file is missing, and the
// CRC still comes out right.
TEST(LazyLibraryTest, AMissingLibraryFailsItsCallsWithTheLoadersReason) {
    platform::LazyLibrary missing("libflashpress-missing.so.7");
    EXPECT_EQ(missing.Function<int()>("anything"), nullptr);
    EXPECT_NE(missing.Error().find("libflashpress-missing.so.7"), std::string::npos) << missing.Error();

    platform::LazyLibrary present("libz.so.1");
    EXPECT_NE(present.Function<void()>("crc32"), nullptr);
    EXPECT_EQ(present.Function<void()>("crc_thirty_two"), nullptr);
    EXPECT_NE(present.Error().find("crc_thirty_two"), std::string::npos) << present.Error();
}
