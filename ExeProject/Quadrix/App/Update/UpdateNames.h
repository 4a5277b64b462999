// What of the version list may reach a downloader's argument or a file name of ours.
#pragma once

#include <string>
#include <string_view>

// An "https://" address (scheme in any case) with something after it and no blank, quote or
// control character anywhere. Plain "http://" is refused: what comes down is run.
bool IsSafeDownloadUrl(std::string_view url);
// A name that stays inside its folder: not empty, no "/", "\", ".." or control character, and
// no leading "-" (a tool would take it for an option).
bool IsPlainFileName(std::string_view name);
// The part of the address after its last "/".
std::string UrlFileName(std::string_view url);
