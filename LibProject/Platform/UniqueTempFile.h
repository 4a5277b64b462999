// A private temporary file with a name nobody else can have chosen.
//
// Created as mkstemp does (exclusive create, mode 0600), through the one output open, so another user can neither predict the name
// nor read the content, and removed when the object goes (on every road, failures included)
// unless the caller takes it over with Release.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Creates `<head>XXXXXX<tail>` (six random letters and digits) through the one output open
// (OpenOutput, with O_EXCL: a name never existed before) for reading and writing, mode 0600.
// Returns the descriptor (O_CLOEXEC) and sets `path`; -1 with `error` naming the file and why
// (`refused`, optional, tells the output rules' refusal, said as they say it, from a failed open
// with errno kept).
int OpenUniqueOutput(const std::string& head, std::string_view tail, std::string& path, std::string& error,
                     bool* refused = nullptr);

// The user's temporary folder: $TMPDIR when set to an absolute path, else /tmp. No final "/".
std::string TempDirectory();

class UniqueTempFile {
public:
    // Creates <folder>/<prefix>XXXXXX<suffix> (e.g. suffix ".tmp"), open for reading and writing.
    // An empty folder means TempDirectory(). Prefix and suffix may not contain "/".
    static std::optional<UniqueTempFile> Create(std::string_view folder = {},
                                                std::string_view prefix = "flashpress",
                                                std::string_view suffix = {}, std::string* error = nullptr);

    UniqueTempFile(UniqueTempFile&& other) noexcept;
    UniqueTempFile& operator=(UniqueTempFile&& other) noexcept;
    UniqueTempFile(const UniqueTempFile&) = delete;
    UniqueTempFile& operator=(const UniqueTempFile&) = delete;
    // Closes and removes the file unless released.
    ~UniqueTempFile();

    const std::string& Path() const { return m_path; }
    // The open descriptor (O_CLOEXEC), -1 after Close.
    int Descriptor() const { return m_fd; }
    // Closes the descriptor (so the file can be written by name); the file stays until destruction.
    void Close();
    // Keeps the file: it is closed but no longer removed. Returns its path.
    std::string Release();

private:
    UniqueTempFile(std::string path, int fd) : m_path(std::move(path)), m_fd(fd) {}
    void Reset();

    std::string m_path;
    int m_fd = -1;
};

} // namespace platform
