/*
 * Tests the cache that keeps one INI object per file and one item per file and chip name. Requests
 * with differently spelled paths must meet in the same object, while a file that is missing or
 * fails to load is not kept and can be found later. Chip items behave differently: a failed one is
 * kept, so that its error box appears once. The fixture writes one real file and holds a second
 * spelling of it that differs only in letter case.
 */
#include "Common/ChipInfo/C_IniFileCache.h"

#include "ChipInfoFixture.h"
#include "Common/ChipInfo/C_ItemProperty.h"
#include "Common/FileIO/C_CUIniFile.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class C_IniFileCacheTest : public ChipInfoFixture {
protected:
    C_IniFileCacheTest() {
        m_file = m_dir.Write("Data/Chip.CFG", "[K210]\r\nICE_ID = 0x21\r\n[Other]\r\nSize = 1\r\n");
        m_upper = m_dir.Path().string() + "/DATA/CHIP.cfg";
    }

    C_IniFileCache m_cache;
    std::string m_file;
    std::string m_upper; // the same file in another case: no such name on disk
};

TEST_F(C_IniFileCacheTest, OneObjectPerFileWhateverItsSpelling) {
    C_CUString error;
    C_CUIniFile* ini = m_cache.GetIniFile(m_file.c_str(), &error);
    ASSERT_NE(ini, nullptr) << error.c_str();
    // Success leaves the error text empty, so a caller may test it as well as the pointer.
    EXPECT_TRUE(error.IsEmpty());
    EXPECT_STREQ(ini->GetFileName(), m_file.c_str()); // opened by its own spelling
    EXPECT_STREQ(ini->GetString("K210", "ICE_ID", 0, 0), "0x21");

    std::string backslashed = m_file;
    for (char& ch : backslashed) {
        ch = ch == '/' ? '\\' : ch;
    }
    const std::string spellings[] = {
        m_file,
        m_dir.Path().string() + "/Data/./sub/../Chip.CFG",
        backslashed,
        m_upper,
    };
    for (const std::string& spelling : spellings) {
        SCOPED_TRACE(spelling);
        EXPECT_TRUE(m_cache.HasIniFile(spelling.c_str()));
        EXPECT_EQ(m_cache.GetIniFile(spelling.c_str(), nullptr), ini);
    }
    EXPECT_FALSE(m_cache.HasIniFile((m_dir / "Data/Other.cfg").c_str()));
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(C_IniFileCacheTest, AFileIsOpenedByItsOwnSpellingOnly) {
    // Asked first in a case the disk does not have, the file is not found and nothing is kept.
    C_CUString error;
    // The order matters: had the file been opened by its own spelling first, this request would
    // have found the kept object.
    EXPECT_EQ(m_cache.GetIniFile(m_upper.c_str(), &error), nullptr);
    EXPECT_EQ(error.str(), "Cannot find ini file " + m_upper);
    EXPECT_FALSE(m_cache.HasIniFile(m_file.c_str()));
    EXPECT_NE(m_cache.GetIniFile(m_file.c_str(), &error), nullptr);
}

TEST_F(C_IniFileCacheTest, WhatCannotBeFoundIsNotKept) {
    // The three cases are a file that does not exist, a folder, and an empty path; all get the
    // same message.
    for (const std::string& path : {m_dir / "missing.cfg", m_dir / "Data", std::string()}) {
        SCOPED_TRACE(path);
        C_CUString error;
        EXPECT_EQ(m_cache.GetIniFile(path.c_str(), &error), nullptr);
        EXPECT_EQ(error.str(), "Cannot find ini file " + path);
        EXPECT_FALSE(m_cache.HasIniFile(path.c_str()));
    }
    // The file appears later: it is found then.
    const std::string late = m_dir.Write("missing.cfg", "[A]\nx=1\n");
    // The earlier failure must not be remembered for this path. The error argument may be null.
    EXPECT_NE(m_cache.GetIniFile(late.c_str(), nullptr), nullptr);
}

TEST_F(C_IniFileCacheTest, AFileThatDoesNotLoadIsNotKept) {
    // The injected fault hits one read, which is why the second request below succeeds.
    platform::InjectFileFault(m_file, platform::FileFault::Read);
    C_CUString error;
    EXPECT_EQ(m_cache.GetIniFile(m_file.c_str(), &error), nullptr);
    EXPECT_EQ(error.str(), "Fail to load ini from " + m_file);
    EXPECT_FALSE(m_cache.HasIniFile(m_file.c_str()));
    // Read again on the next request.
    EXPECT_NE(m_cache.GetIniFile(m_file.c_str(), &error), nullptr);

    const std::string other = m_dir.Write("Other.cfg", "[K210]\nICE_ID = 1\n");
    platform::InjectFileFault(other, platform::FileFault::Read);
    // GetChipItem has no error argument, so the load failure shows up in a message box and the
    // caller still gets an unloaded item.
    EXPECT_EQ(m_cache.GetChipItem(other.c_str(), "K210")->IsLoaded(), 0);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "Fail to load ini from " + other);
}

