/*
 * Covers the system-facing helpers: the kernel description, library loading with optional error
 * boxes, and messages built from the string table. Expected texts are assembled at run time from
 * uname, the fixture's folder or the program's own path, so the tests hold on any machine. Boxes
 * are recorded by the fixture in the order they were shown, and the tests compare text, caption
 * and style from that record.
 */
#include "Common/FileIO/SystemHelpers.h"

#include "FileIOFixture.h"
#include "Platform/StringTable.h"

#include <sys/utsname.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

class SystemHelpersTest : public FileIOFixture {};

TEST_F(SystemHelpersTest, OsVersionTextDescribesTheRunningKernel) {
    utsname name{};
    ASSERT_EQ(::uname(&name), 0);
    DWORD platformId = 0;
    DWORD major = 0;
    DWORD minor = 0;
    char text[512];
    ASSERT_EQ(GetOSVersionText(&platformId, text, sizeof(text), &major, &minor), 1);
    EXPECT_EQ(platformId, 2u);
    // Major and minor come from the call under test, so this comparison alone would accept wrong
    // numbers. The check against the release text below closes that gap.
    const std::string expected = std::string(name.sysname) + " " + name.machine + " version " +
                                 std::to_string(major) + "." + std::to_string(minor) + " " + name.version +
                                 " (Build " + name.release + ")\n";
    EXPECT_EQ(text, expected);
    // Major and minor are the first two numbers of the release ("6.1.0-13-amd64").
    const std::string release = name.release;
    const std::string head = std::to_string(major) + "." + std::to_string(minor);
    EXPECT_EQ(release.substr(0, head.size()), head);
    // The character after the numbers must not be a digit. Otherwise a minor of 1 would pass for
    // release "6.12", which also starts with "6.1".
    EXPECT_TRUE(release.size() == head.size() ||
                !std::isdigit(static_cast<unsigned char>(release[head.size()])))
        << release;

    // Cut to the caller's size; the outs may be null.
    char small[8];
    // The fill makes a missing terminator visible: 8 bytes must hold 7 characters and the closing
    // zero.
    std::memset(small, 'z', sizeof(small));
    EXPECT_EQ(GetOSVersionText(nullptr, small, sizeof(small), nullptr, nullptr), 1);
    EXPECT_EQ(std::string(small), expected.substr(0, 7));
    EXPECT_EQ(GetOSVersionText(nullptr, nullptr, 0, nullptr, nullptr), 1);
}

TEST_F(SystemHelpersTest, FindWindowsToolFindsNothing) {
    C_CUString path("old");
    EXPECT_EQ(FindWindowsTool("notepad.exe", path), 0);
    EXPECT_TRUE(path.IsEmpty());
}

// The last argument decides whether a failure is shown; the null result is the same either way.
// The text names the path as the caller gave it, while the loader's reason names the ".so" that
// was really tried. A null caption selects the default one.
TEST_F(SystemHelpersTest, LoadLibraryReportNamesThePathAndTheLoadersReason) {
    const std::string missing = Dir() + "Missing.dll";
    EXPECT_EQ(LoadLibraryReport(missing.c_str(), nullptr, nullptr, 0), nullptr);
    EXPECT_TRUE(Boxes().empty()); // no report flag, no box

    EXPECT_EQ(LoadLibraryReport(missing.c_str(), nullptr, nullptr, 1), nullptr);
    EXPECT_EQ(LoadLibraryReport(missing.c_str(), "Chip Info", nullptr, 1), nullptr);
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    const std::string start = "Load '" + missing + "' failed !\r\nError Code 126: ";
    EXPECT_EQ(boxes[0].text.substr(0, start.size()), start);
    EXPECT_NE(boxes[0].text.find(Dir() + "Missing.so"), std::string::npos) << boxes[0].text;
    EXPECT_EQ(boxes[0].caption, "Load Dll Library");
    EXPECT_EQ(boxes[0].style, static_cast<UINT>(MB_OK | MB_ICONERROR));
    EXPECT_EQ(boxes[1].caption, "Chip Info");
}

