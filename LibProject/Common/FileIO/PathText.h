// Text-level path work shared by the FileIO helpers (no file system access).
#pragma once

#include <string>
#include <string_view>

namespace pathtext {

// "\" turned into "/"; a null text is empty.
std::string Slashed(const char* path);

// folder + "/" + name, without doubling the separator; either part may be empty.
std::string Join(std::string_view folder, std::string_view name);

// The file name part: what follows the last "/" or "\" (the whole text without one).
std::string_view FileName(std::string_view path);

// "." components and doubled separators removed, ".." resolved against the component before it
// (at the root it is dropped; leading ".." of a relative path stay). A trailing separator stays.
// A relative path that resolves to nothing is ".".
std::string Canonical(std::string_view path);

} // namespace pathtext
