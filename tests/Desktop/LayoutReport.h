// What the tests of the window's layout share: the report the real program's window writes with
// FLASHPRESS_LAYOUT_REPORT (where the toolkit put its controls, what their texts need), and a
// chip database of the chips a test names.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool Contains(const Rect& r) const { return r.x >= x && r.y >= y && r.x + r.w <= x + w && r.y + r.h <= y + h; }
    Rect Intersection(const Rect& r) const;
};

std::ostream& operator<<(std::ostream& out, const Rect& r);

// The window's report: rectangles by name, the texts of controls with the width each needs and
// has, and the rows' entries as their boxes show them and as their drop-down lists do (with the
// path each list entry tells on hover).
struct LayoutReport {
    struct Fit {
        int need = 0;
        int have = 0;
        std::string text;
    };
    std::map<std::string, Rect> rects;
    std::map<std::string, Fit> fits;
    std::map<std::string, int> rooms;
    std::map<std::string, std::vector<std::pair<int, std::string>>> entries; // width, text
    std::map<std::string, int> listRooms;
    std::map<std::string, std::vector<std::pair<int, std::string>>> listed; // width, text
    std::map<std::string, std::vector<std::string>> listTips;
    std::map<std::string, std::string> tips;

    // Nothing for a report not yet written whole.
    static std::optional<LayoutReport> Parse(const std::string& text);
};

// The rectangle the window's report at `report` gives `name`, read once the report has rested
// (the window writes it twice a second while its layout changes); nothing on time-out. Its
// middle is where a user clicks the control.
std::optional<Rect> WaitForControl(const std::filesystem::path& report, const std::string& name,
                                   std::chrono::seconds timeout = std::chrono::seconds(60));

// A chip of a property page family, as the database lists it.
struct Chip {
    const char* name;
    const char* series;
    const char* seriesEnum;
};

std::string ChipRecord(const Chip& chip);

// The database: one root per writer mode, a series per chip.
std::string Database(const std::vector<std::pair<std::string, std::vector<Chip>>>& roots);

} // namespace testsupport
