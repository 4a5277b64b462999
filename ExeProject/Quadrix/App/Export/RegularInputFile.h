// A file opened for reading only when it is a regular file: a FIFO, socket or device named as a
// package or an image is refused before anything blocks on it or reads from it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class RegularInputFile {
public:
    RegularInputFile() = default;
    ~RegularInputFile();
    RegularInputFile(const RegularInputFile&) = delete;
    RegularInputFile& operator=(const RegularInputFile&) = delete;

    // False with errno set (EINVAL for a file that is not regular). "\" is taken as "/".
    bool Open(std::string_view path);
    bool IsOpen() const { return m_fd >= 0; }
    // The length from the open handle's status.
    uint64_t Length() const { return m_length; }
    // Reads up to `count` bytes at `offset` (fewer only at the end of the file); -1 on failure.
    int64_t ReadAt(uint64_t offset, void* buffer, size_t count) const;
    // The next bytes from the current position (fewer only at the end); -1 on failure.
    int64_t Read(void* buffer, size_t count);
    // The whole file; false when a read failed.
    bool ReadAll(std::string& content);
    void Close();

private:
    int m_fd = -1;
    uint64_t m_length = 0;
};
