/*
 * Calls the operations of CMyDialog through a base reference, the way a main dialog holding pages
 * of several kinds would, so that virtual dispatch decides what runs. One page notes its calls in
 * order. The other overrides only InitializeDialog, so its remaining calls land in the base class
 * and must leave no trace on disk.
 */
#include "Dialogs/CMyDialog.h"

#include "Common/FileIO/CZoIniFile.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// A page that supports only some operations, as most pages do.
class InitOnlyPage : public CMyDialog {
public:
    void InitializeDialog() override { ++initialized; }
    int initialized = 0;
};

class RecordingPage : public CMyDialog {
public:
    void InitializeDialog() override { calls.push_back("InitializeDialog"); }
    void StopAll() override { calls.push_back("StopAll"); }
    void SaveConfig(CZoIniFile& ini) override {
        calls.push_back("SaveConfig " + std::string(ini.GetFilePath().c_str()));
    }
    void LoadConfig(CZoIniFile& ini) override {
        calls.push_back("LoadConfig " + std::string(ini.GetFilePath().c_str()));
    }
    void EnableConfig(bool enable) override {
        calls.push_back(enable ? "EnableConfig(1)" : "EnableConfig(0)");
    }
    // One list for all five operations, so a single comparison checks order, number of calls and
    // arguments together.
    std::vector<std::string> calls;
};

} // namespace

TEST(CMyDialog, TheMainDialogReachesEachOverrideThroughTheBase) {
    RecordingPage page;
    CMyDialog& base = page;
    CZoIniFile project(C_CUString("/projects/a.ini"));
    // The order the main dialog keeps: built first, then saved, loaded, locked around a run.
    base.InitializeDialog();
    base.SaveConfig(project);
    base.LoadConfig(project);
    base.EnableConfig(false);
    base.EnableConfig(true);
    base.StopAll();
    EXPECT_EQ(page.calls, (std::vector<std::string>{"InitializeDialog", "SaveConfig /projects/a.ini",
                                                    "LoadConfig /projects/a.ini", "EnableConfig(0)",
                                                    "EnableConfig(1)", "StopAll"}));
}

TEST(CMyDialog, OperationsAPageDoesNotOverrideDoNothing) {
    testsupport::TempDir dir;
    // Only the name is built here; nothing in this test creates the file, so its existence at the
    // end would mean that SaveConfig wrote it.
    const std::string path = dir / "project.ini";
    InitOnlyPage page;
    CMyDialog& base = page;
    CZoIniFile project(C_CUString(path.c_str()));
    base.StopAll();
    base.SaveConfig(project);
    base.LoadConfig(project);
    base.EnableConfig(false);
    // Comes last, so a count of 1 also shows that none of the inherited calls above led into
    // InitializeDialog.
    base.InitializeDialog();
    EXPECT_EQ(page.initialized, 1);
    EXPECT_FALSE(std::filesystem::exists(path)) << "the default save writes nothing";
}
