/*
 * Prints the example section of the console help. The banner goes out first, then each requested
 * id is looked up in the global option table and turned into one printed entry, with the program's
 * own file name placed in the example command.
 */
#include "App/Console/PrintHelpExamples.h"

#include "App/sCommandOption.h"
#include "Common/FileIO/PathText.h"
#include "Common/Strings/StringFormat.h"
#include "Settings/ProgramHelpers.h"
#include "Settings/sGlobalSetting.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace {

// The search resumes after the inserted text, so a replacement that contains the pattern is not
// replaced again. `from` must not be empty, since an empty pattern matches everywhere and the loop
// would not end.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

} // namespace

void PrintHelpExamples(std::span<const int32_t> ids, bool kvdNames) {
    ConsolePrint(FormatString("%s==============================%sExample to use command:%s"
                              "==============================%s",
                              kConsoleLineEnd, kConsoleLineEnd, kConsoleLineEnd, kConsoleLineEnd));
    const std::string program = std::string(pathtext::FileName(g_GlobalSetting.ExePath));
    for (const int32_t id : ids) {
        const auto row = std::find_if(g_CommandOptionTable.begin(), g_CommandOptionTable.end(),
                                      [id](const sCommandOption& option) { return option.Id == id; });
        // An id with no row, or whose first row has no example, is skipped silently and the rest
        // still print.
        if (row == g_CommandOptionTable.end() || row->Example.empty()) {
            continue;
        }
        std::string entry = "\n@ " + std::string(row->Description) + "\r\nEx. \"" + program + "\" " +
                            std::string(row->Example) + "\r\n";
        // Runs on the assembled entry, so the description, the program name and the example are
        // all covered.
        if (kvdNames) {
            ReplaceAll(entry, "K210L313", "KVD573");
        }
        ConsolePrint(entry);
    }
}
