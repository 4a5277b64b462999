#include "Common/ChipInfo/C_ChipPropLoader.h"

#include "ChipInfoFixture.h"
#include "Common/ChipInfo/C_ItemProperty.h"
#include "Common/ChipInfo/ChipInfoFunctions.h"
#include "Common/FileIO/C_CUIniFile.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// K210 names its SFR section through GeneralMainBodyName, while NoBody has no such label, so an
// SFR request for it has no section name to pass on.
constexpr const char* kChipDatabase = "[K210]\r\nGeneralMainBodyName = K210Body\r\nICE_ID = 0x21\r\n"
                                      "BlankCheck = 1\r\n[NoBody]\r\nICE_ID = 7\r\n";
constexpr const char* kSfrDatabase = "[K210Body]\r\nBP1R = 0x40\r\nBP1D = 0x41\r\n";

class C_ChipPropLoaderTest : public ChipInfoFixture {
protected:
    // Runs before a loader is created, since the loader finds both the library and the databases
    // in the module folder.
    void Prepare(Vantry vantry) {
        UseModuleFolder(vantry);
        m_chipFile = WriteInModule("ChipProperty.cfg", kChipDatabase);
        WriteInModule("ChipSFR.cfg", kSfrDatabase);
        WriteInModule("Other/Family.cfg", "[K243]\r\nICE_ID = 3\r\n");
    }

    std::string m_chipFile;
};

TEST_F(C_ChipPropLoaderTest, WithoutTheLibraryTheIniFilesAnswer) {
    Prepare(Vantry::None);
    C_ChipPropLoader loader;
    C_ItemProperty* chip = loader.GetChipProperty("K210");
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->IsLoaded(), 1);
    EXPECT_EQ(chip->GetInt("ICE_ID"), 0x21);
    EXPECT_EQ(chip->GetBool("BlankCheck"), 1);
    // The section exists but lacks this label, and an absent number reads as -1.
    EXPECT_EQ(chip->GetInt("PageEraseTimes"), -1);
    EXPECT_TRUE(loader.GetCache().HasIniFile(m_chipFile.c_str()));
    EXPECT_EQ(loader.GetChipProperty("K210"), chip);
    // The module's own path stands for the default chip file, so it leads to the same item as the
    // full path of ChipProperty.cfg.
    EXPECT_EQ(loader.GetChipItemFromFile("K210", Module().c_str()), chip);
    EXPECT_EQ(loader.GetChipItemFromFile("K210", m_chipFile.c_str()), chip);
    EXPECT_EQ(loader.GetChipItemFromFile("K210", "ChipProperty.cfg"), chip); // relative to the module

    C_ItemProperty* family = loader.GetChipItemFromFile("K243", "Other/Family.cfg");
    EXPECT_EQ(family->GetInt("ICE_ID"), 3);

    // SFR items come from the library only.
    EXPECT_EQ(loader.GetChipSFRInfo("K210"), nullptr);

    C_CUIniFile* ini = loader.GetIniFile(InModule("ChipSFR.cfg").c_str());
    ASSERT_NE(ini, nullptr);
    EXPECT_STREQ(ini->GetString("K210Body", "BP1R", 0, 0), "0x40");
    EXPECT_EQ(loader.GetIniFile(InModule("missing.cfg").c_str()), nullptr);
    EXPECT_EQ(loader.GetIniFile(nullptr), nullptr);
    EXPECT_TRUE(Boxes().empty()); // a library that is not there is not an error

    // An unknown chip still gives an item (never null), reported once.
    C_ItemProperty* unknown = loader.GetChipProperty("Ghost");
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->IsLoaded(), 0);
    EXPECT_EQ(loader.GetChipProperty("Ghost"), unknown);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "Fail to load chip item [Ghost] from file " + m_chipFile);
}

