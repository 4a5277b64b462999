// The program log through the outside library: each way loading it can end, and "Clear Log".
#include "IcpPageTestSupport.h"

#include <filesystem>

using icptest::IcpPageTest;

// The page is ready to log only if the library loads and its `Initialize` succeeds. A library
// without `Initialize` fails silently, while the other two failures each ask one question.
TEST_F(IcpPageTest, ProgramLogLoadsOrSaysWhyNot) {
    struct Case {
        const char* name;
        const char* library; // null: none in the program folder
        int result;
        std::string question; // "" none; "@" stands for the quoted library path
    };
    const std::vector<Case> cases = {
        {"no library", nullptr, 0, "Load library fail.\r\nPath:@"},
        {"answers", FLASHPRESS_QUILLSTAND_FULL, 1, ""},
        {"without Initialize", FLASHPRESS_QUILLSTAND_NO_INITIALIZE, 0, ""},
        {"Initialize refuses", FLASHPRESS_QUILLSTAND_FAILING, 0, "The log template is missing"},
    };
    const std::string path = (env.dir.Path() / "exe" / "Quillstand.so").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the library left by the row before, or "no library" could not be tested in any
        // other position. A missing file is no error for `remove`.
        std::filesystem::remove(path);
        if (c.library != nullptr) {
            env.InstallLibrary(c.library, "Quillstand.so");
        }
        const size_t asked = Questions().size();
        auto page = MakePage();
        EXPECT_EQ(page->LoadProgramLog(), c.result);
        EXPECT_EQ(page->IsProgramLoggerReady(), c.result == 1);
        if (c.question.empty()) {
            EXPECT_EQ(Questions().size(), asked);
        } else {
            ASSERT_EQ(Questions().size(), asked + 1);
            std::string expected = c.question;
            // Only the row with '@' gets the path put in, with quotes around it; the other texts
            // are compared as they stand.
            if (const size_t at = expected.find('@'); at != std::string::npos) {
                expected.replace(at, 1, "\"" + path + "\"");
            }
            EXPECT_EQ(Questions().back(), expected);
        }
        page->OnDestroy();
    }
}

TEST_F(IcpPageTest, ClearLogRestartsTheObjectsLog) {
    env.InstallLibrary(FLASHPRESS_QUILLSTAND_FULL, "Quillstand.so");
    g_GlobalSetting.IsSupportProgramLogToExcel = 1;
    g_GlobalSetting.Mode = 0;
    g_GlobalSetting.FlashFile = env.dir.Write("objects/Tone.obj", "object");
    // The log that belongs to the object: same base name, `Tone`, in the log folder.
    const std::string log = env.dir.Write("logs/Tone.xlsx", "run 1\nrun 2\n");
    auto page = MakePage();
    EXPECT_FALSE(page->OnClearLog()) << "nothing loaded yet";
    // Loads the log library as part of setting up the dialog, because the program log setting was
    // switched on above.
    page->InitializeDialog();
    EXPECT_TRUE(page->IsProgramLoggerReady());
    EXPECT_TRUE(page->Shown()[sIcpPageShown::ClearLog].Shown);
    EXPECT_TRUE(page->OnClearLog());
    EXPECT_EQ(ReadFile(log), "");
    // The setting is looked at on each click: the library is still loaded, yet clearing is refused
    // once the log is switched off.
    g_GlobalSetting.IsSupportProgramLogToExcel = 0;
    EXPECT_FALSE(page->OnClearLog());
}
