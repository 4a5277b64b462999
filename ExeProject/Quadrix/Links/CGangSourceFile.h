// A file the gang box steps read from in pieces (SPI-flash files, the box firmware file).
// Reads go through the links' read call, so a test can cut a file short or make a read fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class CGangSourceFile {
public:
    CGangSourceFile() = default;
    ~CGangSourceFile();
    CGangSourceFile(const CGangSourceFile&) = delete;
    CGangSourceFile& operator=(const CGangSourceFile&) = delete;

    // True when something exists at the path ("\" taken as "/").
    static bool Exists(std::string_view path);
    // The path with "\" turned into "/".
    static std::string Normal(std::string_view path);
    // The file's name without its folder.
    static std::string NamePart(std::string_view path);

    // Opens the file for reading ("\" taken as "/"); false with the reason in Error().
    bool Open(std::string_view path);
    // The size from the open file's status.
    uint64_t Size() const;
    // Reads up to `count` bytes, fewer only where the file ends; false when a read failed.
    bool Read(void* buffer, size_t count, size_t& read);
    const std::string& Error() const { return m_error; }

private:
    int m_fd = -1;
    std::string m_path;
    std::string m_error;
};
