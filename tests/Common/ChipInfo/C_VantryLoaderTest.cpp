#include "Common/ChipInfo/C_VantryLoader.h"

#include "ChipInfoFixture.h"
#include "Common/ChipInfo/C_HResultException.h"
#include "Common/ChipInfo/C_ItemProperty.h"
#include "Common/ChipInfo/ChipInfoFunctions.h"
#include "Common/ChipInfo/I_VantryObject.h"
#include "Common/ChipInfo/I_VantryService.h"
#include "Common/ChipInfo/VantryApi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

class C_VantryLoaderTest : public ChipInfoFixture {
protected:
    // Counts logged calls by how they begin, because a log line carries arguments too: "Release"
    // counts both "Release made" and "Release chip". With position 0, rfind can match only at the
    // start of a line.
    size_t CallsStartingWith(const std::string& prefix) const {
        const auto calls = StandInCalls();
        return static_cast<size_t>(std::count_if(
            calls.begin(), calls.end(), [&](const std::string& call) { return call.rfind(prefix, 0) == 0; }));
    }
};

TEST_F(C_VantryLoaderTest, TheLibrarysOwnObjectIsTakenFirst) {
    UseModuleFolder(Vantry::StandIn);
    ResetStandIn();
    C_VantryLoader loader;
    ASSERT_EQ(loader.Load(nullptr, Module().c_str()), 1);
    I_VantryObject* object = loader.GetService();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(QueryChipInfoValue(loader, object), 804u);
    EXPECT_EQ(QueryVantryValue(object, 3), 803u);
    EXPECT_EQ(QueryVantryValue(object, 99), 0u); // a failed query
    // A null object gives 0 without a library call, so the log below holds only one "Query 4".
    EXPECT_EQ(QueryVantryValue(nullptr, 4), 0u);
    EXPECT_EQ(StandInCalls(),
              (std::vector<std::string>{"GetServiceInstance 8 " + InModule("Vantry.cfg") + " -", "Query 4",
                                        "Query 3", "Query 99"}));
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(C_VantryLoaderTest, WithoutItAnObjectIsMadeAndGivenTheConfiguration) {
    UseModuleFolder(Vantry::StandIn);
    ResetStandIn(1u << kVantryChipInfo);
    C_VantryLoader loader;
    I_VantryObject* object = loader.GetService(); // from the module's folder
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(QueryChipInfoValue(loader, object), 104u);
    EXPECT_EQ(StandInCalls(), (std::vector<std::string>{
                                  "GetServiceInstance 8 " + InModule("Vantry.cfg") + " -",
                                  "CreateServiceInstance 1",
                                  "SetConfigPath " + InModule("Vantry.cfg"),
                                  "Query 4",
                              }));
}

TEST_F(C_VantryLoaderTest, LoadersOfOneFolderShareOneObject) {
    UseModuleFolder(Vantry::StandIn);
    ResetStandIn(1u << kVantryChipInfo);
    C_VantryLoader first;
    ASSERT_EQ(first.Load(nullptr, Module().c_str()), 1);
    I_VantryObject* object = first.GetService();
    ASSERT_EQ(first.Load(nullptr, (Module() + "/").c_str()), 1);
    // Nothing creates "sub", so this spelling can be matched to the bound folder only by reducing
    // the path itself. If it counted as a new folder, the object would be released and made again.
    ASSERT_EQ(first.Load(nullptr, (Module() + "/./sub/..").c_str()), 1);
    EXPECT_EQ(first.GetService(), object);
    {
        // A second loader of the folder must not release what the first one holds.
        C_VantryLoader second;
        ASSERT_EQ(second.Load(nullptr, Module().c_str()), 1);
        EXPECT_EQ(second.GetService(), object);
    }
    EXPECT_EQ(QueryChipInfoValue(first, first.GetService()), 104u);
    EXPECT_EQ(CallsStartingWith("CreateServiceInstance"), 1u);
    EXPECT_EQ(CallsStartingWith("Release"), 0u);
}

TEST_F(C_VantryLoaderTest, AnotherFolderReplacesTheMadeObject) {
    UseModuleFolder(Vantry::StandIn);
    ResetStandIn(1u << kVantryChipInfo);
    const std::filesystem::path other = m_dir.Path() / "other";
    std::filesystem::create_directories(other);
    // The copy is loaded as a library of its own, with its own log and its own setting of what it
    // declines. ResetStandIn and StandInCalls reach only the copy in the module's folder.
    std::filesystem::copy_file(FLASHPRESS_VANTRY_STANDIN, other / "Vantry.so");

    C_VantryLoader loader;
    ASSERT_EQ(loader.Load(nullptr, Module().c_str()), 1);
    ASSERT_EQ(loader.Load(nullptr, other.c_str()), 1);
    // The first library made the object and released it; the other library made the new one.
    EXPECT_EQ(StandInCalls(), (std::vector<std::string>{
                                  "GetServiceInstance 8 " + InModule("Vantry.cfg") + " -",
                                  "CreateServiceInstance 1",
                                  "SetConfigPath " + InModule("Vantry.cfg"),
                                  "Release made",
                              }));
    // The other copy was never told to decline anything, so it gives its own object: 800 + 4, not
    // 100 + 4.
    EXPECT_EQ(QueryChipInfoValue(loader, loader.GetService()), 804u);
}

TEST_F(C_VantryLoaderTest, ChipObjectsComeFromTheServiceAndEndThroughTheLoader) {
    UseModuleFolder(Vantry::StandIn);
    ResetStandIn();
    C_VantryLoader loader;
    I_VantryObject* chip = loader.GetService()->GetChip("K210");
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(QueryChipInfoValue(loader, chip), 304u);
    EXPECT_EQ(QueryVantryValue(chip, 6), 306u);
    loader.ReleaseChip(chip);
    // A null chip is accepted and makes no library call: the log holds a single "Release chip".
    loader.ReleaseChip(nullptr);
    EXPECT_EQ(loader.GetService()->GetChip("Ghost"), nullptr);
    EXPECT_EQ(StandInCalls(), (std::vector<std::string>{
                                  "GetServiceInstance 8 " + InModule("Vantry.cfg") + " -",
                                  "GetChip K210",
                                  "Query 4",
                                  "Query 6",
                                  "Release chip",
                                  "GetChip Ghost",
                              }));
}

TEST_F(C_VantryLoaderTest, ALoaderNeverHandsOutAReleasedObject) {
    UseModuleFolder(Vantry::StandIn);
    ResetStandIn(1u << kVantryChipInfo);
    const std::filesystem::path other = m_dir.Path() / "other";
    std::filesystem::create_directories(other);
    std::filesystem::copy_file(FLASHPRESS_VANTRY_STANDIN, other / "Vantry.so");

    // Another loader binds another folder: the made object this one held is released, so this one
    // binds the module's folder again. Checked by ASan: a released object must not be queried.
    C_VantryLoader first;
    C_VantryLoader second;
    ASSERT_NE(first.GetService(), nullptr);
    // The loaders share one bound folder and one object, so this ends the object that first was
    // given. After another loader's Load, a pointer must be fetched again with GetService.
    ASSERT_EQ(second.Load(nullptr, other.c_str()), 1);
    EXPECT_EQ(CallsStartingWith("Release made"), 1u);
    EXPECT_EQ(QueryChipInfoValue(first, first.GetService()), 104u);
    EXPECT_EQ(CallsStartingWith("CreateServiceInstance"), 2u);

    // A failed load leaves no object behind either.
    const std::string missing = (m_dir.Path() / "missing").string();
    EXPECT_EQ(first.Load(nullptr, missing.c_str()), 0);
    EXPECT_EQ(CallsStartingWith("Release made"), 2u);
    // The failed load released the second made object, so GetService binds the module's folder
    // again and a third is made.
    EXPECT_EQ(QueryChipInfoValue(first, first.GetService()), 104u);
    EXPECT_EQ(CallsStartingWith("CreateServiceInstance"), 3u);
}

TEST_F(C_VantryLoaderTest, FailuresAreReportedOverTheParent) {
    UseModuleFolder(Vantry::None);
    C_VantryLoader loader;
    EXPECT_EQ(loader.Load(nullptr, Module().c_str()), 0);
    // With nothing bound, GetService tries the module's folder itself, which adds the second box.
    EXPECT_EQ(loader.GetService(), nullptr);
    auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 2u); // each attempt
    EXPECT_EQ(boxes[0].caption, "Vantry Loader");
    // Only the start of the text is compared. The box names the .dll although the file beside the
    // module would be Vantry.so.
    EXPECT_EQ(boxes[0].text.rfind("Load '" + InModule("Vantry.dll") + "' failed !", 0), 0u) << boxes[0].text;

    // A library with neither entry: the missing GetServiceInstance is not reported, the missing
    // CreateServiceInstance is.
    const std::filesystem::path broken = m_dir.Path() / "broken";
    std::filesystem::create_directories(broken);
    std::filesystem::copy_file(FLASHPRESS_PROBE_LIBRARY, broken / "Vantry.so");
    EXPECT_EQ(loader.Load(nullptr, broken.c_str()), 0);
    boxes = Boxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[2].caption, "Vantry Loader");
    EXPECT_EQ(boxes[2].text.rfind("Get 'CreateServiceInstance()' address from ", 0), 0u) << boxes[2].text;
}

