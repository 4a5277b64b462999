// The menu model: pruning, generated items and ids, enabling and check marks, related tools and
// the ICP firmware choice.
#include "App/Menu/CQuadrixMenu.h"
#include "App/Menu/IcpFirmwareChoice.h"
#include "App/Menu/RelatedTools.h"
#include "Platform/PrivateProfile.h"
#include "Platform/ScopedEnvironment.h"
#include "Platform/UserProfile.h"
#include "Support/TempDir.h"
#include "App/NamedChip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Menu = CQuadrixMenu;

using apptest::NamedChip;

// A null pop-up gives an empty list, just as a pop-up without items does. Tests that must tell the
// two apart compare FindPopup with nullptr themselves.
std::vector<std::string> Texts(const sMenuItem* popup) {
    std::vector<std::string> texts;
    if (popup != nullptr) {
        for (const sMenuItem& item : popup->items) {
            texts.push_back(item.text);
        }
    }
    return texts;
}

// A series pop-up under File > Recent.
const sMenuItem* RecentPopup(Menu& menu, const std::string& name) {
    // The search stays inside Recent because the Chip menu holds pop-ups with the same series
    // names. Recent itself must exist, as its pointer is used unchecked. The result points into
    // the menu passed in, so that menu has to outlive it.
    const sMenuItem* recent = menu.FindPopup("Recent");
    for (const sMenuItem& item : recent->items) {
        if (item.text == name) {
            return &item;
        }
    }
    return nullptr;
}

// Build writes command ids and install paths back into the tool records, so the array is kept
// beside the menu for a test to read afterwards.
struct Built {
    Menu menu;
    std::array<sToolItem, 20> tools;
};

// Builds with tool records left at their defaults. A test that needs named tools has to fill Built
// itself before building, as the related tools test does.
Built Build(const Menu::sInputs& inputs) {
    Built built;
    built.menu.Build(inputs, built.tools);
    return built;
}

TEST(QuadrixMenu, SupportedSeriesKeepTheirPopupsUnderRecentAndChip) {
    Menu::sInputs inputs;
    Built all = Build(inputs);
    // An empty supportSeries means no filter, not an empty menu: the 20 series all appear.
    EXPECT_EQ(Texts(all.menu.FindPopup("Recent")).size(), 20u);
    EXPECT_EQ(Texts(all.menu.FindPopup("Chip")).size(), 20u);
    EXPECT_EQ(Texts(all.menu.FindPopup("Chip")).front(), "K290 Series");

    inputs.supportSeries = {"K210 Series"};
    Built one = Build(inputs);
    EXPECT_EQ(Texts(one.menu.FindPopup("Recent")), std::vector<std::string>{"K210 Series"});
    EXPECT_EQ(Texts(one.menu.FindPopup("Chip")), std::vector<std::string>{"K210 Series"});
    // The ids are given to every series all the same.
    EXPECT_EQ(one.menu.ChipSeries()[9].firstId, 5000 + 29 * 100);
    // Pruning leaves the series records in place and only clears their present flag, so an index
    // and its id stay the same whatever is supported. Recent takes 20 blocks of 100 ids from 5000,
    // so index 9 under Chip is block 20 + 9 = 29, which starts at 7900.
    EXPECT_TRUE(one.menu.ChipSeries()[9].present);
    EXPECT_FALSE(one.menu.ChipSeries()[0].present);
    // A name that differs only in case is another series.
    inputs.supportSeries = {"k210 series"};
    EXPECT_TRUE(Texts(Build(inputs).menu.FindPopup("Chip")).empty());
}

TEST(QuadrixMenu, EachVisibilityFlagPrunesItsItem) {
    // The pointer to member lets one loop switch each flag in turn and look for the item that
    // belongs to it.
    struct Case {
        bool Menu::sInputs::*flag;
        const char* menu;
        const char* item;
    };
    const Case cases[] = {
        {&Menu::sInputs::showExport, "File", "Export"},
        {&Menu::sInputs::showImport, "File", "Import"},
        {&Menu::sInputs::showSelectWriter, "File", "Select Writer"},
        {&Menu::sInputs::showIcpFirmware, "Help", "ICP Firmware Check"},
        {&Menu::sInputs::showProgramLog, "Help", "Program Log Folder"},
    };
    Menu::sInputs shown;
    for (const Case& test : cases) {
        shown.*test.flag = true;
    }
    for (const Case& test : cases) {
        SCOPED_TRACE(test.item);
        // Each round starts again from the inputs with the five flags on, so just one flag differs
        // between the two builds.
        Menu::sInputs inputs = shown;
        Built withIt = Build(inputs);
        std::vector<std::string> texts = Texts(withIt.menu.FindPopup(test.menu));
        EXPECT_NE(std::find(texts.begin(), texts.end(), test.item), texts.end());
        inputs.*test.flag = false;
        Built without = Build(inputs);
        std::vector<std::string> pruned = Texts(without.menu.FindPopup(test.menu));
        // Exactly one item fewer shows that the flag took nothing else with it; the search below
        // shows that the right one went.
        EXPECT_EQ(pruned.size() + 1, texts.size());
        EXPECT_EQ(std::find(pruned.begin(), pruned.end(), test.item), pruned.end());
    }
    // With the flags on, this also fixes the order of the whole File menu, which the loop above
    // does not look at.
    EXPECT_EQ(
        Texts(Build(shown).menu.FindPopup("File")),
        (std::vector<std::string>{"Load", "Save", "Recent", "Export", "Import", "Select Writer", "Exit"}));
}

