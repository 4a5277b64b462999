// Joins a path kept relative to a folder onto that folder: "\" is taken as "/", trailing "/" of the
// folder are dropped, a leading "./" of the relative path is skipped, each leading "../" removes the
// folder's last component, and the rest is joined with one "/". A rooted path stays as it is.
#pragma once

#include <string>
#include <string_view>

std::string CombineRelativePath(std::string_view baseFolder, std::string_view relativePath);
