/*
 * Turns the text of a version list into entries, in the order of its lines. Each pass cuts one
 * line off the front of the view, trims it, splits it at the bars and checks field count and
 * version before it fills an entry. A line that fails a check is dropped and the rest are still
 * read.
 */
#include "App/Update/ParseVersionList.h"

#include "Common/Log/GetAppLogger.h"

#include <cstdlib>
#include <string>

namespace {

std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

std::vector<std::string> SplitFields(std::string_view line) {
    std::vector<std::string> fields;
    for (;;) {
        const size_t bar = line.find('|');
        // An empty field still counts: "a||b" gives three fields. Without a bar left, substr with
        // npos takes the rest as the last field.
        fields.emplace_back(Trim(line.substr(0, bar)));
        if (bar == std::string_view::npos) {
            return fields;
        }
        line.remove_prefix(bar + 1);
    }
}

} // namespace

std::vector<sVersionEntry> ParseVersionList(std::string_view text) {
    std::vector<sVersionEntry> entries;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = Trim(text.substr(0, end));
        // The last line may lack a newline; npos + 1 would wrap to 0, remove nothing and loop
        // forever.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == ';') {
            continue;
        }
        const std::vector<std::string> fields = SplitFields(line);
        if (fields.size() < 6) {
            continue;
        }
        const auto version = VersionNumber::Parse(fields[3]);
        if (!version) {
            GetAppLogger()->LogAt("ParseVersionList, skip the entry of \"%s\": \"%s\" is no version number",
                                  2, __FILE__, __LINE__, fields[1].c_str(), fields[3].c_str());
            continue;
        }
        sVersionEntry entry;
        // atoi gives 0 for text that is no number, so such a line is still kept.
        entry.Number = std::atoi(fields[0].c_str());
        entry.Version = *version;
        entry.ToolName = fields[1];
        entry.Field2 = fields[2];
        entry.VersionText = fields[3];
        entry.Url = fields[4];
        entry.InstallerName = fields[5];
        entries.push_back(std::move(entry));
    }
    return entries;
}
