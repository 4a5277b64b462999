// A private temporary folder for one test, removed with everything in it afterwards.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace testsupport {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::string operator/(std::string_view name) const { return (m_path / name).string(); }

    // Writes a file (folders created as needed) and returns its full path.
    std::string Write(std::string_view name, std::string_view content) const;

private:
    std::filesystem::path m_path;
};

// The whole file; empty when it cannot be read.
std::string ReadAll(const std::filesystem::path& path);
// Writes the file whole, its folders made as needed; throws when it cannot.
void WriteAll(const std::filesystem::path& path, std::string_view content);

} // namespace testsupport
