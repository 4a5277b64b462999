// Loading at scale: the order labels are saved and walked in, files read one after another into
// the reused read buffer, and files larger than the buffer kept between loads.
#include "Common/FileIO/C_CUIniFile.h"

#include "Common/Hash/HashString.h"
#include "FileIOFixture.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

std::string Lowered(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// The order of a section's labels as the table of 1024 buckets (2048 and more once it holds more
// than 2048 labels) keeps them: by the case-folded name's HashString modulo the bucket count, labels
// of one bucket in the order they came.
std::vector<std::string> TableOrder(std::vector<std::string> names) {
    uint32_t buckets = 1024;
    while (names.size() > buckets * 2 + 1) {
        buckets *= 2;
    }
    std::stable_sort(names.begin(), names.end(), [buckets](const std::string& a, const std::string& b) {
        return (HashString(Lowered(a).c_str()) & (buckets - 1)) <
               (HashString(Lowered(b).c_str()) & (buckets - 1));
    });
    return names;
}

class IniFileLoadTest : public FileIOFixture {};

TEST_F(IniFileLoadTest, LabelsAreWalkedAndSavedInTheOrderOfTheirTable) {
    for (const int count : {1, 7, 8, 9, 30, 31, 33, 200, 1025, 2049, 2050, 3000}) {
        SCOPED_TRACE(count);
        std::vector<std::string> names;
        std::string text = "[S]\r\n";
        for (int i = 0; i < count; ++i) {
            names.push_back((i % 3 == 0 ? "Label" : "label") + std::to_string(i * 7));
            text += names.back() + " = v\r\n";
        }
        C_CUIniFile ini;
        ini.LoadFromMemory(text);
        ASSERT_EQ(ini.GetLabelCount("S"), count);
        const std::vector<std::string> expected = TableOrder(names);
        std::vector<std::string> walked;
        for (int i = 0; const char* name = ini.GetLabelName("S", i); ++i) {
            walked.emplace_back(name);
        }
        EXPECT_EQ(walked, expected);
        std::string saved = "[S]\r\n";
        for (const std::string& name : expected) {
            saved += name + " = v\r\n";
        }
        EXPECT_EQ(ini.SaveToMemory(), saved + "\r\n");
        for (const std::string& name : names) {
            ASSERT_NE(ini.FindLabel(0, Lowered(name).c_str()), nullptr) << name;
        }
    }
}

TEST_F(IniFileLoadTest, EachFileIsReadWithoutTheBytesOfTheOneBefore) {
    const std::string large =
        m_dir.Write("large.ini", "[A]\r\nlong = " + std::string(10000, 'x') + "\r\nb = 2\r\n");
    const std::string small = m_dir.Write("small.ini", "[B]\r\nc = 3");
    C_CUIniFile first(large.c_str());
    ASSERT_TRUE(first.Load()) << first.GetErrorText();
    C_CUIniFile second(small.c_str());
    ASSERT_TRUE(second.Load()) << second.GetErrorText();
    EXPECT_EQ(second.GetSectionCount(), 1);
    EXPECT_STREQ(second.GetString("B", "c", 0, 0), "3") << "the last line ends with the file";
    EXPECT_EQ(second.SaveToMemory(), "[B]\r\nc = 3\r\n\r\n");
    EXPECT_EQ(std::string(first.GetString("A", "long", 0, 0)), std::string(10000, 'x'));
}

// Larger than the read buffer that a thread keeps between loads: read whole all the same, and the
// loads after it read their own files.
TEST_F(IniFileLoadTest, AFileLargerThanTheKeptBufferIsReadWhole) {
    std::string text;
    for (int section = 0; section < 700; ++section) {
        text += "[Section" + std::to_string(section) + "]\r\n";
        for (int label = 0; label < 30; ++label) {
            text += "Label" + std::to_string(label) + " = " +
                    std::string(200, static_cast<char>('a' + label % 26)) + "\r\n";
        }
    }
    ASSERT_GT(text.size(), size_t{4} << 20);
    const std::string big = m_dir.Write("big.ini", text);
    C_CUIniFile ini(big.c_str());
    ASSERT_TRUE(ini.Load()) << ini.GetErrorText();
    EXPECT_EQ(ini.GetSectionCount(), 700);
    EXPECT_EQ(std::string(ini.GetString("Section699", "Label29", 0, 0)), std::string(200, 'd'));

    const std::string small = m_dir.Write("small.ini", "[Only]\nx=1\n");
    C_CUIniFile next(small.c_str());
    ASSERT_TRUE(next.Load()) << next.GetErrorText();
    EXPECT_EQ(next.GetSectionCount(), 1);
    EXPECT_STREQ(next.GetString("Only", "x", 0, 0), "1");
}

} // namespace