TEST_F(SystemHelpersTest, ADllNameLoadsTheSharedObjectBesideIt) {
    const std::filesystem::path folder = m_dir.Path() / "lib";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(FLASHPRESS_OSTREL_LENGTH_ONLY, folder / "Ostrel.so");
    // Builds the name as a Windows caller would write it, with backslashes and ".dll", so the load
    // succeeds only if both are translated to the file copied above.
    std::string windowsName = (folder / "Ostrel.dll").string();
    for (auto& c : windowsName) {
        c = c == '/' ? '\\' : c;
    }

    HLIBRARY library = LoadLibraryReport(windowsName.c_str(), nullptr, nullptr, 1);
    ASSERT_NE(library, nullptr);
    EXPECT_NE(GetProcAddressReport(library, "GetFileLen", nullptr, nullptr, 1), nullptr);
    EXPECT_TRUE(Boxes().empty());

    // The library has GetFileLen but not GetFileTimes, so this lookup fails: silently with flag 0,
    // with a box in the next call.
    EXPECT_EQ(GetProcAddressReport(library, "GetFileTimes", nullptr, nullptr, 0), nullptr);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(GetProcAddressReport(library, "GetFileTimes", "File Attributes", nullptr, 1), nullptr);
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    // The box names the module by the file that was loaded, "Ostrel.so", not by the ".dll" name
    // passed to LoadLibraryReport.
    const std::string start = "Get 'GetFileTimes()' address from '" +
                              std::filesystem::canonical(folder / "Ostrel.so").string() +
                              "' failed !\r\nError Code 127: ";
    EXPECT_EQ(boxes[0].text.substr(0, start.size()), start) << boxes[0].text;
    EXPECT_NE(boxes[0].text.find("GetFileTimes", start.size()), std::string::npos) << boxes[0].text;
    EXPECT_EQ(boxes[0].caption, "File Attributes");

    EXPECT_EQ(GetProcAddressReport(nullptr, "GetFileLen", nullptr, nullptr, 1), nullptr);
    EXPECT_EQ(Boxes().size(), 1u); // no module: no box
    EXPECT_EQ(FreeLibrary(library), TRUE);
}

// The kind adds a prefix and an icon to the caller's button style, and kind 0 adds neither. The
// prefix is looked up in the string table under the kind's own id, with "Error: " as the fallback,
// so the same warning reads "Error: " before the table entry is added and "Warning: " after it.
TEST_F(SystemHelpersTest, ShowResourceMessagePrefixesAndIconsByKind) {
    platform::StringTable& table = platform::StringTable::Instance();
    table.Add(0x7F01, "Chip %s not found (%d)");
    m_prompt.PushAnswer(IDOK);
    EXPECT_EQ(ShowResourceMessage(99, kResMessageError, 0x7F01, MB_OKCANCEL, "K210", 3), IDOK);
    ShowResourceMessage(0, kResMessageWarning, 0x7F01, 0, "K210", 4);
    ShowResourceMessage(0, kResMessageInformation, 0x7F01, 0, "K210", 5);
    ShowResourceMessage(0, 0, 0x7F01, MB_YESNO, "K210", 6);
    table.Add(kResMessageWarning, "Warning: "); // a prefix text of its own replaces "Error: "
    ShowResourceMessage(0, kResMessageWarning, 0x7F01, 0, "K210", 7);
    // The table is a single shared instance, so entries left behind would change the messages of
    // later tests.
    table.Remove(0x7F01);
    table.Remove(kResMessageWarning);

    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 5u);
    // Without a caption of its own, the message box carries the full path of the running program.
    const std::string caption = std::filesystem::canonical("/proc/self/exe").string();
    const struct {
        std::string text;
        UINT style;
    } expected[] = {
        {"Error: Chip K210 not found (3)", MB_OKCANCEL | MB_ICONHAND},
        {"Error: Chip K210 not found (4)", MB_ICONEXCLAMATION},
        {"Chip K210 not found (5)", MB_ICONASTERISK},
        {"Chip K210 not found (6)", MB_YESNO},
        {"Warning: Chip K210 not found (7)", MB_ICONEXCLAMATION},
    };
    for (size_t i = 0; i < boxes.size(); ++i) {
        EXPECT_EQ(boxes[i].text, expected[i].text) << i;
        EXPECT_EQ(boxes[i].style, expected[i].style) << i;
        EXPECT_EQ(boxes[i].caption, caption) << i;
    }
}

} // namespace
