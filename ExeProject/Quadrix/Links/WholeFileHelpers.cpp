/*
 * Offers whole-file operations by path: a byte sum, a CRC-32, a length, two ways of reading into
 * memory and a write. They return 1 on success and 0 on failure, and all but the length query
 * first clear a text that can then carry the reason. The two sums share ReadChunks, which passes
 * the bytes to a lambda piece by piece, so the file is never held whole. Content is read through
 * links::ReadFull, while writing goes through a SafeFileWriter that has to be committed at the
 * end.
 */
#include "Links/WholeFileHelpers.h"

#include "Common/Strings/C_CUString.h"
#include "Links/FileIoCalls.h"
#include "Platform/Crc32.h"
#include "Platform/InputFile.h"
#include "Platform/PathBasics.h"
#include "Platform/SafeFileWriter.h"


#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kChunk = 4096;

std::string SystemText(int error) {
    char buffer[1024];
    // This relies on the GNU strerror_r, which returns the text and may leave buffer unused; the
    // POSIX form returns an int.
    return ::strerror_r(error, buffer, sizeof buffer);
}

// A file opened for reading, with its size; the reason in `text` when it could not be. Only a
// regular file opens: anything else is named as what it is.
class InputFile {
public:
    InputFile(std::string_view path, std::string& text) {
        if (!m_file.Open(platform::ToSlashPath(path))) {
            text = m_file.GetStatus() == platform::InputFile::Status::NotRegular
                       ? m_file.Error()
                       : SystemText(m_file.ErrorCode());
        }
    }

    bool IsOpen() const { return m_file.Handle() >= 0; }
    int Descriptor() const { return m_file.Handle(); }
    uint64_t Size() const { return m_file.Size(); }

private:
    platform::InputFile m_file;
};

enum class ChunkResult { Whole, Short, Failed };

// Reads exactly `count` bytes, as far as the file gives them; the reason in `text` on failure.
ChunkResult ReadChunk(const InputFile& file, BYTE* buffer, size_t count, size_t& got, std::string& text) {
    bool failed = false;
    got = links::ReadFull(file.Descriptor(), buffer, count, failed);
    if (failed) {
        // errno still belongs to the failed read here; a call placed in between could overwrite
        // it.
        text = SystemText(errno);
        return ChunkResult::Failed;
    }
    return got == count ? ChunkResult::Whole : ChunkResult::Short;
}

// Feeds every byte of the file to `take` in chunks of 4096. The size is the one of the status
// when the file was opened; a file that turns out shorter fails with the system's message.
template <typename Take> BOOL ReadChunks(std::string_view path, std::string& text, Take take) {
    const InputFile file(path, text);
    if (!file.IsOpen()) {
        return 0;
    }
    // An empty file fails with text left empty, so it has neither a sum nor a CRC.
    if (file.Size() == 0) {
        return 0;
    }
    BYTE chunk[kChunk];
    for (uint64_t left = file.Size(); left > 0;) {
        // A file of 10000 bytes is taken as 4096, 4096 and 1808. Bytes appended after the opening
        // are not read, as left starts from the size found then.
        const size_t want = static_cast<size_t>(std::min<uint64_t>(left, kChunk));
        std::memset(chunk, 0, sizeof chunk);
        size_t got = 0;
        switch (ReadChunk(file, chunk, want, got, text)) {
        case ChunkResult::Failed:
            return 0;
        case ChunkResult::Short:
            text = "Read file size result is not equal to required size.";
            return 0;
        case ChunkResult::Whole:
            break;
        }
        // Reached for complete chunks only, but earlier chunks have already been taken when a
        // later one fails. Callers must therefore drop their partial result on 0.
        take(chunk, got);
        left -= got;
    }
    return 1;
}

} // namespace

BOOL GetFileCheckSum(std::string_view path, DWORD& sum, std::string& text) {
    sum = 0;
    text.clear();
    DWORD total = 0;
    const BOOL result = ReadChunks(path, text, [&](const BYTE* bytes, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            // Unsigned, so it wraps at 32 bits on large files. The bytes 0xFF and 0x02 give 0x101.
            total += bytes[i];
        }
    });
    // The total is handed out after a full pass; a read that breaks off halfway leaves sum at 0.
    if (result == 1) {
        sum = total;
    }
    return result;
}