TEST_F(C_ChipPropLoaderTest, TheLibraryAnswersWhenItIsThere) {
    Prepare(Vantry::StandIn);
    // Clears the call log, so that the exact comparison at the end sees this test's calls alone.
    ResetStandIn();
    C_ChipPropLoader loader;
    C_ItemProperty* chip = loader.GetChipProperty("K210");
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->GetInt("ICE_ID"), 0x21);
    // The cache never opened the file, so the value above came from the library.
    EXPECT_FALSE(loader.GetCache().HasIniFile(m_chipFile.c_str()));

    C_ItemProperty* sfr = loader.GetChipSFRInfo("K210");
    ASSERT_NE(sfr, nullptr);
    // The item is named after the body section and not after the chip that was asked for.
    EXPECT_STREQ(sfr->GetSectionName(), "K210Body");
    EXPECT_EQ(sfr->GetInt("BP1R"), 0x40);

    const std::string sfrFile = InModule("ChipSFR.cfg");
    C_CUIniFile* ini = loader.GetIniFile(sfrFile.c_str());
    ASSERT_NE(ini, nullptr);
    EXPECT_STREQ(ini->GetString("K210Body", "BP1D", 0, 0), "0x41");
    EXPECT_FALSE(loader.GetCache().HasIniFile(sfrFile.c_str()));

    // The second request for K210 comes from GetChipSFRInfo, which needs the chip item first to
    // read the body name. In this log 9 goes with a chip item, 11 with an SFR item and 12 with an
    // INI file, and "-" marks a request without a section name.
    EXPECT_EQ(StandInCalls(), (std::vector<std::string>{
                                  "GetServiceInstance 9 " + m_chipFile + " K210",
                                  "GetServiceInstance 9 " + m_chipFile + " K210",
                                  "GetServiceInstance 11 " + sfrFile + " K210Body",
                                  "GetServiceInstance 12 " + sfrFile + " -",
                              }));
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(C_ChipPropLoaderTest, WhatTheLibraryDeclinesTheCacheAnswers) {
    Prepare(Vantry::StandIn);
    ResetStandIn(1u << kVantryChipItem | 1u << kVantryIniFile | 1u << kVantrySfrItem);
    C_ChipPropLoader loader;
    C_ItemProperty* chip = loader.GetChipProperty("K210");
    EXPECT_EQ(chip->GetInt("ICE_ID"), 0x21);
    EXPECT_TRUE(loader.GetCache().HasIniFile(m_chipFile.c_str()));
    // A declined INI request ends in the cache, so both routes must give the same object and not
    // two copies of one file.
    EXPECT_EQ(loader.GetIniFile(m_chipFile.c_str()),
              loader.GetCache().GetIniFile(m_chipFile.c_str(), nullptr));
    // SFR items have no fallback: once the library declines, the answer is null even though
    // ChipSFR.cfg is on disk.
    EXPECT_EQ(loader.GetChipSFRInfo("K210"), nullptr);
    const std::string sfrFile = InModule("ChipSFR.cfg");
    EXPECT_EQ(StandInCalls(), (std::vector<std::string>{
                                  "GetServiceInstance 9 " + m_chipFile + " K210",
                                  "GetServiceInstance 12 " + m_chipFile + " -",
                                  "GetServiceInstance 11 " + sfrFile + " K210Body",
                              }));

    // Once the cache holds the file, its chips are read there without asking the library; a chip
    // without a body name is asked for without one, an unknown chip not at all.
    ResetStandIn();
    EXPECT_EQ(loader.GetChipProperty("K210"), chip);
    EXPECT_EQ(loader.GetChipProperty("NoBody")->GetInt("ICE_ID"), 7);
    EXPECT_EQ(loader.GetChipSFRInfo("NoBody"), nullptr);
    EXPECT_EQ(loader.GetChipSFRInfo("Ghost"), nullptr);
    // One call remains from the four lookups above. Both chip items came from the cache, Ghost
    // stopped before any request, and NoBody's SFR request carries no name.
    EXPECT_EQ(StandInCalls(), (std::vector<std::string>{"GetServiceInstance 11 " + sfrFile + " -"}));
}