TEST_F(C_VantryLoaderTest, AMadeObjectThatIsDeclinedFails) {
    UseModuleFolder(Vantry::StandIn);
    // The shift binds tighter than the |, so both ways to an object are declined, the library's
    // own and a made one. The library and its entries are present, so the load fails without a
    // box.
    ResetStandIn(1u << kVantryChipInfo | kVantryDeclineCreate);
    C_VantryLoader loader;
    EXPECT_EQ(loader.Load(nullptr, Module().c_str()), 0);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(C_VantryLoaderTest, ANullFolderIsAFailureCode) {
    C_VantryLoader loader;
    try {
        loader.Load(nullptr, nullptr);
        FAIL() << "no exception";
    } catch (const C_HResultException& failure) {
        EXPECT_EQ(failure.Code(), E_FAIL);
    }
}

TEST_F(C_VantryLoaderTest, TheServiceIsAskedUntilItIsGiven) {
    UseModuleFolder(Vantry::StandIn);
    WriteInModule("ChipProperty.cfg", "[K210Body]\r\nActualSeriesName = K210\r\n");
    ResetStandIn(1u << kVantryService);
    EXPECT_EQ(GetVantryService(), nullptr);
    // A refusal must not be remembered: the next call has to ask again. The reset also clears the
    // log, so the refused request is not in the list checked below.
    ResetStandIn();
    I_VantryService* service = GetVantryService();
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(GetChipInfoDllService(), service);
    C_ItemProperty* body = service->GetChipByBodyName("K210Body");
    ASSERT_NE(body, nullptr);
    EXPECT_STREQ(body->GetString("ActualSeriesName"), "K210");
    EXPECT_EQ(service->GetChipByBodyName("Unknown"), nullptr);
    // Two getter calls but one "GetServiceInstance 10": once given, the service is kept and both
    // functions return it.
    EXPECT_EQ(StandInCalls(),
              (std::vector<std::string>{"GetServiceInstance 10 - -", "GetChipByBodyName K210Body",
                                        "GetChipByBodyName Unknown"}));
    EXPECT_TRUE(Boxes().empty());
}

} // namespace
