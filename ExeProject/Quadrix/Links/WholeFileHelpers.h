// Whole-file functions the programming steps share: measure, checksum, read and write a file in
// 4096-byte chunks. Each returns 1 on success or 0 with a readable reason in `text` (emptied
// first); none shows anything itself. "\" in a path is taken as "/". Lengths are 64-bit.
#pragma once

#include "Platform/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The sum of all bytes as unsigned values, wrapping in 32 bits. An empty file gives 0 with the
// sum 0 and no text (the file watcher shows "Fail" for it).
BOOL GetFileCheckSum(std::string_view path, DWORD& sum, std::string& text);

// The CRC-32 of the whole file, as zlib's crc32 computes it. An empty file gives 0 with the CRC 0
// and no text.
BOOL GetFileCRC32(std::string_view path, DWORD& crc, std::string& text);

// The length of the regular file at the path, from its open handle; 0 (and the length 0) when
// nothing is there, it does not open or it is no regular file (a pipe, FIFO, socket or device).
BOOL GetFileLength(std::string_view path, uint64_t& length);

// Reads up to `length` bytes from the start of the file into `buffer`; `length` becomes the count
// read.
BOOL ReadFileByCFile(std::string_view path, size_t& length, void* buffer, std::string& text);

// Creates or replaces the file with the bytes. The file is written beside the target and renamed
// over it at the end, so a failure leaves the old file as it was.
BOOL WriteBufferToFile(std::string_view path, const void* buffer, size_t length, std::string& text);

// Replaces the vector's contents with the whole file (emptied on failure). An empty file gives 1.
BOOL ReadFileToBuffer(std::string_view path, std::vector<BYTE>& buffer, std::string& text);
