// The SPI-flash ID and maximum size of the Sonavel pages: the chip selection rule, the edits,
// their keys in the project file and the "Support Chip Series" line.
#include "Writers/CWriterSPIFlashFields.h"

#include "WriterPageTestSupport.h"

#include "Writers/CDialogWriterForQuadrixSonavel1.h"
#include "Writers/CDialogWriterForQuadrixSonavel2.h"

#include "Common/FileIO/CZoIniFile.h"

#include <gtest/gtest.h>

using testsupport::ReadAll;

namespace {

sChipInfo Chip(const std::string& name, DWORD embedded, DWORD id, int32_t external = 0) {
    sChipInfo chip;
    chip.ChipName = name;
    chip.EmbeddedSPIFSize = embedded;
    chip.SPIFlashID = id;
    chip.HasExtSPIFlash = external;
    return chip;
}

// GoogleTest builds a new fixture for each test, so edits and values set in one test don't carry
// over into the next.
class WriterSPIFlashFields : public ::testing::Test {
protected:
    void SetUp() override {
        // The four items differ in what they leave out: EMB has a size and an ID, EXT has only the
        // external flag, PLAIN has neither, and EMBLONG has a size but no ID. Assigning the whole
        // list drops entries left by an earlier test.
        g_ChipInfoList = {Chip("EMB", 0x200000, 0xEF4016), Chip("EXT", 0, 0, 1), Chip("PLAIN", 0, 0),
                          Chip("EMBLONG", 0x400000, 0)};
    }

    // Declared before the fields, so it is constructed first and destroyed last.
    writertest::PageEnvironment environment;
    CWriterSPIFlashFields fields;
};

} // namespace

TEST_F(WriterSPIFlashFields, ChipSelectionTakesTheItemsValuesAndKeepsAnEnteredSize) {
    // "EM" is the start of two listed names, yet selection fails: a partial name is no match.
    EXPECT_FALSE(fields.SetCurrentChip("EM"));
    EXPECT_EQ(fields.dwSPIFlashMaxSize, 0x100000u);

    ASSERT_TRUE(fields.SetCurrentChip("EMB"));
    EXPECT_EQ(fields.dwSPIFlashMaxSize, 0x200000u);
    EXPECT_EQ(fields.dwSPIFlashID, 0xEF4016u);
    EXPECT_EQ(fields.IdEdit.GetText(), "EF4016");
    EXPECT_EQ(fields.MaxSizeEdit.GetText(), "200000");
    EXPECT_FALSE(fields.bIdEditEnabled);
    EXPECT_FALSE(fields.bMaxSizeEditEnabled);
    EXPECT_TRUE(fields.bRowsShown);

    // An item without a size keeps the size set; the edits open for what the item leaves out.
    ASSERT_TRUE(fields.SetCurrentChip("EXT"));
    // Still the size and ID taken from EMB; the steps of this test build on each other, so their
    // order matters.
    EXPECT_EQ(fields.dwSPIFlashMaxSize, 0x200000u);
    EXPECT_EQ(fields.dwSPIFlashID, 0xEF4016u);
    EXPECT_TRUE(fields.bIdEditEnabled);
    EXPECT_TRUE(fields.bMaxSizeEditEnabled);

    // With no size entered it gets 0x100000; an item without SPI flash leaves the edits alone.
    fields.MaxSizeEdit.SetText("0");
    fields.ReadEdits();
    EXPECT_EQ(fields.dwSPIFlashMaxSize, 0u);
    ASSERT_TRUE(fields.SetCurrentChip("PLAIN"));
    EXPECT_EQ(fields.dwSPIFlashMaxSize, 0x100000u);
    // The value and its edit now differ: the default went into the size only, and the text stays
    // "0".
    EXPECT_EQ(fields.MaxSizeEdit.GetText(), "0");

    // Edit text is read as hexadecimal, with or without 0x, in either case and with leading
    // blanks, so " 80000" gives 0x80000.
    fields.IdEdit.SetText("0x1c2014");
    fields.MaxSizeEdit.SetText(" 80000");
    fields.ReadEdits();
    EXPECT_EQ(fields.dwSPIFlashID, 0x1C2014u);
    EXPECT_EQ(fields.dwSPIFlashMaxSize, 0x80000u);

    // With the global ID cleared, the 0x1C2014 expected below can only be the one already held by
    // the fields.
    g_GlobalSetting.SPIFlashID = 0;
    ASSERT_TRUE(fields.SetCurrentChip("EMBLONG"));
    EXPECT_FALSE(fields.bRowsShown);
    EXPECT_EQ(fields.dwSPIFlashMaxSize, 0x400000u);
    EXPECT_EQ(fields.dwSPIFlashID, 0x1C2014u);
}

TEST_F(WriterSPIFlashFields, ProjectFileKeepsTheEditsTextsAndAnEmptyEditLeavesItsKey) {
    const std::string ini = environment.dir.Write("project.ini", "[CHIP_INFO]\r\nName=x\r\n");
    fields.IdEdit.SetText("EF4016");
    fields.MaxSizeEdit.SetText("200000");
    ASSERT_TRUE(fields.SaveConfig(ini));
    // Blanks count as empty, so the second save changes the size to 80000 but leaves EF4016 from
    // the first.
    fields.IdEdit.SetText("  ");
    fields.MaxSizeEdit.SetText("80000");
    ASSERT_TRUE(fields.SaveConfig(ini));
    const std::string text = ReadAll(ini);
    EXPECT_NE(text.find("[WRITER_CONFIG]\r\nSPIFLASH_ID=EF4016\r\nSPIFLASH_MAXSIZE=80000\r\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Name=x"), std::string::npos);

    CWriterSPIFlashFields loaded;
    // A key present in the file replaces this text; the second object below shows that a missing
    // key leaves it.
    loaded.IdEdit.SetText("kept");
    loaded.LoadConfig(CZoIniFile(ini));
    EXPECT_EQ(loaded.IdEdit.GetText(), "EF4016");
    EXPECT_EQ(loaded.MaxSizeEdit.GetText(), "80000");
    CWriterSPIFlashFields untouched;
    untouched.IdEdit.SetText("kept");
    untouched.LoadConfig(CZoIniFile(environment.dir.Write("other.ini", "[WRITER_CONFIG]\r\n")));
    EXPECT_EQ(untouched.IdEdit.GetText(), "kept");
}

TEST_F(WriterSPIFlashFields, SupportSeriesLineListsTheSeriesOfThePage) {
    // The names cover a suffix with and without a space before it, a name with no suffix, and two
    // that neither page lists.
    const std::vector<std::string> names = {"K243 Series", "K248B397Series", "Q07333 Series", "K290Y Series",
                                            "KVD Series",  "K242",           "Unknown Series"};
    CDialogWriterForQuadrixSonavel1 first;
    first.SetSupportSeries(names);
    EXPECT_EQ(first.SupportSeriesText(), "Support Chip Series (K243,K248B397,K242)");
    // The same names give a different line here, in the order they were passed.
    CDialogWriterForQuadrixSonavel2 second;
    second.SetSupportSeries(names);
    EXPECT_EQ(second.SupportSeriesText(), "Support Chip Series (Q07333,K290Y)");
}