TEST(QuadrixMenu, ChipItemsGoToTheirSeriesWithGeneratedIds) {
    Menu::sInputs inputs;
    // K243S16 and K243B have different series values yet share the K243 pop-up. K243S16 is given
    // twice on purpose, to see the repeat dropped.
    inputs.chips = {NamedChip("K243S16", 0x500001), NamedChip("K243B", 0x800001), NamedChip("K210X", 0x900001),
                    NamedChip("KVMS", 0x90000F),    NamedChip("KVMG", 0x800005),  NamedChip("K243S16", 0x500001)};
    for (int mode : {0, 1, 2, 3}) {
        SCOPED_TRACE(mode);
        inputs.mode = mode;
        Built built = Build(inputs);
        const Menu& menu = built.menu;
        // Each series owns 100 ids: the last Recent block starts at 5000 + 19 * 100 = 6900, the
        // Chip blocks follow from 7000, and 20 of those end where the tools begin, at 9000.
        EXPECT_EQ(menu.RecentSeries()[0].firstId, 5000);
        EXPECT_EQ(menu.RecentSeries()[19].firstId, 6900);
        EXPECT_EQ(menu.ChipSeries()[0].firstId, 7000);
        EXPECT_EQ(menu.ToolBase(), 9000);
        // K243 Series is the second record: its items count from 7100, the same chip once.
        EXPECT_EQ(menu.ChipSeries()[1].names, (std::vector<std::string>{"K243S16", "K243B"}));
        // An item's id is the first id of its series plus its position, so 7101 is the second K243
        // chip. The dropped repeat takes no id, which leaves 7102 unknown to Lookup.
        ASSERT_NE(menu.FindItem(7101), nullptr);
        EXPECT_EQ(menu.FindItem(7101)->text, "K243B");
        EXPECT_EQ(menu.Lookup(7101).kind, Menu::eKind::Chip);
        EXPECT_EQ(menu.Lookup(7102).kind, Menu::eKind::None);
        EXPECT_EQ(menu.Lookup(Menu::kSave).kind, Menu::eKind::Fixed);
        // The KVM row takes the speech chip in modes 1 and 2, the gang chip otherwise.
        const bool speech = mode == 1 || mode == 2;
        EXPECT_EQ(menu.ChipSeries()[19].names, std::vector<std::string>{speech ? "KVMS" : "KVMG"});
        // The same row is also greyed in the speech modes and enabled in the gang modes, so mode
        // decides both its content and its state.
        EXPECT_EQ(menu.ChipSeries()[19].enabled, speech ? 0 : 1);
    }
}

TEST(QuadrixMenu, EnablingLeavesTheSpeechSeriesGreyAndCheckMarksFollowTheChip) {
    Menu::sInputs inputs;
    inputs.chips = {NamedChip("K243S16", 0x500001), NamedChip("K243S32", 0x500001), NamedChip("K210X", 0x900001)};
    Built built = Build(inputs);
    Menu& menu = built.menu;
    // Only growth of the revision is checked, not its step, so Enable may raise it by more than
    // one.
    const int before = menu.Revision();
    menu.Enable(true);
    EXPECT_GT(menu.Revision(), before);
    EXPECT_TRUE(menu.FindPopup("File")->enabled);
    EXPECT_TRUE(menu.FindPopup("K243 Series")->enabled);
    const sMenuItem* chip = menu.FindPopup("Chip");
    // Looks under Chip alone, since Recent has the same names. The chip pointer is taken once and
    // used again after Enable and CheckChip, so the test relies on both changing the items in
    // place. The name must exist, because the result is dereferenced without a check.
    const auto series = [&](const char* name) {
        return std::find_if(chip->items.begin(), chip->items.end(),
                            [&](const sMenuItem& item) { return item.text == name; });
    };
    EXPECT_TRUE(series("K243 Series")->enabled);
    // K210X gives this series an item, yet it stays grey after Enable(true): having chips is not
    // enough to enable a series under Chip.
    EXPECT_FALSE(series("K210 Series")->enabled);
    EXPECT_FALSE(series("KVD Series")->enabled);
    // Under Recent every series follows the controls.
    const sMenuItem* recent = menu.FindPopup("Recent");
    EXPECT_TRUE(std::all_of(recent->items.begin(), recent->items.end(),
                            [](const sMenuItem& item) { return item.enabled; }));

    menu.Enable(false);
    EXPECT_FALSE(menu.FindPopup("Help")->enabled);
    EXPECT_FALSE(series("K243 Series")->enabled);

    // Items keep the order of the chip list, so K243S32 is item 1. The second call shows that a
    // new mark clears the old one even when it lies in another series.
    menu.CheckChip("K243S32");
    EXPECT_FALSE(series("K243 Series")->items[0].checked);
    EXPECT_TRUE(series("K243 Series")->items[1].checked);
    menu.CheckChip("K210X");
    EXPECT_FALSE(series("K243 Series")->items[1].checked);
    EXPECT_TRUE(series("K210 Series")->items[0].checked);
}

