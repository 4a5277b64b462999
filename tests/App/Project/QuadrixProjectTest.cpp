// Projects of the main window: what a save writes, what a load gives back, and the lists kept in
// the user's profile (recent projects, the rows' files).
#include "App/CQuadrixDlg.h"
#include "App/Project/ProjectTestDoubles.h"
#include "App/Project/CRecentProjects.h"
#include "App/Project/RowFileLists.h"
#include "Common/FileIO/CZoIniFile.h"
#include "Platform/PrivateProfile.h"
#include "Platform/Prompt.h"
#include "Platform/ScopedEnvironment.h"
#include "Platform/UserProfile.h"
#include "Settings/sGlobalSetting.h"
#include "Support/TempDir.h"
#include "Writers/ChipDatabase.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using Row = sWriterPageRow;
using projecttest::Chip;
using projecttest::ConfigPage;
using projecttest::NoWindow;

// The cast is unchecked; it holds because each row of ConfigPageTable makes a ConfigPage. A page
// from another table must not be passed here.
ConfigPage& Config(CMyDialog& page) {
    return static_cast<ConfigPage&>(page);
}

std::string Value(const std::string& file, const char* section, const char* key) {
    return platform::PrivateProfile(file).Read(section, key).value_or("<none>");
}

// A test builds its window with Start, and a second Start in the same test plays the restarted
// program. Rows 1 to 4 are the APROM, LDROM, SPI flash and data flash files. The globals are
// shared by both windows and are reset per test, not per Start.
class QuadrixProjectTest : public ::testing::Test {
protected:
    QuadrixProjectTest() {
        m_env.Set("XDG_CONFIG_HOME", m_dir / "config");
        m_env.Set("FLASHPRESS_RUNTIME_DIR", m_dir / "run");
        m_env.Unset("FLASHPRESS_SIM");
        sGlobalSetting& s = g_GlobalSetting;
        s.Mode = 0;
        s.WriterId = 0;
        s.SupportWriter.clear();
        s.DefaultChip = "K243S16";
        // K243S16 is the default, K243W is a second chip that a project can switch to, and the
        // series of ODD has no chip page.
        g_ChipInfoList = {Chip("K243S16", 0x500001), Chip("K243W", 0x500002), Chip("ODD", 0x700001)};
    }
    ~QuadrixProjectTest() override {
        g_GlobalSetting.CurrentChip.Reset();
        // The loop runs over addresses because a braced list of strings would hold copies, and
        // clearing those would leave the globals as they were.
        for (std::string* path : {&g_GlobalSetting.FlashFile, &g_GlobalSetting.LDROMFile,
                                  &g_GlobalSetting.SPIFlashFile, &g_GlobalSetting.DataFlashFile}) {
            path->clear();
        }
        g_ChipInfoList.clear();
    }
    std::unique_ptr<CQuadrixDlg> Start() {
        auto dialog = std::make_unique<CQuadrixDlg>(projecttest::ConfigPageTable());
        EXPECT_TRUE(dialog->OnInitDialog(m_window));
        return dialog;
    }
    // The file has to exist on disk, since loading a list skips paths that are missing. Its
    // content is its own name.
    std::string File(const std::string& name) { return m_dir.Write(name, name); }
    // A temporary project file left in the folder.
    bool LeftOver() const {
        for (const auto& entry : std::filesystem::directory_iterator(m_dir.Path())) {
            // rfind with position 0 tests for a prefix: ".p.ini.x" matches and "p.ini" does not.
            // The check therefore serves only projects saved as p.ini, directly in the temporary
            // folder.
            if (entry.path().filename().string().rfind(".p.ini.", 0) == 0) {
                return true;
            }
        }
        return false;
    }

    testsupport::TempDir m_dir;
    testsupport::ScopedEnvironment m_env;
    NoWindow m_window;
};

