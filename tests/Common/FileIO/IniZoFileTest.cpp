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
        {"OnlyComment", "d", ""},   {"Long", "d", std::string(520, 'x')},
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

} // namespace