TEST(QuadrixMenu, RecentProjectsGoUnderTheSeriesOfTheirChip) {
    testsupport::TempDir dir;
    const std::string k243 = dir.Write("a.ini", "[CHIP_INFO]\r\nChip_Name=K243S16\r\n");
    const std::string k243b = dir.Write("b.ini", "[CHIP_INFO]\r\nChip_Name=K243B\r\n");
    const std::string unknown = dir.Write("c.ini", "[CHIP_INFO]\r\nChip_Name=NOPE\r\n");
    Menu::sInputs inputs;
    inputs.chips = {NamedChip("K243S16", 0x500001), NamedChip("K243B", 0x800001)};
    // Of five entries two remain: the unknown chip, the file that does not exist and the repeated
    // path are dropped, and the others keep their order.
    inputs.recentProjects = {k243, unknown, dir / "gone.ini", k243b, k243};
    Built built = Build(inputs);
    EXPECT_EQ(Texts(RecentPopup(built.menu, "K243 Series")), (std::vector<std::string>{k243, k243b}));
    EXPECT_TRUE(Texts(RecentPopup(built.menu, "K210 Series")).empty());
    // K243 is series 1, so its Recent ids start at 5100. Dropped entries use up no id, which makes
    // k243b the second item, 5101.
    EXPECT_EQ(built.menu.Lookup(5101).kind, Menu::eKind::Recent);
    EXPECT_EQ(built.menu.Lookup(5101).text, k243b);
    // A rebuild replaces the old entries instead of adding to them, so k243 is gone afterwards.
    built.menu.RebuildRecent({k243b}, inputs.chips);
    EXPECT_EQ(Texts(RecentPopup(built.menu, "K243 Series")), std::vector<std::string>{k243b});
}

TEST(QuadrixMenu, RelatedToolsAreFoundInTheUsersFileThenTheSystemFile) {
    testsupport::TempDir dir;
    testsupport::ScopedEnvironment env;
    // Set before anything is written, so that the profile entries land below the temporary folder
    // and not in the real configuration.
    env.Set("XDG_CONFIG_HOME", dir / "home");
    env.Set("XDG_CONFIG_DIRS", (dir / "system") + ":" + (dir / "other"));
    // The tool files are empty because FindInstall is tested on whether the path exists, not on
    // what the file holds.
    const std::string userTool = dir.Write("bin/user-tool", "");
    const std::string systemTool = dir.Write("bin/system-tool", "");
    platform::UserProfile().WriteProfileString("Mine", "Install", userTool.c_str());
    // Both system folders get the same entries. The different path for Mine shows that the user's
    // file wins over them.
    for (const char* folder : {"system", "other"}) {
        const std::string file = dir / (std::string(folder) + "/Flashpress/Flashpress.ini");
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        WritePrivateProfileStringA("Mine", "Install", "/not/used", file.c_str());
        WritePrivateProfileStringA("Shared", "Install", systemTool.c_str(), file.c_str());
        WritePrivateProfileStringA("Gone", "Install", (dir / "bin/gone").c_str(), file.c_str());
    }
    EXPECT_EQ(relatedtools::FindInstall("Mine"), userTool);
    EXPECT_EQ(relatedtools::FindInstall("Shared"), systemTool);
    EXPECT_EQ(relatedtools::FindInstall("Gone"), std::nullopt) << "a path that is not there";
    EXPECT_EQ(relatedtools::FindInstall("Nowhere"), std::nullopt);

    Menu::sInputs inputs;
    inputs.findTool = &relatedtools::FindInstall;
    // Built by hand rather than through Build, because the tool names must be in the records
    // before the menu is made.
    Built built;
    built.tools[0].ToolName = "Gone";
    built.tools[3].ToolName = "Shared";
    built.tools[7].ToolName = "Mine";
    built.menu.Build(inputs, built.tools);
    EXPECT_EQ(Texts(built.menu.FindPopup("Related Tool")), (std::vector<std::string>{"Shared", "Mine"}));
    // Ids count the tools found, not the slots: slot 3 gets 9000 and slot 7 gets 9001, while slot
    // 0 is not found and keeps an empty command.
    EXPECT_EQ(built.tools[3].CommandId, 9000);
    EXPECT_EQ(built.tools[7].CommandId, 9001);
    EXPECT_EQ(built.tools[7].InstallCommand, userTool);
    EXPECT_EQ(built.tools[0].InstallCommand, "");
    EXPECT_EQ(built.menu.Lookup(9001).kind, Menu::eKind::Tool);

    // No tool found: the pop-up itself goes.
    built.tools = {};
    built.tools[0].ToolName = "Nowhere";
    built.menu.Build(inputs, built.tools);
    EXPECT_EQ(built.menu.FindPopup("Related Tool"), nullptr);
    EXPECT_EQ(Texts(built.menu.FindPopup("Help")).front(), "Application Folder");
}