TEST_F(C_ChipPropLoaderTest, ABrokenLibraryIsReportedOnceAndTheIniFilesAnswer) {
    Prepare(Vantry::WithoutEntries);
    C_ChipPropLoader loader;
    // This first attempt shows the message box; the three lookups that follow must not add
    // another.
    EXPECT_FALSE(loader.EnsureLoaded());
    EXPECT_EQ(loader.GetChipProperty("K210")->GetInt("ICE_ID"), 0x21);
    EXPECT_NE(loader.GetIniFile(InModule("ChipSFR.cfg").c_str()), nullptr);
    EXPECT_EQ(loader.GetChipSFRInfo("K210"), nullptr);
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "ChipProp Loader");
    // Searching from position 0 alone makes this a prefix check, leaving the system's own error
    // text after it open.
    EXPECT_EQ(boxes[0].text.rfind(
                  "Get 'GetServiceInstance()' address from '" + InModule("Vantry.so") + "' failed !", 0),
              0u)
        << boxes[0].text;
}

TEST_F(C_ChipPropLoaderTest, ALibraryThatCannotBeLoadedIsReportedOnce) {
    UseModuleFolder(Vantry::None);
    // The file exists, so unlike a missing library this one is tried, fails to load and is
    // reported.
    WriteInModule("Vantry.so", "not a library");
    WriteInModule("ChipProperty.cfg", kChipDatabase);
    C_ChipPropLoader loader;
    EXPECT_EQ(loader.GetChipProperty("K210")->GetInt("ICE_ID"), 0x21);
    // The second lookup proves that the failed load is remembered, as there is still just one box
    // afterwards.
    EXPECT_EQ(loader.GetChipProperty("NoBody")->GetInt("ICE_ID"), 7);
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "ChipProp Loader");
    // The message names Vantry.dll although the file on disk is Vantry.so.
    EXPECT_EQ(boxes[0].text.rfind("Load '" + InModule("Vantry.dll") + "' failed !", 0), 0u) << boxes[0].text;
}

TEST_F(C_ChipPropLoaderTest, ABoundLibraryStaysLoadedForWhatItHandedOut) {
    Prepare(Vantry::StandIn);
    const std::string library = InModule("Vantry.so");
    // With RTLD_NOLOAD, dlopen only asks whether the library is already in the process. Null here
    // means that a later hit is due to this test's loader.
    ASSERT_EQ(::dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
    C_ItemProperty* chip = nullptr;
    {
        C_ChipPropLoader loader;
        chip = loader.GetChipProperty("K210");
        // The item must come from the library, or its lifetime would say nothing about unloading.
        ASSERT_FALSE(loader.GetCache().HasIniFile(m_chipFile.c_str()));
    }
    // The loader is gone by now, so a handle here shows that its destructor left the library in
    // place.
    void* stillThere = ::dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(stillThere, nullptr);
    EXPECT_EQ(chip->GetInt("ICE_ID"), 0x21);
    // A successful dlopen adds a reference even with RTLD_NOLOAD, so it has to be given back.
    if (stillThere != nullptr) {
        ::dlclose(stillThere);
    }
}

// The free functions must share one loader: the item, the cached file and the INI object are each
// reached by two routes and compared by address.
TEST_F(C_ChipPropLoaderTest, TheFrontEndsUseTheProcessLoader) {
    Prepare(Vantry::None);
    C_ItemProperty* chip = GetChipProperty("K210");
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->GetInt("ICE_ID"), 0x21);
    EXPECT_EQ(GetChipItemFromFile("K210", m_chipFile.c_str()), chip);
    EXPECT_EQ(&GetChipPropLoader(), &GetChipPropLoader());
    EXPECT_TRUE(GetChipPropLoader().GetCache().HasIniFile(m_chipFile.c_str()));
    EXPECT_EQ(GetIniFile(m_chipFile.c_str()), chip->GetIniFile());
    EXPECT_EQ(GetChipSFRInfo("K210"), nullptr);
    EXPECT_EQ(GetChipProperty("Ghost")->IsLoaded(), 0);
}

} // namespace
