/*
 * Turns the text report of a window's layout into rectangles, texts and widths keyed by control
 * name, and builds chip database text for the program to read. WaitForControl rereads the report
 * file until it stops changing, hands it to Parse and returns the rectangle of one control.
 * Database lays out the series of each root and calls ChipRecord for the section of each chip.
 */
#include "LayoutReport.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace testsupport {

// Rectangles that do not meet give a zero width or height, never a negative one: {0,0,10,10} with
// {20,5,10,10} gives {20,5,0,5}. One side can stay positive, so test both for emptiness.
Rect Rect::Intersection(const Rect& r) const {
    const int left = std::max(x, r.x);
    const int top = std::max(y, r.y);
    const int right = std::min(x + w, r.x + r.w);
    const int bottom = std::min(y + h, r.y + r.h);
    return {left, top, std::max(right - left, 0), std::max(bottom - top, 0)};
}

std::ostream& operator<<(std::ostream& out, const Rect& r) {
    return out << r.x << "," << r.y << " " << r.w << "x" << r.h;
}

std::optional<LayoutReport> LayoutReport::Parse(const std::string& text) {
    // The closing line marks a complete report, so an empty or half-written one yields nothing.
    if (!text.ends_with("end\n")) {
        return std::nullopt;
    }
    LayoutReport report;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string name;
        words >> name;
        std::string rest;
        // Takes what is left of the line less the one separating space, so the numbers must be
        // read first: "entrylist 42 Two words" leaves "Two words" under the key "list".
        const auto text = [&] {
            std::getline(words, rest);
            return rest.empty() ? rest : rest.substr(1);
        };
        if (name == "fit") {
            std::string control;
            Fit fit;
            words >> control >> fit.need >> fit.have;
            fit.text = text();
            // This test must precede the one for "item", which would otherwise take "itemtiplist"
            // as an item of "tiplist".
            report.fits[control] = fit;
        } else if (name.starts_with("itemtip")) {
            report.listTips[name.substr(7)].push_back(text());
        } else if (name.starts_with("entry") || name.starts_with("item")) {
            const bool box = name.starts_with("entry");
            int width = 0;
            words >> width;
            (box ? report.entries : report.listed)[name.substr(box ? 5 : 4)].emplace_back(width, text());
        } else if (name.starts_with("tip")) {
            report.tips[name.substr(3)] = text();
        } else if (name.starts_with("listroom")) {
            words >> report.listRooms[name.substr(8)];
        } else if (name.starts_with("room")) {
            words >> report.rooms[name.substr(4)];
        } else if (name != "end") {
            // Any other first word is a control's name, so such a name must not begin with one of
            // the prefixes above.
            Rect r;
            words >> r.x >> r.y >> r.w >> r.h;
            report.rects[name] = r;
        }
    }
    return report;
}

std::optional<Rect> WaitForControl(const std::filesystem::path& report, const std::string& name,
                                   std::chrono::seconds timeout) {
    const auto read = [&] {
        std::ifstream in(report, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const auto end = std::chrono::steady_clock::now() + timeout;
    std::string last = read();
    auto since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const std::string now = read();
        // A change restarts the wait, so a window still moving its controls is not measured; a
        // timeout under 1.2 seconds can never succeed.
        if (now != last) {
            last = now;
            since = std::chrono::steady_clock::now();
            continue;
        }
        if (std::chrono::steady_clock::now() - since < std::chrono::milliseconds(1200)) {
            continue;
        }
        // A settled report that lacks the control is polled further until the timeout.
        if (const auto parsed = LayoutReport::Parse(now); parsed && parsed->rects.contains(name)) {
            return parsed->rects.at(name);
        }
    }
    return std::nullopt;
}

std::string ChipRecord(const Chip& chip) {
    return std::string("[") + chip.name + "]\r\nApRomSize = 65536\r\nLdRomSize = 4096\r\nChipPID = 0x00AB210F\r\n"
           "ChipIDMask = 0xFFFFFFFF\r\nICE_ID = 0x2101\r\nEmbeddedSPIFSize = 1048576\r\nSPIFlashID = 0xEF4014\r\n"
           "HasExtSPIFlash = 1\r\nHasDataFlash = 1\r\nErasePageSize = 512\r\nSeriesEnum = " +
           chip.seriesEnum + "\r\nGeneralMainBodyName = MAINBODY_" + chip.name + "\r\n";
}

std::string Database(const std::vector<std::pair<std::string, std::vector<Chip>>>& roots) {
    std::string text;
    for (const auto& [root, chips] : roots) {
        text += "[" + root + "]\r\nAvailableSeries = {";
        for (size_t n = 0; n < chips.size(); ++n) {
            text += std::string(n == 0 ? "" : ", ") + chips[n].series;
        }
        text += "}\r\n";
        // Each chip writes its own series section, so two chips of one series would repeat it.
        for (const Chip& chip : chips) {
            text += std::string("[") + chip.series + "]\r\nAvailableChips = {" + chip.name + "}\r\n" + ChipRecord(chip);
        }
    }
    return text;
}

} // namespace testsupport
