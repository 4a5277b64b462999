// A file the gang box steps read from in pieces (SPI-flash files, the box firmware file).
// It is opened once; whether it is there, its kind and its length come from that one handle, so
// the bytes sent are those of the file that was measured. Only regular files open: a pipe, FIFO,
// socket or device is refused without blocking. Reads go through the links' read call, so a test
// can cut a file short or make a read fail. Small reads are served from a read-ahead of up to
// 64 KiB: a 16 MiB file read in 16 KiB pieces made a thousand system calls per pass.
#pragma once

#include "Platform/InputFile.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class CGangSourceFile {
public:
    CGangSourceFile() = default;

    // True when something exists at the path ("\" taken as "/"), whatever it is.
    static bool Exists(std::string_view path);
    // The path with "\" turned into "/".
    static std::string Normal(std::string_view path);
    // The file's name without its folder.
    static std::string NamePart(std::string_view path);

    // Opens the file for reading ("\" taken as "/"); false with the reason in Error().
    bool Open(std::string_view path);
    // After a failed Open: nothing is at the path.
    bool Missing() const { return m_file.GetStatus() == platform::InputFile::Status::Missing; }
    // After a failed Open: something other than a regular file is at the path.
    bool NotRegular() const { return m_file.GetStatus() == platform::InputFile::Status::NotRegular; }
    // The length the file had when it was opened.
    uint64_t Size() const { return m_file.Size(); }
    // Reads up to `count` bytes, fewer only where the file ends; false when a read failed (the
    // read-ahead fails with the first read it serves, maybe a piece or more before the bad byte).
    bool Read(void* buffer, size_t count, size_t& read);
    // As Read, but `piece` points at the bytes in the read-ahead, valid until the next read.
    bool ReadPiece(size_t count, const unsigned char*& piece, size_t& read);
    const std::string& Error() const { return m_error; }

private:
    // Reads straight into `buffer`; false with the reason kept when a read failed.
    bool ReadDirect(void* buffer, size_t count, size_t& read);

    platform::InputFile m_file;
    std::string m_error;
    std::unique_ptr<unsigned char[]> m_ahead; // bytes read ahead: [m_aheadAt, m_aheadEnd) not yet served
    size_t m_aheadSize = 0;
    size_t m_aheadAt = 0;
    size_t m_aheadEnd = 0;
};
