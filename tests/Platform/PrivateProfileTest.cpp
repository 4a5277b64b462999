#include "Platform/PrivateProfile.h"
#include "Platform/FileFault.h"

#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace platform;
using testsupport::ReadAll;
using testsupport::TempDir;

namespace {

// Mixed line ends, a duplicate key and a duplicate section, quotes and a line without "=".
constexpr char kSample[] = "; leading comment\r\n"
                           "[General]\r\n"
                           "Name = First \r\n"
                           "name=Second\n"
                           "Quoted=\"  spaced  \"\r\n"
                           "Single='x'\r\n"
                           "Half=\"open\r\n"
                           "Empty=\r\n"
                           "NoEquals line\r\n"
                           "  Padded  =  value with  inner  \r\n"
                           "[general]\r\n"
                           "Late=hidden\r\n"
                           "[Other]\r\n"
                           "Key=v\r\n"
                           "; trailing comment";

std::string Get(const std::string& file, const char* section, const char* key, const char* def,
                DWORD size = 256) {
    std::vector<char> buffer(size, 'z');
    const DWORD n = GetPrivateProfileStringA(section, key, def, buffer.data(), size, file.c_str());
    EXPECT_EQ(buffer[n], '\0');
    return std::string(buffer.data(), n);
}

// A NUL-separated name list as returned, with the count and the buffer's final NULs checked.
std::string GetList(const std::string& file, const char* section, DWORD size = 256) {
    std::vector<char> buffer(size, 'z');
    const DWORD n = GetPrivateProfileStringA(section, nullptr, "unused", buffer.data(), size, file.c_str());
    // The list ends in two NULs: the last name's and one more (after a cut: two after the count).
    EXPECT_EQ(buffer[n], '\0');
    EXPECT_EQ(buffer[(n == 0 || n == size - 2) ? n + 1 : n - 1], '\0');
    return std::string(buffer.data(), n);
}

class PrivateProfileTest : public testing::Test {
protected:
    void TearDown() override { ClearFileFaults(); }
    TempDir dir;
};

} // namespace

TEST_F(PrivateProfileTest, ReadsByTheWindowsRules) {
    const std::string file = dir.Write("sample.ini", kSample);
    struct Case {
        const char* section;
        const char* key;
        const char* def;
        const char* expected;
    } cases[] = {
        {"General", "Name", "d", "First"},        // blanks trimmed, first of two keys wins
        {"GENERAL", "NAME", "d", "First"},        // names match without case
        {"general", "Late", "d", "d"},            // a later section of the same name is never read
        {"General", "Quoted", "d", "  spaced  "}, // quotes removed, blanks inside kept
        {"General", "Single", "d", "x"},
        {"General", "Half", "d", "\"open"}, // an unpaired quote stays
        {"General", "Empty", "d", ""},      // present but empty is not the default
        {"General", "NoEquals line", "d", "d"},
        {"General", "Padded", "d", "value with  inner"},
        {"Other", "Key", "d", "v"},
        {"Missing", "Key", "d", "d"},
        {"Other", "Missing", "d \t ", "d"}, // the default loses trailing blanks
        {"Other", "Missing", nullptr, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Get(file, c.section, c.key, c.def), c.expected) << c.section << "/" << c.key;
    }
    EXPECT_EQ(PrivateProfile(file).Read("general", "padded"), "value with  inner");
    EXPECT_EQ(PrivateProfile(file).Read("General", "Late"), std::nullopt);

    EXPECT_EQ(Get(file, "General", "Name", "", 4), "Fir") << "cut to size-1";
}

TEST_F(PrivateProfileTest, EnumeratesSectionsAndKeysAsNulSeparatedLists) {
    const std::string file = dir.Write("sample.ini", kSample);
    using namespace std::string_literals;
    EXPECT_EQ(GetList(file, nullptr), "General\0Other\0"s);
    EXPECT_EQ(GetList(file, "general"), "Name\0Quoted\0Single\0Half\0Empty\0Padded\0"s);
    EXPECT_EQ(GetList(file, "Missing"), "");

    // Too small: the last name is cut and followed by two NULs; the count is size-2.
    EXPECT_EQ(GetList(file, nullptr, 11), "General\0O"s);
    EXPECT_EQ(GetList(file, nullptr, 2), "");

    EXPECT_EQ(PrivateProfile(file).KeyNames("Other"), std::vector<std::string>{"Key"});
}

TEST_F(PrivateProfileTest, ReadsIntegersAsWindowsConvertsThem) {
    const std::string file = dir.Write("n.ini", "[N]\r\nplain=42\r\nneg= -7\r\nhex=0x1F\r\ntail=12abc\r\n"
                                                "text=abc\r\nplus=+5\r\nempty=\r\n");
    const std::pair<const char*, UINT> cases[] = {
        {"plain", 42u}, {"neg", static_cast<UINT>(-7)},
        {"hex", 31u},   {"tail", 12u},
        {"text", 0u},   {"plus", 5u},
        {"empty", 99u}, {"missing", 99u},
    };
    for (const auto& [key, expected] : cases) {
        EXPECT_EQ(GetPrivateProfileIntA("n", key, 99, file.c_str()), expected) << key;
    }
}

