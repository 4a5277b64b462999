// A project file of arbitrary bytes loaded into the main dialog as a whole: the rows' file lists,
// their check marks, the chip and its page, the writer pages' own sections. The load never crashes
// and a row lists only files that exist. (No save here: a save goes through the safe writer key by
// key, a flush to disk each, which would slow the run to a few inputs a second.)
#include "App/CQuadrixDlg.h"
#include "Common/FileIO/CZoIniFile.h"
#include "Platform/Prompt.h"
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

void CheckAt(bool condition, int line) {
    if (!condition) {
        std::fprintf(stderr, "check failed at line %d\n", line);
        std::abort();
    }
}
#define Check(condition) CheckAt(condition, __LINE__)

class SilentPrompt final : public platform::IPrompt {
public:
    int Ask(HWND, std::string_view, std::string_view, UINT style) override {
        return platform::CautiousAnswer(style);
    }
};

class NoWindow final : public IQuadrixDlgWindow {
public:
    void SetTimer(UINT, UINT) override {}
    void KillTimer(UINT) override {}
    void ShowState() override {}
    void CreatePageWindow(const sWriterPageRow&, CMyDialog&) override {}
    int RunWriterSelect(CDlgWriterSelect&) override { return IDCANCEL; }
    std::string AskOpenFile(std::string_view, std::string_view) override { return {}; }
    void CloseMainWindow() override {}
    void Raise() override {}
};

// A writer page that keeps one value in the project.
class ConfigPage final : public CMyDialog {
public:
    void SaveConfig(CZoIniFile& ini) override { ini.WriteString("WRITER_CONFIG", "Value", value.c_str()); }
    void LoadConfig(CZoIniFile& ini) override { value = ini.GetString("WRITER_CONFIG", "Value", "").str(); }
    std::string value;
};

std::vector<sWriterPageRow> Table() {
    std::vector<sWriterPageRow> table;
    for (int kind : {sWriterPageRow::kSonavel1, sWriterPageRow::kSonavel2}) {
        sWriterPageRow row;
        row.kind = kind;
        row.mode = 0;
        row.stopOrder = kind;
        row.makePage = [] { return std::unique_ptr<CMyDialog>(std::make_unique<ConfigPage>()); };
        table.push_back(row);
    }
    return table;
}

sChipInfo Chip(const std::string& name, DWORD series) {
    sChipInfo chip;
    chip.ChipName = name;
    chip.SeriesEnum = series;
    chip.ApRomSize = 0x8000;
    chip.ErasePageSize = 0x200;
    chip.LdRomSize = 0x1000;
    chip.EmbeddedSPIFSize = 0x100000;
    return chip;
}

struct sRun {
    std::optional<platform::UniqueTempFolder> folder = platform::UniqueTempFolder::Create({}, "fuzz-project");
    SilentPrompt prompt;
    platform::ScopedPrompt scope{prompt};
    NoWindow window;
};

sRun& Run() {
    static sRun run;
    return run;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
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
    g_ChipInfoList = {Chip("K243S16", 0x500001), Chip("K248", 0x200002),  Chip("K248B392", 0x200001),
                      Chip("K247", 0x600002),    Chip("K242", 0x600001),  Chip("K210H", 0x90000D),
                      Chip("KVDOTP", 0x900006),  Chip("Q07333", 0x100001), Chip("ODD", 0x700001)};
    std::ofstream(run.folder->Path() + "/a.bin") << "a";
    std::ofstream(run.folder->Path() + "/b.bin") << "b";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sRun& run = Run();
    // A dialog of its own for each input: a load must stand on the project alone.
    CQuadrixDlg dialog(Table());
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