TEST_F(QuadrixProjectTest, ARoundTripGivesBackRowsBoxesChipAndPages) {
    const std::string a1 = File("a1.bin"), a2 = File("a2.bin"), a3 = File("a3.bin");
    const std::string spi = File("spi.bin");
    const std::string project = m_dir / "p.ini";
    {
        // The first window lives in its own block, so it is gone before the load. Its combo lists
        // and page values can come back only through the project file.
        std::unique_ptr<CQuadrixDlg> dialog = Start();
        ASSERT_EQ(dialog->SelectChip("K243W"), 1);
        // Each call appends to row 1's list, giving the order a1, a2, a3.
        for (const std::string& file : {a1, a2, a3}) {
            dialog->SetRowFile(1, file);
        }
        // The middle file selected: it is written last.
        dialog->Combo(1).SetCurSel(1);
        dialog->SetRowFile(3, spi);
        dialog->SetRowChecked(2, false);
        Config(*dialog->WriterPage(Row::kSonavel2)).value = "kept";
        ASSERT_TRUE(dialog->SaveProject(project, 0)) << dialog->ProjectError();
        EXPECT_TRUE(dialog->RecentProjects().Paths().empty()) << "remember 0 leaves the recent list";
    }
    EXPECT_EQ(Value(project, "CHIP_INFO", "Chip_Name"), "K243W");
    // With a2 selected at index 1, the others keep their order and a2 moves to the end: a1, a3,
    // a2.
    EXPECT_EQ(Value(project, "APROM_FILE", "FILE0"), a1);
    EXPECT_EQ(Value(project, "APROM_FILE", "FILE1"), a3);
    EXPECT_EQ(Value(project, "APROM_FILE", "FILE2"), a2);
    EXPECT_EQ(Value(project, "LDROM_FILE", "Enable"), "0");
    EXPECT_EQ(Value(project, "SPIFLASH_FILE", "FILE0"), spi);
    EXPECT_EQ(Value(project, "SPIFLASH_FILE", "Enable"), "1");
    EXPECT_EQ(Value(project, "WRITER_CONFIG", "Value"), "kept");
    EXPECT_FALSE(platform::PrivateProfile(project).KeyNames("CHIP_CONFIG").empty());
    EXPECT_FALSE(LeftOver()) << "no temporary file stays beside the project";

    std::unique_ptr<CQuadrixDlg> dialog = Start();
    ASSERT_TRUE(dialog->LoadProject(project, 1));
    EXPECT_EQ(g_GlobalSetting.CurrentChip.ChipName, "K243W");
    EXPECT_EQ(dialog->Combo(1).GetCount(), 3);
    // The order of the files carries the selection. a2 was written as FILE2, so it comes back at
    // index 2 and not at the index 1 it had before the save.
    EXPECT_EQ(dialog->Combo(1).GetCurSel(), 2);
    EXPECT_EQ(g_GlobalSetting.FlashFile, a2) << "the selected file is selected again";
    EXPECT_EQ(g_GlobalSetting.SPIFlashFile, spi);
    EXPECT_FALSE(dialog->Shown().rows[1].checked);
    EXPECT_EQ(g_GlobalSetting.UseLDROMFile, 0);
    EXPECT_EQ(g_GlobalSetting.UseSPIFlashFile, 1);
    EXPECT_EQ(Config(*dialog->WriterPage(Row::kSonavel2)).value, "kept");
    // The second argument of LoadProject is 1, so this load puts the project on the recent list,
    // where the save with 0 did not.
    EXPECT_EQ(dialog->RecentProjects().Paths(), std::vector<std::string>{project});

    // The chip page's own section goes through the page: a saved option comes back.
    const std::string again = m_dir / "again.ini";
    ASSERT_TRUE(dialog->SaveProject(again, 0));
    // Compares the key names of the two saves, not their values.
    EXPECT_EQ(platform::PrivateProfile(again).KeyNames("CHIP_CONFIG"),
              platform::PrivateProfile(project).KeyNames("CHIP_CONFIG"));
}

