// Stand-ins the project tests (and the project fuzz target) share: a main window that shows
// nothing and asks nothing, a writer page that keeps one value in the project, a page table of
// two such pages, and a chip record with the sizes the project rows read.
#pragma once

#include "App/CQuadrixDlg.h"
#include "Common/FileIO/CZoIniFile.h"
#include "Writers/ChipDatabase.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace projecttest {

class NoWindow : public IQuadrixDlgWindow {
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

class ConfigPage : public CMyDialog {
public:
    void SaveConfig(CZoIniFile& ini) override { ini.WriteString("WRITER_CONFIG", "Value", value.c_str()); }
    void LoadConfig(CZoIniFile& ini) override { value = ini.GetString("WRITER_CONFIG", "Value", "").str(); }
    std::string value;
};

// The two Sonavel pages, each a ConfigPage.
inline std::vector<sWriterPageRow> ConfigPageTable() {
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

inline sChipInfo Chip(const std::string& name, DWORD series) {
    sChipInfo chip;
    chip.ChipName = name;
    chip.SeriesEnum = series;
    chip.ApRomSize = 0x8000;
    chip.ErasePageSize = 0x200;
    chip.LdRomSize = 0x1000;
    chip.EmbeddedSPIFSize = 0x100000;
    return chip;
}

} // namespace projecttest
