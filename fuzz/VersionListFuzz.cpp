// The version list comes from the network: any text parses without a crash, and what it yields
// keeps to the list's rules.
#include "FuzzCheck.h"
#include "App/Update/ParseVersionList.h"
#include "App/Update/UpdateNames.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using fuzzsupport::Check;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto& entry : ParseVersionList(text)) {
        Check(entry.ToolName.find('|') == std::string::npos);
        Check(entry.InstallerName.find('\n') == std::string::npos);
        Check(!entry.ToolName.empty() ? entry.ToolName.front() != ' ' : true);
        const auto version = VersionNumber::Parse(entry.VersionText);
        Check(version && *version == entry.Version);
        if (IsPlainFileName(entry.InstallerName)) {
            Check(entry.InstallerName.find('/') == std::string::npos);
        }
        (void)IsSafeDownloadUrl(entry.Url);
        (void)UrlFileName(entry.Url);
    }
    return 0;
}