TEST_F(C_IniFileCacheTest, ChipItemsAreKeptPerFileAndChip) {
    C_ItemProperty* chip = m_cache.GetChipItem(m_file.c_str(), "K210");
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->IsLoaded(), 1);
    EXPECT_EQ(chip->GetInt("ICE_ID"), 0x21);
    EXPECT_EQ(chip->GetIniFile(), m_cache.GetIniFile(m_file.c_str(), nullptr));
    // Paths are matched regardless of case even here, so the upper-case spelling reaches the same
    // item.
    EXPECT_EQ(m_cache.GetChipItem(m_upper.c_str(), "K210"), chip);
    EXPECT_NE(m_cache.GetChipItem(m_file.c_str(), "Other"), chip);
    EXPECT_NE(m_cache.GetChipItem(m_file.c_str(), "k210"), chip); // chip names are kept as given
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(C_IniFileCacheTest, AFailedChipItemIsReportedOnceAndKept) {
    const std::string missing = m_dir / "missing.cfg";
    const struct {
        std::string path;
        const char* chip;
        std::string text;
    } cases[] = {
        {m_file, "Ghost", "Fail to load chip item [Ghost] from file " + m_file},
        {missing, "K210", "Cannot find ini file " + missing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Boxes add up over the loop, so each case is measured against the count before it.
        const size_t before = Boxes().size();
        C_ItemProperty* item = m_cache.GetChipItem(c.path.c_str(), c.chip);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->IsLoaded(), 0);
        EXPECT_EQ(item->GetString("ICE_ID"), nullptr);
        // Callers need no null check on the item: its text reads as null and its number as -1.
        EXPECT_EQ(item->GetInt("ICE_ID"), -1);
        const auto boxes = Boxes();
        ASSERT_EQ(boxes.size(), before + 1);
        EXPECT_EQ(boxes.back().text, c.text);
        EXPECT_EQ(boxes.back().caption, "Error");
        EXPECT_EQ(boxes.back().style, MB_OK | MB_ICONERROR);
        // The repeat returns the failed item from the cache and leaves the box count unchanged,
        // unlike GetIniFile, which tries again.
        EXPECT_EQ(m_cache.GetChipItem(c.path.c_str(), c.chip), item);
        EXPECT_EQ(Boxes().size(), before + 1);
    }
}

TEST_F(C_IniFileCacheTest, NamesAreNeverUsedAsAFormat) {
    // As a printf format, %s and %d would read arguments that were never passed and %n would write
    // through one. The name must therefore come out unchanged, both in the error text and in the
    // box.
    const std::string odd = m_dir / "%s%n%d.cfg";
    C_CUString error;
    EXPECT_EQ(m_cache.GetIniFile(odd.c_str(), &error), nullptr);
    EXPECT_EQ(error.str(), "Cannot find ini file " + odd);
    m_cache.GetChipItem(m_file.c_str(), "%s%n");
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "Fail to load chip item [%s%n] from file " + m_file);
}

} // namespace
