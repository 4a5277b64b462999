/*
 * Builds the menu bar as a tree of items and turns a chosen command id back into its meaning.
 * Build starts from a fixed tree, drops what the inputs do not support or show, and fills the
 * series pop-ups and the tool list with generated ids. Two record tables, one for Recent and one
 * for Chip, tie each series pop-up to its id range, and Lookup reads those ranges. Build has to
 * run first, because it sets the bar, the records and the tool base that later updates and lookups
 * rely on.
 */
#include "App/Menu/CQuadrixMenu.h"

#include "Platform/PrivateProfile.h"

#include <algorithm>
#include <sys/stat.h>

namespace {

// One chip series: its pop-up title, the SeriesEnum values that belong to it, and whether its
// pop-up under Chip may be enabled. The flag does not apply under Recent.
struct sSeriesRow {
    const char* name;
    std::vector<int32_t> codes;
    int32_t chipListEnabled;
};

// The row order fixes both the order of the pop-ups and the id range of each series. The KVM row
// has no codes because SeriesTable fills them in by mode.
const std::vector<sSeriesRow>& SeriesRows() {
    static const std::vector<sSeriesRow> rows = {
        {"K290 Series", {0x400001}, 1},
        {"K243 Series", {0x500001, 0x800001}, 1},
        {"K243W Series", {0x500002, 0x800002}, 1},
        {"K290Y Series", {0x400002}, 1},
        {"K243Y Series", {0x500003}, 1},
        {"K248 Series", {0x200001, 0x200002}, 1},
        {"K247 Series", {0x600002, 0x600003, 0x600006}, 1},
        {"KVG47 Series", {0x600004, 0x600005}, 1},
        {"K242 Series", {0x600001}, 1},
        {"K210 Series", {0x900001, 0x900002, 0x900003, 0x900004, 0x90000D, 0x900010, 0x900011}, 0},
        {"KVD Series", {0x900005, 0x90000E, 0x900006}, 0},
        {"Q07333 Series", {0x100001}, 1},
        {"KDGx Series", {0x100006}, 1},
        {"KVG Series", {0x900007}, 0},
        {"KG03 Series", {0x900008}, 0},
        {"K211 Series", {0x900009}, 0},
        {"K299 Series", {0x90000A}, 0},
        {"K217 Series", {0x90000C}, 0},
        {"K210S Series", {0x90000B}, 0},
        {"KVM Series", {}, 0},
    };
    return rows;
}

sMenuItem Command(const char* text, int32_t id) {
    sMenuItem item;
    item.text = text;
    item.id = id;
    return item;
}

sMenuItem Popup(const char* text, std::vector<sMenuItem> items = {}) {
    sMenuItem item;
    item.text = text;
    item.popup = true;
    item.items = std::move(items);
    return item;
}

std::vector<sMenuItem> SeriesPopups() {
    std::vector<sMenuItem> popups;
    for (const sSeriesRow& row : SeriesRows()) {
        popups.push_back(Popup(row.name));
    }
    return popups;
}

// The menu as the program ships it.
std::vector<sMenuItem> Resource() {
    return {
        Popup("File",
              {Command("Load", CQuadrixMenu::kLoad), Command("Save", CQuadrixMenu::kSave),
               Popup("Recent", SeriesPopups()), Command("Export", CQuadrixMenu::kExport),
               Command("Import", CQuadrixMenu::kImport),
               Command("Select Writer", CQuadrixMenu::kSelectWriter), Command("Exit", CQuadrixMenu::kExit)}),
        Popup("Chip", SeriesPopups()),
        Popup("Help",
              {Popup("Related Tool", {Command("Tool1", CQuadrixMenu::kToolPlaceholder)}),
               Command("Application Folder", CQuadrixMenu::kApplicationFolder),
               Command("Program Log Folder", CQuadrixMenu::kProgramLogFolder),
               Command("View Help", CQuadrixMenu::kViewHelp),
               Popup("ICP Firmware Check", {Command("Normal Version", CQuadrixMenu::kNormalFirmware),
                                            Command("Factory Version", CQuadrixMenu::kFactoryFirmware),
                                            Command("Auto Version", CQuadrixMenu::kAutoFirmware)}),
               Command("About", CQuadrixMenu::kAbout)}),
    };
}

bool IsFile(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Adds a text once per series; a repeat is dropped without using up an id. Ids run on without gaps
// from firstId, so the third distinct text gets firstId + 2. The names, the count and the pop-up's
// items have to stay in step, as Lookup tests ids against the count.
void Append(sSeriesRecord& record, sMenuItem& popup, const std::string& text) {
    if (std::find(record.names.begin(), record.names.end(), text) != record.names.end()) {
        return;
    }
    popup.items.push_back(Command(text.c_str(), record.firstId + record.count));
    record.names.push_back(text);
    ++record.count;
}

// Searches depth first. A pop-up is never a match itself, whatever its id holds, but its items are
// searched.
const sMenuItem* Find(const std::vector<sMenuItem>& items, int32_t id) {
    for (const sMenuItem& item : items) {
        if (!item.popup && item.id == id) {
            return &item;
        }
        if (const sMenuItem* found = Find(item.items, id)) {
            return found;
        }
    }
    return nullptr;
}

} // namespace

// The Recent table is made with chipList false, which enables every series. With chipList true the
// row's own flag counts, so K210 Series is enabled under Recent but not under Chip.
std::vector<sSeriesRecord> CQuadrixMenu::SeriesTable(int32_t mode, bool chipList) {
    std::vector<sSeriesRecord> records;
    for (const sSeriesRow& row : SeriesRows()) {
        sSeriesRecord record;
        record.name = row.name;
        record.codes = row.codes;
        record.enabled = chipList ? row.chipListEnabled : 1;
        if (record.name == "KVM Series") {
            // The speech writers take the speech KVM chip, the others the gang one.
            const bool speech = mode == 1 || mode == 2;
            // Mode 1 or 2 gives code 0x90000F, with the Chip pop-up disabled; any other mode gives
            // 0x800005, with it enabled.
            record.codes = {speech ? 0x90000F : 0x800005};
            record.enabled = chipList ? (speech ? 0 : 1) : 1;
        }
        records.push_back(std::move(record));
    }
    return records;
}

// Looks at the bar first and then one level below it, no deeper. The pointer leads into the item
// vectors, so it must not be used after items are added to or erased from the vector that holds
// it.
sMenuItem* CQuadrixMenu::FindPopup(std::string_view name) {
    for (sMenuItem& menu : m_bar) {
        if (menu.popup && menu.text == name) {
            return &menu;
        }
    }
    for (sMenuItem& menu : m_bar) {
        for (sMenuItem& item : menu.items) {
            if (item.popup && item.text == name) {
                return &item;
            }
        }
    }
    return nullptr;
}

const sMenuItem* CQuadrixMenu::FindItem(int32_t id) const {
    return Find(m_bar, id);
}

// Goes through the parent because the same series title stands under both Recent and Chip. Null
// when Build found no pop-up for the record.
sMenuItem* CQuadrixMenu::PopupOf(sSeriesRecord& record, bool recent) {
    if (!record.present) {
        return nullptr;
    }
    sMenuItem* parent = FindPopup(recent ? "Recent" : "Chip");
    if (parent == nullptr) {
        return nullptr;
    }
    for (sMenuItem& item : parent->items) {
        if (item.popup && item.text == record.name) {
            return &item;
        }
    }
    return nullptr;
}

void CQuadrixMenu::Build(const sInputs& inputs, std::array<sToolItem, 20>& tools) {
    m_bar = Resource();
    m_recent = SeriesTable(inputs.mode, false);
    m_chips = SeriesTable(inputs.mode, true);

    // Series pop-ups: the supported ones are bound to their records, the others go.
    const auto supported = [&](const std::string& name) {
        // An empty support list means that every series is supported.
        return inputs.supportSeries.empty() ||
               std::find(inputs.supportSeries.begin(), inputs.supportSeries.end(), name) !=
                   inputs.supportSeries.end();
    };
    for (auto [parentName, records] : {std::pair{"Recent", &m_recent}, std::pair{"Chip", &m_chips}}) {
        sMenuItem* parent = FindPopup(parentName);
        if (parent == nullptr) {
            continue;
        }
        std::vector<sMenuItem>& items = parent->items;
        items.erase(std::remove_if(items.begin(), items.end(),
                                   [&](const sMenuItem& item) { return !supported(item.text); }),
                    items.end());
        for (const sMenuItem& item : items) {
            for (sSeriesRecord& record : *records) {
                if (record.name == item.text) {
                    // Only records whose pop-up survived the filter become present; PopupOf
                    // returns null for the rest.
                    record.present = true;
                }
            }
        }
    }
    // Each record gets a range of kSeriesStep ids, present or not, so ids do not shift with the
    // support list. With 20 series, Recent takes steps 0 to 19, Chip takes 20 to 39, and the tools
    // start at kFirstGeneratedId + 40 * kSeriesStep.
    int32_t id = kFirstGeneratedId;
    for (sSeriesRecord& record : m_recent) {
        record.firstId = id;
        id += kSeriesStep;
    }
    for (sSeriesRecord& record : m_chips) {
        record.firstId = id;
        id += kSeriesStep;
    }
    m_toolBase = id;

    // Items the settings hide, with everything under them.
    const std::pair<const char*, bool> visibility[] = {
        {"Export", inputs.showExport},
        {"Import", inputs.showImport},
        {"ICP Firmware Check", inputs.showIcpFirmware},
        {"Select Writer", inputs.showSelectWriter},
        {"Program Log Folder", inputs.showProgramLog},
    };
    // Only items directly under a bar menu are compared, which is where all the listed titles
    // stand.
    for (sMenuItem& menu : m_bar) {
        std::erase_if(menu.items, [&](const sMenuItem& item) {
            return std::any_of(std::begin(visibility), std::end(visibility), [&](const auto& record) {
                return !record.second && item.text == record.first;
            });
        });
    }

    // Related tools.
    m_toolNames.clear();
    if (sMenuItem* related = FindPopup("Related Tool")) {
        related->items.clear();
        for (sToolItem& tool : tools) {
            // Cleared for every tool first, so a tool that is not found keeps no command from an
            // earlier build.
            tool.InstallCommand.clear();
            if (tool.ToolName.empty() || !inputs.findTool) {
                continue;
            }
            const std::optional<std::string> install = inputs.findTool(tool.ToolName);
            if (!install) {
                continue;
            }
            tool.InstallCommand = *install;
            // Counts the tools found, not their slots: if only the first and third are found, they
            // get m_toolBase and m_toolBase + 1. The id has to be taken before the name is pushed
            // below.
            tool.CommandId = m_toolBase + static_cast<int32_t>(m_toolNames.size());
            related->items.push_back(Command(tool.ToolName.c_str(), tool.CommandId));
            m_toolNames.push_back(tool.ToolName);
        }
        if (related->items.empty()) {
            sMenuItem& help = *FindPopup("Help");
            // The erase invalidates the pointer to the emptied pop-up, so nothing may use it after
            // this.
            std::erase_if(help.items, [](const sMenuItem& item) { return item.text == "Related Tool"; });
        }
    }

    // Needs the present flags and first ids set above, without which no project could be placed.
    RebuildRecent(inputs.recentProjects, inputs.chips);
    for (const sChipInfo& chip : inputs.chips) {
        for (sSeriesRecord& record : m_chips) {
            // A chip is listed under each series whose codes hold its SeriesEnum; 0x200002, for
            // example, lands under K248 Series.
            if (std::find(record.codes.begin(), record.codes.end(), static_cast<int32_t>(chip.SeriesEnum)) ==
                record.codes.end()) {
                continue;
            }
            if (sMenuItem* popup = PopupOf(record, false)) {
                Append(record, *popup, chip.ChipName);
            }
        }
    }

    if (inputs.showIcpFirmware && inputs.icpFirmwarePath) {
        MarkFirmwarePath(*inputs.icpFirmwarePath);
    }
    Changed();
}

// Refills the Recent pop-ups while keeping each record's id range, so the same ids may stand for
// other projects afterwards. The order of the projects is kept within a series. A project is left
// out if its file is missing, or if it names no chip or one not in the list.
void CQuadrixMenu::RebuildRecent(const std::vector<std::string>& projects,
                                 const std::vector<sChipInfo>& chips) {
    for (sSeriesRecord& record : m_recent) {
        record.names.clear();
        // Restarts the numbering at firstId; the names are cleared too, or Append would take the
        // old projects for repeats.
        record.count = 0;
        if (sMenuItem* popup = PopupOf(record, true)) {
            popup->items.clear();
        }
    }
    for (const std::string& project : projects) {
        if (!IsFile(project)) {
            continue;
        }
        const std::string chipName =
            platform::PrivateProfile(project).Read("CHIP_INFO", "Chip_Name").value_or("");
        const auto chip = std::find_if(chips.begin(), chips.end(),
                                       [&](const sChipInfo& info) { return info.ChipName == chipName; });
        // The blank test also keeps out a project without a chip name when the chip list has an
        // entry with a blank name.
        if (chipName.empty() || chip == chips.end()) {
            continue;
        }
        for (sSeriesRecord& record : m_recent) {
            if (std::find(record.codes.begin(), record.codes.end(), static_cast<int32_t>(chip->SeriesEnum)) ==
                record.codes.end()) {
                continue;
            }
            if (sMenuItem* popup = PopupOf(record, true)) {
                // The item text is the project path itself, which Lookup later returns for a
                // Recent command.
                Append(record, *popup, project);
            }
        }
    }
    Changed();
}

// This is where a record's enabled flag reaches its pop-up; Build does not apply it. Enabling the
// bar therefore still leaves a series with flag 0 greyed, while disabling greys them all.
void CQuadrixMenu::Enable(bool enable) {
    for (sMenuItem& menu : m_bar) {
        menu.enabled = enable;
    }
    for (auto [recent, records] : {std::pair{true, &m_recent}, std::pair{false, &m_chips}}) {
        for (sSeriesRecord& record : *records) {
            if (sMenuItem* popup = PopupOf(record, recent)) {
                popup->enabled = enable && record.enabled == 1;
            }
        }
    }
    Changed();
}

// At most the items with exactly this text stay checked; a name that is not listed clears every
// check mark.
void CQuadrixMenu::CheckChip(std::string_view name) {
    for (sSeriesRecord& record : m_chips) {
        if (sMenuItem* popup = PopupOf(record, false)) {
            for (sMenuItem& item : popup->items) {
                item.checked = item.text == name;
            }
        }
    }
    Changed();
}

// An empty path leaves the marks as they are. Otherwise the file name may stand anywhere in the
// path, and a path with neither name marks the normal version.
void CQuadrixMenu::MarkFirmwarePath(const std::string& usbFwPath) {
    if (usbFwPath.empty()) {
        return;
    }
    MarkFirmware(usbFwPath.find("KVDAutoFw.bin") != std::string::npos  ? kFactoryFirmware
                 : usbFwPath.find("KVDDetFw.bin") != std::string::npos ? kAutoFirmware
                                                                       : kNormalFirmware);
}

// Checks one item and unchecks its neighbours. Does nothing when the pop-up was hidden by Build.
void CQuadrixMenu::MarkFirmware(int32_t id) {
    if (sMenuItem* firmware = FindPopup("ICP Firmware Check")) {
        for (sMenuItem& item : firmware->items) {
            item.checked = item.id == id;
        }
        Changed();
    }
}

// The id has to be on the menu first; an unknown one gives a default sCommand. The generated
// ranges are then tried in turn, and whatever lies outside them is a fixed command.
CQuadrixMenu::sCommand CQuadrixMenu::Lookup(int32_t id) const {
    const sMenuItem* item = FindItem(id);
    if (item == nullptr) {
        return {};
    }
    const auto inRecords = [&](const std::vector<sSeriesRecord>& records) {
        return std::any_of(records.begin(), records.end(), [&](const sSeriesRecord& record) {
            // The range is half open: with a count of 2, firstId and firstId + 1 match, and an
            // empty series matches nothing.
            return record.present && id >= record.firstId && id < record.firstId + record.count;
        });
    };
    if (inRecords(m_recent)) {
        return {eKind::Recent, item->text};
    }
    if (inRecords(m_chips)) {
        return {eKind::Chip, item->text};
    }
    if (id >= m_toolBase && id < m_toolBase + static_cast<int32_t>(m_toolNames.size())) {
        return {eKind::Tool, item->text};
    }
    return {eKind::Fixed, item->text};
}
