#include "Writers/VoiceFiles/CPartialUpdateFile.h"

#include "Common/Strings/StringFormat.h"
#include "Links/CGangSourceFile.h"
#include "Links/FileIoCalls.h"
#include "Writers/WriterHelpers.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Common/Log/GetAppLogger.h"

namespace {

// Offsets of the fixed part.
constexpr size_t kHeaderLengthAt = 4;
constexpr size_t kChunkCountAt = 8;
// The chunk count is the header's first field.
constexpr uint32_t kMinHeaderLength = 4;
constexpr size_t kChunkHead = 8;
constexpr uint32_t kChecksumLength = 2;

uint32_t Big32(std::span<const BYTE> bytes, size_t at) {
    return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 |
           bytes[at + 3];
}

class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const std::string& path) {
        // Not blocking on open: a FIFO in place of the file must not hang the page.
        m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (m_fd < 0) {
            m_error = std::strerror(errno);
            return;
        }
        struct stat status {};
        if (::fstat(m_fd, &status) != 0 || !S_ISREG(status.st_mode)) {
            m_error = "not a regular file";
            Close();
            return;
        }
        m_size = static_cast<uint64_t>(status.st_size);
        ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
    }
    ~ReadOnlyFile() { Close(); }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    int Descriptor() const { return m_fd; }
    uint64_t Size() const { return m_size; }
    const std::string& Error() const { return m_error; }

private:
    void Close() {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    int m_fd = -1;
    uint64_t m_size = 0;
    std::string m_error;
};

} // namespace

bool CPartialUpdateFile::Read(std::string_view path, sResource& resource, std::string& message) {
    resource = sResource{};
    message.clear();
    const std::string name = CGangSourceFile::Normal(path);
    const std::string shown(path);
    if (!CGangSourceFile::Exists(name)) {
        message = FormatString("File Path is not exist:%s.", shown.c_str());
        return false;
    }
    // Opened before it is measured: measuring opens a file of no size, which would block on a FIFO.
    const ReadOnlyFile file(name);
    if (!file.IsOpen()) {
        GetAppLogger()->LogAt("CPartialUpdateFile::Read, %s: %s", 1, __FILE__, __LINE__, name.c_str(),
                              file.Error().c_str());
        message = FormatString("Open file fail. File Path:%s.", shown.c_str());
        return false;
    }
    uint64_t length = 0;
    if (!QueryFileLength(name, length) || length != file.Size()) {
        message = FormatString("Unknown file size. File Path:%s.", shown.c_str());
        return false;
    }
    std::vector<BYTE> bytes;
    try {
        bytes.resize(static_cast<size_t>(file.Size()));
    } catch (const std::exception&) { // bad_alloc, length_error
        message = "Read file fail.";
        return false;
    }
    bool failed = false;
    const size_t read = links::ReadFull(file.Descriptor(), bytes.data(), bytes.size(), failed);
    if (failed || read != bytes.size()) {
        GetAppLogger()->LogAt("CPartialUpdateFile::Read, %s: 0x%zX of 0x%zX bytes read%s%s", 1, __FILE__,
                              __LINE__, name.c_str(), read, bytes.size(), failed ? ", " : "",
                              failed ? std::strerror(errno) : "");
        message = "Read file fail.";
        return false;
    }
    return Parse(bytes, resource, message);
}

bool CPartialUpdateFile::Parse(std::span<const BYTE> bytes, sResource& resource, std::string& message) {
    resource = sResource{};
    message.clear();
    const size_t size = bytes.size();
    if (size < sizeof(kSignature) ||
        !std::equal(std::begin(kSignature), std::end(kSignature), bytes.begin())) {
        message = "Can't find partial update signature.";
        return false;
    }
    if (size < kChunkCountAt + 4) {
        message = FormatString("The partial update file (0x%zX bytes) ends inside its header.", size);
        return false;
    }
    const uint32_t headerLength = Big32(bytes, kHeaderLengthAt);
    if (headerLength < kMinHeaderLength) {
        message = FormatString("The partial update header length (0x%X) is too short for the chunk count.",
                               headerLength);
        return false;
    }
    const uint64_t firstChunk = uint64_t(kChunkCountAt) + headerLength;
    if (firstChunk > size) {
        message = FormatString(
            "The partial update header length (0x%X) runs past the end of the file (0x%zX bytes).",
            headerLength, size);
        return false;
    }
    const uint32_t chunkCount = Big32(bytes, kChunkCountAt);
    bool found = false;
    uint64_t at = firstChunk;
    for (uint32_t chunk = 0; chunk < chunkCount && at < size; ++chunk) {
        if (at + kChunkHead > size) {
            message = FormatString("Chunk %u at offset 0x%llX runs past the end of the file (0x%zX bytes).",
                                   chunk, static_cast<unsigned long long>(at), size);
            return false;
        }
        const uint32_t type = Big32(bytes, static_cast<size_t>(at));
        const uint32_t payload = Big32(bytes, static_cast<size_t>(at) + 4);
        const uint64_t end = at + kChunkHead + payload;
        if (end > size) {
            message = FormatString("Chunk %u at offset 0x%llX with 0x%X payload bytes runs past the end of "
                                   "the file (0x%zX bytes).",
                                   chunk, static_cast<unsigned long long>(at), payload, size);
            return false;
        }
        if (type == kDataChunk && payload > kChecksumLength) {
            const size_t checksumAt = static_cast<size_t>(at) + kChunkHead;
            const WORD checksum = static_cast<WORD>(bytes[checksumAt] << 8 | bytes[checksumAt + 1]);
            const auto data = bytes.subspan(checksumAt + kChecksumLength, payload - kChecksumLength);
            if (GetByteSum16(data.data(), static_cast<int64_t>(data.size())) != checksum) {
                message = "Chunk checksum fail.";
                resource = sResource{};
                return false;
            }
            resource.Data.assign(data.begin(), data.end());
            resource.Checksum = checksum;
            found = true;
        }
        at = end;
    }
    if (!found) {
        message = "The partial update file holds no resource data.";
        return false;
    }
    return true;
}
