/*
 * Checks where the per-user INI file lies and how its entries are written, read back and deleted.
 * The path follows the environment, so each test first points XDG_CONFIG_HOME or HOME into a
 * temporary folder, and ScopedEnv restores the old values at the end of the test.
 */
#include "Platform/UserProfile.h"

#include "Support/FileMode.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sys/stat.h>

using namespace platform;
using testsupport::ReadAll;
using testsupport::TempDir;

namespace {

// Sets an environment variable for one test and puts the old value back afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            // Copied, because setenv may invalidate the pointer getenv returned.
            m_old = old;
        }
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        // A variable that was not set before is removed again, not left empty.
        if (m_old) {
            ::setenv(m_name, m_old->c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

using testsupport::ModeOf;

} // namespace

TEST(UserProfile, RoundTripUnderTheConfigFolder) {
    TempDir dir;
    ScopedEnv xdg("XDG_CONFIG_HOME", dir / "config");
    const auto expected = dir.Path() / "config/Flashpress/Flashpress.ini";
    EXPECT_EQ(UserProfilePath(), expected.string());

    const UserProfile profile;
    // Nothing has been written yet, so the defaults come back.
    EXPECT_EQ(profile.GetProfileString("USB_Writer", "DeviceID", "none"), "none");
    EXPECT_EQ(profile.GetProfileInt("WriterSelect", "Default", 3), 3u);

    ASSERT_TRUE(profile.WriteProfileString("USB_Writer", "DeviceID", "2"));
    ASSERT_TRUE(profile.WriteProfileInt("WriterSelect", "Default", -1));
    EXPECT_EQ(ModeOf(dir.Path() / "config"), 0700u);
    EXPECT_EQ(ModeOf(expected.parent_path()), 0700u);
    EXPECT_EQ(ReadAll(expected), "[USB_Writer]\r\nDeviceID=2\r\n[WriterSelect]\r\nDefault=-1\r\n");

    const UserProfile again;
    // Section and key are found whatever their case. The value -1 is stored as text and read back
    // as the largest UINT.
    EXPECT_EQ(again.GetProfileString("usb_writer", "deviceid"), "2");
    EXPECT_EQ(again.GetProfileInt("WriterSelect", "Default", 0), static_cast<UINT>(-1));

    // A null value deletes one entry and keeps its section header. A null key deletes the whole
    // section, header included.
    ASSERT_TRUE(again.WriteProfileString("USB_Writer", "DeviceID", nullptr));
    EXPECT_EQ(again.GetProfileString("USB_Writer", "DeviceID"), "");
    ASSERT_TRUE(again.WriteProfileString("WriterSelect", nullptr, nullptr));
    EXPECT_EQ(ReadAll(expected), "[USB_Writer]\r\n");
}

TEST(UserProfile, ARelativeConfigHomeIsIgnoredForTheHomeFolder) {
    TempDir dir;
    ScopedEnv xdg("XDG_CONFIG_HOME", "relative/config");
    ScopedEnv home("HOME", dir.Path().string());
    EXPECT_EQ(UserProfilePath(), (dir.Path() / ".config/Flashpress/Flashpress.ini").string());
    EXPECT_TRUE(UserProfile().WriteProfileString("S", "e", "v"));
    EXPECT_EQ(UserProfile().GetProfileString("S", "e"), "v");
}
