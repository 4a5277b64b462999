// A project file of arbitrary bytes loaded into the main dialog as a whole: the rows' file lists,
// their check marks, the chip and its page, the writer pages' own sections. The load never crashes
// and a row lists only files that exist. (No save here: a save goes through the safe writer key by
// key, a flush to disk each, which would slow the run to a few inputs a second.)
#include "App/CQuadrixDlg.h"
#include "App/Project/ProjectTestDoubles.h"
#include "Common/FileIO/CZoIniFile.h"
#include "FuzzCheck.h"
#include "Platform/UniqueTempFolder.h"
#include "Settings/sGlobalSetting.h"
#include "Writers/ChipDatabase.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using fuzzsupport::Check;
using projecttest::Chip;

struct sRun {
    std::optional<platform::UniqueTempFolder> folder = platform::UniqueTempFolder::Create({}, "fuzz-project");
    projecttest::NoWindow window;
};

sRun& Run() {
    static sRun run;
    return run;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::SilentPrompts();
    sRun& run = Run();
    Check(run.folder.has_value());
    // The recent-project list and the named locks stay in the run's folder.
    setenv("XDG_CONFIG_HOME", (run.folder->Path() + "/config").c_str(), 1);
    setenv("FLASHPRESS_RUNTIME_DIR", (run.folder->Path() + "/run").c_str(), 1);
    unsetenv("FLASHPRESS_SIM");
    g_GlobalSetting.Mode = 0;
    g_GlobalSetting.WriterId = 0;
    g_GlobalSetting.DefaultChip = "K243S16";
    // One chip for each kind of chip page, and one without a page.
    g_ChipInfoList = {Chip("K243S16", 0x500001), Chip("K248", 0x200002),   Chip("K248B392", 0x200001),
                      Chip("K247", 0x600002),    Chip("K242", 0x600001),   Chip("K210H", 0x90000D),
                      Chip("KVDOTP", 0x900006),  Chip("Q07333", 0x100001), Chip("ODD", 0x700001)};
    std::ofstream(run.folder->Path() + "/a.bin") << "a";
    std::ofstream(run.folder->Path() + "/b.bin") << "b";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sRun& run = Run();
    // A dialog of its own for each input: a load must stand on the project alone.
    CQuadrixDlg dialog(projecttest::ConfigPageTable());
    Check(dialog.OnInitDialog(run.window));
    const std::string project = run.folder->Path() + "/p.ini";
    {
        std::ofstream out(project, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    Check(dialog.LoadProject(project, 0));
    for (int row = 1; row <= CQuadrixDlg::kRowCount; ++row) {
        CMyFileCombobox& combo = dialog.Combo(row);
        for (int entry = 0; entry < combo.GetCount(); ++entry) {
            std::string file;
            combo.GetFile(entry, file);
            Check(std::filesystem::is_regular_file(file));
        }
    }
    return 0;
}