TEST_F(QuadrixProjectTest, AnUnknownChipStillLoadsTheRowsAndARowWithoutFilesForgetsItsFile) {
    const std::string aprom = File("a.bin");
    const std::string ldrom = File("l.bin");
    const std::string project = m_dir / "p.ini";
    // The project is written by hand and has no LDROM section; that is what makes row 2 empty
    // after the load.
    WritePrivateProfileStringA("CHIP_INFO", "Chip_Name", "NOPE", project.c_str());
    WritePrivateProfileStringA("APROM_FILE", "FILE0", aprom.c_str(), project.c_str());
    WritePrivateProfileStringA("APROM_FILE", "FILE1", (m_dir / "gone.bin").c_str(), project.c_str());
    WritePrivateProfileStringA("APROM_FILE", "Enable", "1", project.c_str());

    // The scripted prompt records the question so that it can be compared below. The scope is
    // declared after the prompt, so it is destroyed first and never outlives the object it refers
    // to.
    platform::ScriptedPrompt prompt;
    platform::ScopedPrompt scope(prompt);
    std::unique_ptr<CQuadrixDlg> dialog = Start();
    dialog->SetRowFile(2, ldrom);
    // Makes sure there is a file to forget; without it the empty LDROMFile after the load would
    // prove nothing.
    ASSERT_EQ(g_GlobalSetting.LDROMFile, ldrom);
    ASSERT_TRUE(dialog->LoadProject(project, 0));
    ASSERT_EQ(prompt.Questions().size(), 1u);
    EXPECT_EQ(prompt.Questions()[0].text, "The Chip NOPE is not support.");
    // A chip that is not in the list leaves the current one, here the default, and does not stop
    // the load.
    EXPECT_EQ(g_GlobalSetting.CurrentChip.ChipName, "K243S16");
    EXPECT_EQ(g_GlobalSetting.FlashFile, aprom) << "the missing file is skipped";
    EXPECT_EQ(dialog->Combo(1).GetCount(), 1);
    EXPECT_EQ(dialog->Combo(2).GetCount(), 0);
    EXPECT_EQ(g_GlobalSetting.LDROMFile, "") << "an empty row programs nothing";
    EXPECT_FALSE(dialog->Shown().rows[1].checked);

    // A project that does not exist fails the load and is not remembered, although 1 is passed.
    EXPECT_FALSE(dialog->LoadProject(m_dir / "none.ini", 1));
    EXPECT_TRUE(dialog->RecentProjects().Paths().empty());
}

TEST_F(QuadrixProjectTest, AChipWithoutPageIsNamedAndTheSaveGoesOn) {
    platform::ScriptedPrompt prompt;
    platform::ScopedPrompt scope(prompt);
    std::unique_ptr<CQuadrixDlg> dialog = Start();
    // Selecting succeeds even though the chip has no page; the selection and the save together
    // must ask exactly one question.
    ASSERT_EQ(dialog->SelectChip("ODD"), 1);
    Config(*dialog->WriterPage(Row::kSonavel1)).value = "v";
    const std::string project = m_dir / "p.ini";
    ASSERT_TRUE(dialog->SaveProject(project, 0));
    ASSERT_EQ(prompt.Questions().size(), 1u);
    // The series is printed in hexadecimal without a prefix: 0x700001 gives 700001.
    EXPECT_EQ(prompt.Questions()[0].text, "UnKnow Series Type: 700001");
    EXPECT_EQ(Value(project, "WRITER_CONFIG", "Value"), "v");
}

TEST_F(QuadrixProjectTest, AFailedSaveKeepsTheOldProject) {
    // Written as raw text, so that the comparison after the failed save covers the whole file,
    // line ends included.
    const std::string project = m_dir.Write("p.ini", "[CHIP_INFO]\r\nChip_Name=K243W\r\n");
    // A file name holding a line break cannot go into an INI line.
    const std::string odd = File("odd\nname.bin");
    std::unique_ptr<CQuadrixDlg> dialog = Start();
    dialog->SetRowFile(1, odd);
    // Saving with 1 would remember the project on success; the empty recent list below shows that
    // a failed save does not.
    EXPECT_FALSE(dialog->SaveProject(project, 1));
    EXPECT_NE(dialog->ProjectError().find(project), std::string::npos) << dialog->ProjectError();
    // Which value, and why.
    EXPECT_NE(dialog->ProjectError().find("cannot store a line break"), std::string::npos) << dialog->ProjectError();
    EXPECT_EQ(testsupport::ReadAll(project), "[CHIP_INFO]\r\nChip_Name=K243W\r\n");
    EXPECT_TRUE(dialog->RecentProjects().Paths().empty());
    EXPECT_FALSE(LeftOver());

    // A folder that cannot take the temporary file.
    EXPECT_FALSE(dialog->SaveProject(m_dir / "no/such/p.ini", 0));
    EXPECT_NE(dialog->ProjectError().find("no/such"), std::string::npos);
}