BOOL GetFileCRC32(std::string_view path, DWORD& crc, std::string& text) {
    crc = 0;
    text.clear();
    // Chunk by chunk: the value is the same as over the whole file at once, without holding it.
    uint32_t value = 0;
    const BOOL result = ReadChunks(path, text, [&](const BYTE* bytes, size_t count) {
        // The previous value goes back in as the start of the next chunk, so the chunks must come
        // in file order.
        value = platform::Crc32(value, std::span(bytes, count));
    });
    if (result == 1) {
        crc = static_cast<DWORD>(value);
    }
    return result;
}

BOOL GetFileLength(std::string_view path, uint64_t& length) {
    length = 0;
    platform::InputFile file;
    // Only measured, never read: any length is told.
    if (!file.Open(platform::ToSlashPath(path), std::numeric_limits<uint64_t>::max())) {
        return 0;
    }
    length = file.Size();
    return 1;
}

// On entry length is the number of bytes wanted, and buffer must have room for them; on success it
// becomes the number read. Asking for 100 bytes of a 40-byte file succeeds with 40. On failure
// length keeps its old value, though buffer may be partly filled.
BOOL ReadFileByCFile(std::string_view path, size_t& length, void* buffer, std::string& text) {
    text.clear();
    const std::string file = platform::ToSlashPath(path);
    platform::InputFile input;
    if (!input.Open(file)) {
        text = "Cannot open file \"" + file + "\": " +
               (input.GetStatus() == platform::InputFile::Status::NotRegular ? input.Error()
                                                                             : SystemText(input.ErrorCode()));
        return 0;
    }
    bool failed = false;
    const size_t got = links::ReadFull(input.Handle(), buffer, length, failed);
    // Saved at once, because building the message below may change errno.
    const int error = errno;
    if (failed) {
        text = "Cannot read file \"" + file + "\": " + SystemText(error);
        return 0;
    }
    length = got;
    return 1;
}

BOOL WriteBufferToFile(std::string_view path, const void* buffer, size_t length, std::string& text) {
    text.clear();
    platform::SafeFileWriter writer(path);
    if (!writer.Open()) {
        text = writer.Error();
        return 0;
    }
    const auto* bytes = static_cast<const char*>(buffer);
    // With a length of 0 nothing is written, but the file is still opened and committed.
    for (size_t done = 0; done < length;) {
        const size_t count = std::min(length - done, kChunk);
        if (!writer.Write(std::string_view(bytes + done, count))) {
            text = writer.Error();
            return 0;
        }
        done += count;
    }
    // Success is reported only after this step, as it can fail even when each write went through.
    if (!writer.Commit()) {
        text = writer.Error();
        return 0;
    }
    return 1;
}

BOOL ReadFileToBuffer(std::string_view path, std::vector<BYTE>& buffer, std::string& text) {
    buffer.clear();
    text.clear();
    const InputFile file(path, text);
    if (!file.IsOpen()) {
        return 0;
    }
    // The size comes from the file, so the allocation may be refused; that becomes an ordinary
    // failure with a reason instead of an exception for the caller.
    try {
        buffer.assign(static_cast<size_t>(file.Size()), 0);
    } catch (const std::exception&) { // bad_alloc, length_error
        text = "Not enough memory to read the whole file (" + std::to_string(file.Size()) + " bytes).";
        return 0;
    }
    // An empty file skips the loop and succeeds with an empty buffer, unlike in the two sums.
    for (size_t done = 0; done < buffer.size();) {
        const size_t want = std::min(buffer.size() - done, kChunk);
        size_t got = 0;
        const ChunkResult result = ReadChunk(file, buffer.data() + done, want, got, text);
        if (result != ChunkResult::Whole) {
            if (result == ChunkResult::Short) {
                C_CUString message;
                message.Format("The reading file size (0x%.8llX) doesn't match the required size (0x%.8llX).",
                               static_cast<unsigned long long>(got), static_cast<unsigned long long>(want));
                text = message.str();
            }
            // Drops the chunks already read, so a caller never sees part of a file.
            buffer.clear();
            return 0;
        }
        done += got;
    }
    return 1;
}