TEST_F(PrivateProfileTest, WritesChangeOnlyTheirLinesAndUseCrlf) {
    const std::string file = dir.Write("w.ini", "; top\n[A]\nx=1\n\n[B]\r\ny=2\n; tail");
    EXPECT_TRUE(WritePrivateProfileStringA("a", "X", "10", file.c_str()));  // keeps the stored spelling
    EXPECT_TRUE(WritePrivateProfileStringA("A", "new", "n", file.c_str())); // after the last filled line
    EXPECT_TRUE(WritePrivateProfileStringA("C", "k", "v", file.c_str()));   // new section at the end
    EXPECT_TRUE(WritePrivateProfileStringA("b", "Y", nullptr, file.c_str()));
    EXPECT_EQ(ReadAll(file), "; top\r\n[A]\r\nx=10\r\nnew=n\r\n\r\n[B]\r\n; tail\r\n[C]\r\nk=v\r\n");

    EXPECT_TRUE(WritePrivateProfileStringA("A", nullptr, nullptr, file.c_str()));
    EXPECT_EQ(ReadAll(file), "; top\r\n[B]\r\n; tail\r\n[C]\r\nk=v\r\n");
    EXPECT_EQ(Get(file, "A", "x", "gone"), "gone");
}

TEST_F(PrivateProfileTest, DeletingLeavesNoDuplicateBehind) {
    const std::string file = dir.Write("d.ini", "[S]\r\nk=1\r\nK=2\r\nj=3\r\n[T]\r\nt=1\r\n[s]\r\nk=4\r\n");
    EXPECT_TRUE(WritePrivateProfileStringA("S", "k", nullptr, file.c_str()));
    EXPECT_EQ(Get(file, "S", "k", "none"), "none");
    EXPECT_EQ(Get(file, "S", "j", "none"), "3");

    EXPECT_TRUE(WritePrivateProfileStringA("s", nullptr, nullptr, file.c_str()));
    EXPECT_EQ(ReadAll(file), "[T]\r\nt=1\r\n");
}

TEST_F(PrivateProfileTest, MissingFileReadsEmptyAndIsCreatedOnlyByAWrite) {
    const std::string file = dir / "new.ini";
    EXPECT_EQ(Get(file, "S", "k", "def"), "def");
    EXPECT_EQ(GetList(file, nullptr), "");
    EXPECT_TRUE(WritePrivateProfileStringA("S", "k", nullptr, file.c_str()));
    EXPECT_TRUE(WritePrivateProfileStringA("S", nullptr, nullptr, file.c_str()));
    EXPECT_FALSE(std::filesystem::exists(file)) << "deleting from nothing creates nothing";

    EXPECT_TRUE(WritePrivateProfileStringA("S", "k", "v", file.c_str()));
    EXPECT_EQ(ReadAll(file), "[S]\r\nk=v\r\n");

    EXPECT_FALSE(WritePrivateProfileStringA("S", "k", "v", (dir / "no/such/folder.ini").c_str()));
    EXPECT_FALSE(WritePrivateProfileStringA("S", "k", "v", nullptr));
    EXPECT_FALSE(WritePrivateProfileStringA(nullptr, "k", "v", file.c_str()));
}

TEST_F(PrivateProfileTest, BackslashesInTheFileNameAreSeparators) {
    std::filesystem::create_directory(dir.Path() / "sub");
    std::string windowsStyle = dir / "sub\\b.ini";
    EXPECT_TRUE(WritePrivateProfileStringA("S", "k", "v", windowsStyle.c_str()));
    EXPECT_EQ(ReadAll(dir / "sub/b.ini"), "[S]\r\nk=v\r\n");
    EXPECT_EQ(Get(windowsStyle, "S", "k", ""), "v");
}

TEST_F(PrivateProfileTest, FailedWritesLeaveTheFileAsItWas) {
    const std::string original = "[S]\nk=old\n";
    const std::string file = dir.Write("f.ini", original);

    InjectFileFault(file, FileFault::Rename);
    EXPECT_FALSE(WritePrivateProfileStringA("S", "k", "new", file.c_str()));

    // A file that exists but cannot be read must not be replaced by an empty rewrite.
    InjectFileFault(file, FileFault::Read);
    std::string error;
    EXPECT_FALSE(PrivateProfile(file).Write("S", "other", "x", &error));
    EXPECT_NE(error.find(file), std::string::npos) << error;

    // A line break would smuggle in lines of its own.
    EXPECT_FALSE(WritePrivateProfileStringA("S", "k", "a\r\n[Evil]\r\nx=1", file.c_str()));
    EXPECT_FALSE(WritePrivateProfileStringA("S\n", "k", "v", file.c_str()));

    EXPECT_EQ(ReadAll(file), original);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1) << "no temporary left";
}

TEST_F(PrivateProfileTest, ConcurrentWritersInOneProcessAllLand) {
    const std::string file = dir / "c.ini";
    auto writer = [&](const std::string& prefix) {
        for (int i = 0; i < 20; ++i) {
            PrivateProfile(file).Write("S", prefix + std::to_string(i), "v");
        }
    };
    std::thread a(writer, "a"), b(writer, "b");
    a.join();
    b.join();
    EXPECT_EQ(PrivateProfile(file).KeyNames("S").size(), 40u);
}

// A file an editor saved with a UTF-8 byte-order mark reads as written (the first section is no
// "\xEF\xBB\xBF[Main]"), and a change keeps the mark.
TEST_F(PrivateProfileTest, AByteOrderMarkIsSkippedAndKept) {
    const std::string file = dir.Write("bom.ini", "\xEF\xBB\xBF[DEFAULT_UI_SHOW]\r\nMode=1\r\n");
    EXPECT_EQ(Get(file, "DEFAULT_UI_SHOW", "Mode", "0"), "1");
    EXPECT_EQ(PrivateProfile(file).SectionNames(), std::vector<std::string>{"DEFAULT_UI_SHOW"});
    ASSERT_TRUE(WritePrivateProfileStringA("DEFAULT_UI_SHOW", "UIStyle", "2", file.c_str()));
    EXPECT_EQ(ReadAll(file), "\xEF\xBB\xBF[DEFAULT_UI_SHOW]\r\nMode=1\r\nUIStyle=2\r\n");
}
