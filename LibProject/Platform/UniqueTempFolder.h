// A private temporary folder (mode 0700, made by mkdtemp), removed with its content when the
// object goes, without following symbolic links inside it (see RemoveTree).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

class UniqueTempFolder {
public:
    // Creates <parent>/<prefix>XXXXXX. An empty parent means TempDirectory(). The prefix may not
    // contain "/".
    static std::optional<UniqueTempFolder> Create(std::string_view parent = {},
                                                  std::string_view prefix = "flashpress",
                                                  std::string* error = nullptr);

    UniqueTempFolder(UniqueTempFolder&& other) noexcept;
    UniqueTempFolder& operator=(UniqueTempFolder&& other) noexcept;
    UniqueTempFolder(const UniqueTempFolder&) = delete;
    UniqueTempFolder& operator=(const UniqueTempFolder&) = delete;
    ~UniqueTempFolder();

    const std::string& Path() const { return m_path; }
    // Keeps the folder: it is no longer removed. Returns its path.
    std::string Release();

private:
    explicit UniqueTempFolder(std::string path) : m_path(std::move(path)) {}
    void Reset();

    std::string m_path;
};

} // namespace platform
