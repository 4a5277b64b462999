#include "Common/FileIO/CZoIniFile.h"

#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(IniZoFileTest, GetStringCutsTheCommentAndTrims) {
    testsupport::TempDir dir;
    const std::string longValue(600, 'x');
    const std::string path = dir.Write("p.ini", "[Chip]\r\n"
                                                "Erase=1;c\r\n"
                                                "Spaced =  a b  ; note\r\n"
                                                "Tabbed=\t7 \t;\r\n"
                                                "Empty=\r\n"
                                                "OnlyComment=;x\r\n"
                                                "Long=" +
                                                    longValue +
                                                    "\r\n"
                                                    "Percent=%s%n\r\n");
    const CZoIniFile ini(path.c_str());
    EXPECT_EQ(ini.GetFilePath().str(), path);
    const struct {
        const char* key;
        const char* defaultValue;
        std::string value;
    } cases[] = {
        {"Erase", "d", "1"}, // the character before ';' stays
        {"Spaced", "d", "a b"},     {"Tabbed", "d", "7"},
        {"Empty", "d", ""}, // present and empty: not the default
        {"OnlyComment", "d", ""},   {"Long", "d", std::string(519, 'x')}, // a 520-byte buffer
        {"Percent", "d", "%s%n"},   {"Missing", "dflt", "dflt"},
        {"Missing", " x ; y", "x"}, // the default goes the same way
        {"Missing", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ini.GetString("chip", c.key, c.defaultValue).str(), c.value) << c.key;
    }
    EXPECT_EQ(CZoIniFile((dir.Path() / "none.ini").c_str()).GetString("Chip", "Erase", "0").str(), "0");

    // ReadString leaves the out text alone when nothing is read, and answers whether it is non-empty.
    C_CUString out("kept");
    EXPECT_FALSE(ini.ReadString("Chip", "Empty", "", out));
    EXPECT_EQ(out.str(), "kept");
    EXPECT_FALSE(ini.ReadString("Chip", "OnlyComment", "", out));
    EXPECT_EQ(out.str(), "");
    EXPECT_TRUE(ini.ReadString("Chip", "Erase", "", out));
    EXPECT_EQ(out.str(), "1");
}

// A loaded INI answers every key, by the same rules, from the one reading it made; one in memory
// keeps its writes to itself; a written key reads back either way.
TEST(IniZoFileTest, LoadedAndInMemoryAnswerFromOneReading) {
    testsupport::TempDir dir;
    const std::string text =
        "[Chip]\r\nErase=1;c\r\nSpaced =  a b  ; note\r\nLong=" + std::string(600, 'x') + "\r\n";
    const std::string path = dir.Write("p.ini", text);
    const CZoIniFile plain(path.c_str());
    const CZoIniFile loaded = CZoIniFile::Loaded(path.c_str());
    const CZoIniFile memory = CZoIniFile::InMemory(text);
    dir.Write("p.ini", "[Chip]\r\nErase=2\r\n"); // read again, this would change the answers
    for (const char* key : {"Erase", "Spaced", "Long", "Missing"}) {
        EXPECT_EQ(loaded.GetString("chip", key, " d ").str(), memory.GetString("chip", key, " d ").str())
            << key;
    }
    EXPECT_EQ(loaded.GetString("Chip", "Erase", "").str(), "1");
    EXPECT_EQ(plain.GetString("Chip", "Erase", "").str(), "2");
    EXPECT_EQ(CZoIniFile::Loaded((dir / "none.ini").c_str()).GetString("Chip", "Erase", "0").str(), "0");

    EXPECT_TRUE(memory.WriteString("Chip", "Erase", "7"));
    EXPECT_EQ(memory.GetString("Chip", "Erase", "").str(), "7");
    EXPECT_FALSE(memory.WriteString("Chip", "Bad", "a\nb"));
    EXPECT_TRUE(loaded.WriteString("Chip", "New", "5"));
    EXPECT_EQ(loaded.GetString("Chip", "New", "").str(), "5");
    EXPECT_EQ(plain.GetString("Chip", "New", "").str(), "5"); // it reached the file
    EXPECT_EQ(testsupport::ReadAll(path), "[Chip]\r\nErase=2\r\nNew=5\r\n");
}

} // namespace
