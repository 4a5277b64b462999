#include "App/Update/UpdateNames.h"

#include <strings.h>

namespace {

bool IsControl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           ::strncasecmp(text.data(), std::string(prefix).c_str(), prefix.size()) == 0;
}

} // namespace

bool IsSafeDownloadUrl(std::string_view url) {
    // The archive carries an installer we run and nothing proves who made it: only a
    // certificate-checked connection keeps someone on the network path from swapping it.
    constexpr std::string_view kScheme = "https://";
    if (!StartsWithNoCase(url, kScheme) || url.size() == kScheme.size()) {
        return false;
    }
    for (char c : url) {
        if (IsControl(c) || c == ' ' || c == '"' || c == '\'' || c == '`') {
            return false;
        }
    }
    return true;
}

bool IsPlainFileName(std::string_view name) {
    if (name.empty() || name.front() == '-' || name == "." || name.find("..") != std::string_view::npos) {
        return false;
    }
    for (char c : name) {
        if (c == '/' || c == '\\' || IsControl(c)) {
            return false;
        }
    }
    return true;
}

std::string UrlFileName(std::string_view url) {
    const size_t slash = url.rfind('/');
    return std::string(slash == std::string_view::npos ? url : url.substr(slash + 1));
}
