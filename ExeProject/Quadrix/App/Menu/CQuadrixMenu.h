// The main window's menu bar as a model: the fixed File, Chip and Help menus, pruned by the
// supported series and the settings' visibility flags, and filled with the chips per series, the
// recent projects per series and the related tools. The view draws it (and draws it again after
// Revision() changed); commands come back by id.
//
// Generated items take ids from 5000 up: the recent series first (5000, 5100, ...), then the chip
// series in steps of 100, then the related tools.
#pragma once

#include "App/Menu/sMenuItem.h"
#include "App/Menu/sSeriesRecord.h"
#include "Settings/sChipInfo.h"
#include "Settings/sToolItem.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CQuadrixMenu {
public:
    static constexpr int32_t kLoad = 0x8004;
    static constexpr int32_t kSave = 0xE103;
    static constexpr int32_t kExport = 0x8021;
    static constexpr int32_t kImport = 0x8022;
    static constexpr int32_t kSelectWriter = 0x803D;
    static constexpr int32_t kExit = 0x801E;
    static constexpr int32_t kToolPlaceholder = 0x8033;
    static constexpr int32_t kApplicationFolder = 0x8034;
    static constexpr int32_t kProgramLogFolder = 0x806C;
    static constexpr int32_t kViewHelp = 0x8005;
    static constexpr int32_t kNormalFirmware = 0x8043;
    static constexpr int32_t kFactoryFirmware = 0x8042;
    static constexpr int32_t kAutoFirmware = 0x8076;
    static constexpr int32_t kAbout = 0x8006;
    static constexpr int32_t kFirstGeneratedId = 5000;
    static constexpr int32_t kSeriesStep = 100;
    static constexpr size_t kSeriesCount = 20;

    // What the menu is built from.
    struct sInputs {
        int32_t mode = 0;
        std::vector<std::string> supportSeries;
        bool showExport = false;
        bool showImport = false;
        bool showIcpFirmware = false;
        bool showSelectWriter = false;
        bool showProgramLog = false;
        std::vector<sChipInfo> chips;
        std::vector<std::string> recentProjects;
        // The install command of a tool, when one is found and names an existing path.
        std::function<std::optional<std::string>(const std::string& tool)> findTool;
        // "UsbFwPath" of the box settings file; nullopt when the file does not exist.
        std::optional<std::string> icpFirmwarePath;
    };

    // What a command id stands for.
    enum class eKind { None, Fixed, Recent, Chip, Tool };
    struct sCommand {
        eKind kind = eKind::None;
        std::string text;
    };

    // Builds the bar; `tools` receive the install commands found (empty when none).
    void Build(const sInputs& inputs, std::array<sToolItem, 20>& tools);
    // Fills the recent pop-ups again (after a project was saved or loaded).
    void RebuildRecent(const std::vector<std::string>& projects, const std::vector<sChipInfo>& chips);
    // WM_USER+3: every menu and every series pop-up (the latter only with its enabled flag).
    void Enable(bool enable);
    // The chip's item checked in every chip pop-up, every other one unchecked.
    void CheckChip(std::string_view name);
    // The firmware choice's mark.
    void MarkFirmware(int32_t id);
    // The mark of the box settings file's "UsbFwPath" (nothing for an empty one).
    void MarkFirmwarePath(const std::string& usbFwPath);

    sCommand Lookup(int32_t id) const;

    const std::vector<sMenuItem>& Bar() const { return m_bar; }
    const std::vector<sSeriesRecord>& RecentSeries() const { return m_recent; }
    const std::vector<sSeriesRecord>& ChipSeries() const { return m_chips; }
    int32_t ToolBase() const { return m_toolBase; }
    // Changes with every change of the model.
    int Revision() const { return m_revision; }
    // A pop-up found by name: first a menu of the bar, then an item of one; null when absent.
    sMenuItem* FindPopup(std::string_view name);
    const sMenuItem* FindItem(int32_t id) const;

    // The series pop-ups (name, codes, enabled in the chip list) of a writer mode.
    static std::vector<sSeriesRecord> SeriesTable(int32_t mode, bool chipList);

private:
    sMenuItem* PopupOf(sSeriesRecord& record, bool recent);
    void Changed() { ++m_revision; }

    std::vector<sMenuItem> m_bar;
    std::vector<sSeriesRecord> m_recent;
    std::vector<sSeriesRecord> m_chips;
    std::vector<std::string> m_toolNames;
    int32_t m_toolBase = 0;
    int m_revision = 0;
};