// The save goes through the one output open: a hard link at the project's name is replaced, not
// written through; a folder reached through another user's link takes no temporary file, and the
// failure says why.
TEST_F(QuadrixProjectTest, TheSaveWritesNothingThroughWhatWasPlanted) {
    // A hard link gives one file two names. Writing in place under linked.ini would change
    // victim.ini too, whereas putting a new file at that name leaves the old content under
    // victim.ini. The two checks after the save need both halves: old text in one, new project in
    // the other.
    std::unique_ptr<CQuadrixDlg> dialog = Start();
    const std::string victim = m_dir.Write("victim.ini", "keep me");
    const std::string linked = m_dir / "linked.ini";
    ASSERT_EQ(::link(victim.c_str(), linked.c_str()), 0);
    EXPECT_TRUE(dialog->SaveProject(linked, 0)) << dialog->ProjectError();
    EXPECT_EQ(testsupport::ReadAll(victim), "keep me");
    EXPECT_EQ(Value(linked, "CHIP_INFO", "Chip_Name"), "K243S16");
    // Without root the test ends here and still passes, so the symbolic link half is exercised
    // only in a run as root.
    if (::geteuid() != 0) {
        return; // only root can give a link to another user
    }
    const std::filesystem::path elsewhere = m_dir.Path() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    const std::filesystem::path theirs = m_dir.Path() / "theirs";
    std::filesystem::create_symlink(elsewhere, theirs);
    // lchown changes the owner of the link itself; chown would follow it and change the folder.
    // 65534 merely has to differ from the user running the test.
    ASSERT_EQ(::lchown(theirs.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(dialog->SaveProject((theirs / "p.ini").string(), 0));
    EXPECT_NE(dialog->ProjectError().find("refusing to follow the symbolic link " + theirs.string() + " of uid 65534"),
              std::string::npos)
        << dialog->ProjectError();
    // Neither the project nor a temporary file may have reached the folder behind the link.
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
}

// The list runs from oldest to newest. Remembering p0 to p10 pushes p0 out, and remembering p5
// again moves it to the end without a second entry.
TEST(RecentProjects, ElevenProjectsKeepTheNewestTenAndMissingFilesAreSkipped) {
    testsupport::TempDir dir;
    const platform::UserProfile profile(dir / "profile.ini");
    CRecentProjects recent(profile);
    std::vector<std::string> paths;
    for (int n = 0; n < 11; ++n) {
        paths.push_back(dir.Write("p" + std::to_string(n) + ".ini", "x"));
        recent.Remember(paths.back());
    }
    recent.Remember(paths[5]);
    std::vector<std::string> expected(paths.begin() + 1, paths.end());
    // Index 4 is p5, because the copy starts at p1. After the push the list is p1, p2, p3, p4, p6,
    // p7, p8, p9, p10, p5, which is ten entries, so the newest sits under FilePath_9.
    expected.erase(expected.begin() + 4);
    expected.push_back(paths[5]);
    EXPECT_EQ(recent.Paths(), expected);
    EXPECT_EQ(profile.GetProfileString("Recent File", "FilePath_9"), paths[5]);

    std::filesystem::remove(paths[1]);
    // A second object on the same profile has to read the list from the file. With p1 deleted from
    // disk it returns the other nine in unchanged order.
    CRecentProjects read(profile);
    read.Load();
    expected.erase(expected.begin());
    EXPECT_EQ(read.Paths(), expected);
}

TEST_F(QuadrixProjectTest, TheRowsListsSurviveARestartWithTheSelectedFileLast) {
    const std::string a1 = File("a1.bin"), a2 = File("a2.bin"), d = File("d.bin");
    {
        std::unique_ptr<CQuadrixDlg> dialog = Start();
        dialog->SetRowFile(1, a1);
        dialog->SetRowFile(1, a2);
        // Selects a1, the first of the two, so the list is stored as a2, a1.
        dialog->Combo(1).SetCurSel(0);
        dialog->SetRowFile(4, d);
        // The lists are saved when the window is destroyed, so the test calls OnDestroy itself
        // before it reads the profile.
        dialog->OnDestroy();
    }
    // The default profile lies under XDG_CONFIG_HOME, which the fixture points into the temporary
    // folder; the dialog wrote to that same place.
    const platform::UserProfile profile;
    EXPECT_EQ(profile.GetProfileString("APROM_FILE", "FILE0"), a2);
    EXPECT_EQ(profile.GetProfileString("APROM_FILE", "FILE1"), a1);
    EXPECT_EQ(profile.GetProfileString("DATAFLASH_FILE", "FILE0"), d);

    // With a2 gone the restart must drop FILE0 and still take FILE1, so a1 moves up to index 0.
    std::filesystem::remove(a2);
    std::unique_ptr<CQuadrixDlg> dialog = Start();
    EXPECT_EQ(dialog->Combo(1).GetItemTexts().size(), 1u);
    std::string first;
    dialog->Combo(1).GetFile(0, first);
    EXPECT_EQ(first, a1);
    EXPECT_EQ(dialog->Combo(4).GetCount(), 1);
}

} // namespace