TEST(QuadrixMenu, TheIcpFirmwareChoiceWritesThePathsWhoseFilesExist) {
    testsupport::TempDir dir;
    const std::string ini = dir / "Diag/mUsbIce.ini";
    // The temporary folder plays the program's folder; the paths written to the settings are
    // relative to it and start with "./Diag/".
    const std::string exe = dir.Path().string();
    EXPECT_FALSE(icpfirmware::Choose(Menu::kNormalFirmware, exe, ini)) << "no settings file, nothing written";
    EXPECT_FALSE(std::filesystem::exists(ini));
    EXPECT_EQ(icpfirmware::CurrentPath(ini), std::nullopt);

    dir.Write("Diag/mUsbIce.ini", "[K210]\r\nUsbFwPath=old\r\nUsbHIDFwPath=oldhid\r\n");
    // Opens the file anew for each read, so it sees what Choose has just written. A missing key
    // reads as an empty text.
    const auto value = [&](const char* key) {
        return platform::PrivateProfile(ini).Read("K210", key).value_or("");
    };
    // Only the HID firmware present: only its path changes.
    dir.Write("Diag/Hid_Tessaron_AutoProg.bin", "");
    // One existing file out of the two is enough for success.
    EXPECT_TRUE(icpfirmware::Choose(Menu::kFactoryFirmware, exe, ini));
    EXPECT_EQ(value("UsbFwPath"), "old");
    EXPECT_EQ(value("UsbHIDFwPath"), "./Diag/Hid_Tessaron_AutoProg.bin");
    dir.Write("Diag/KVDIceFw.bin", "");
    dir.Write("Diag/Hid_Tessaron.bin", "");
    icpfirmware::Choose(Menu::kNormalFirmware, exe, ini);
    EXPECT_EQ(value("UsbFwPath"), "./Diag/KVDIceFw.bin");
    EXPECT_EQ(value("UsbHIDFwPath"), "./Diag/Hid_Tessaron.bin");
    dir.Write("Diag/KVDDetFw.bin", "");
    icpfirmware::Choose(Menu::kAutoFirmware, exe, ini);
    EXPECT_EQ(value("UsbFwPath"), "./Diag/KVDDetFw.bin");
    EXPECT_EQ(value("UsbHIDFwPath"), "./Diag/Hid_Tessaron.bin") << "the auto version has no HID firmware";

    // The mark at start follows the path, and only with the item shown.
    struct Case {
        // The firmware path given to the menu, and the id of the item that should carry the mark;
        // 0 stands for no mark.
        const char* path;
        int32_t checked;
    };
    // The file names do not follow the names of the choices: KVDAutoFw.bin marks the factory item,
    // and KVDDetFw.bin the auto item.
    const Case cases[] = {{"./Diag/KVDAutoFw.bin", Menu::kFactoryFirmware},
                          {"./Diag/KVDDetFw.bin", Menu::kAutoFirmware},
                          {"./Diag/KVDIceFw.bin", Menu::kNormalFirmware},
                          {"", 0}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.path);
        Menu::sInputs inputs;
        inputs.showIcpFirmware = true;
        inputs.icpFirmwarePath = test.path;
        Built built = Build(inputs);
        // Comparing each item, not just the expected one, also catches a second mark left on.
        for (const sMenuItem& item : built.menu.FindPopup("ICP Firmware Check")->items) {
            EXPECT_EQ(item.checked, item.id == test.checked) << item.text;
        }
    }
}

} // namespace
