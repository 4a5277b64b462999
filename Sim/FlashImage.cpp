/*
 * Keeps a fixed-size memory in a shared file and makes it behave like flash, using positioned
 * reads and writes. The range calls check their bounds first and then move bytes through ReadAt or
 * WriteAt, while Bytes() reaches the same file through a shared mapping. The descriptor is the
 * state they share: while it is -1 the memory is blank and reads give 0xFF, and the first write or
 * mapping makes the file. System call failures and bad ranges surface as SimError.
 */
#include "Sim/FlashImage.h"

#include "Platform/SafeFileWriter.h"
#include "Sim/PrivateFile.h"
#include "Sim/SimError.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {
namespace {

// What Erase, Program and IsErased move per call: enough that a whole flash takes few calls,
// small enough for the stack.
constexpr size_t kPiece = 64 * 1024;

// Takes the error number as an argument so that a caller can save errno before a clean-up call
// overwrites it.
std::string SystemText(const std::string& what, const std::string& path, int error) {
    return what + " " + path + ": " + std::strerror(error);
}

void CreateErased(const std::string& path, uint64_t size) {
    platform::SafeFileWriter writer(path, platform::SafeFileWriter::Links::Refuse);
    if (!writer.Open()) {
        throw SimError(writer.Error());
    }
    // The buffer is capped at 1 MiB and written repeatedly: a size of 2.5 MiB goes out as 1 MiB, 1
    // MiB and 512 KiB.
    const std::vector<char> erased(std::min<uint64_t>(size, 1 << 20), static_cast<char>(0xFF));
    for (uint64_t left = size; left != 0;) {
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(left, erased.size()));
        if (!writer.Write(std::string_view(erased.data(), piece))) {
            break;
        }
        left -= piece;
    }
    if (!writer.Commit()) {
        throw SimError(writer.Error());
    }
    KeepPrivate(path);
}

} // namespace

FlashImage::FlashImage(std::string path, uint64_t size) : m_path(std::move(path)), m_size(size) {
    Open(false);
}

// Spans handed out by Bytes() end with the mapping here, so they must not outlive the image.
FlashImage::~FlashImage() {
    if (m_data != nullptr) {
        ::munmap(m_data, static_cast<size_t>(m_size));
    }
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

// Const because a read of a blank memory may have to open the file, hence the mutable descriptor
// and identity fields. Each throw after a successful open closes the descriptor first: when the
// constructor is the caller, the destructor does not run.
void FlashImage::Open(bool create) const {
    // With O_NOFOLLOW a symbolic link at the path fails with an error other than ENOENT, so it
    // throws below instead of passing for a blank memory.
    m_fd = ::open(m_path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (m_fd < 0 && errno == ENOENT) {
        if (!create) {
            return;
        }
        CreateErased(m_path, m_size);
        m_fd = ::open(m_path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    }
    if (m_fd < 0) {
        throw SimError(SystemText("cannot open", m_path, errno));
    }
    struct stat status {};
    if (::fstat(m_fd, &status) != 0) {
        // Saved before close, which may change errno.
        const int error = errno;
        ::close(m_fd);
        m_fd = -1;
        throw SimError(SystemText("cannot examine", m_path, error));
    }
    if (static_cast<uint64_t>(status.st_size) != m_size) {
        ::close(m_fd);
        m_fd = -1;
        throw SimError(m_path + " holds " + std::to_string(status.st_size) +
                       " bytes, the description gives " + std::to_string(m_size));
    }
    // Device and inode identify the opened file, so IsCurrent can notice another file put at the
    // same path.
    m_device = status.st_dev;
    m_inode = status.st_ino;
}

void FlashImage::Materialize() {
    if (m_fd < 0) {
        Open(true);
    }
}

std::span<uint8_t> FlashImage::Bytes() {
    // mmap refuses a length of 0, so an empty memory gives an empty span and makes no file.
    // Otherwise even a caller that only looks at the bytes brings the file into being.
    if (m_data == nullptr && m_size != 0) {
        Materialize();
        void* mapped = ::mmap(nullptr, static_cast<size_t>(m_size), PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
        if (mapped == MAP_FAILED) {
            throw SimError(SystemText("cannot map", m_path, errno));
        }
        m_data = static_cast<uint8_t*>(mapped);
    }
    return {m_data, static_cast<size_t>(m_size)};
}

bool FlashImage::IsCurrent() const {
    struct stat status {};
    if (m_fd < 0) {
        // Still blank only while no other process has made the file.
        return ::stat(m_path.c_str(), &status) != 0 && errno == ENOENT;
    }
    return ::stat(m_path.c_str(), &status) == 0 && status.st_dev == m_device && status.st_ino == m_inode &&
           static_cast<uint64_t>(status.st_size) == m_size;
}

void FlashImage::Check(uint64_t offset, uint64_t length, const char* what) const {
    // A range may end exactly at the size: with 4096 bytes, length 1 at offset 4095 passes and
    // length 2 does not.
    if (!Fits(offset, length)) {
        throw SimError(std::string(what) + " of " + std::to_string(length) + " bytes at " +
                       std::to_string(offset) + " is outside " + m_path + " (" + std::to_string(m_size) +
                       " bytes)");
    }
}

void FlashImage::ReadAt(uint64_t offset, std::span<uint8_t> out) const {
    if (m_fd < 0) {
        // Another holder may have made the file since.
        Open(false);
        if (m_fd < 0) {
            std::fill(out.begin(), out.end(), uint8_t{0xFF});
            return;
        }
    }
    while (!out.empty()) {
        const ssize_t got = ::pread(m_fd, out.data(), out.size(), static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // The size was checked when the file was opened: a short file now is another writer's doing.
        if (got <= 0) {
            throw SimError(got < 0 ? SystemText("cannot read", m_path, errno)
                                   : m_path + " ended at " + std::to_string(offset) + " (it was cut)");
        }
        // pread may return less than asked: if 6 of 10 bytes arrive, the next turn asks for 4 at
        // offset + 6.
        out = out.subspan(static_cast<size_t>(got));
        offset += static_cast<uint64_t>(got);
    }
}

void FlashImage::WriteAt(uint64_t offset, std::span<const uint8_t> data) {
    // Comes before the loop, so an empty Write still makes the file; an Erase or Program of no
    // bytes never gets here.
    Materialize();
    while (!data.empty()) {
        const ssize_t put = ::pwrite(m_fd, data.data(), data.size(), static_cast<off_t>(offset));
        if (put < 0 && errno == EINTR) {
            continue;
        }
        // A result of 0 is an error too, as retrying it might never end.
        if (put <= 0) {
            throw SimError(put < 0 ? SystemText("cannot write", m_path, errno)
                                   : "cannot write " + m_path + ": nothing was written");
        }
        data = data.subspan(static_cast<size_t>(put));
        offset += static_cast<uint64_t>(put);
    }
}

void FlashImage::Erase(uint64_t offset, uint64_t length) {
    Check(offset, length, "erase");
    static const std::array<uint8_t, kPiece> erased = [] {
        std::array<uint8_t, kPiece> bytes;
        bytes.fill(0xFF);
        return bytes;
    }();
    for (uint64_t done = 0; done < length;) {
        // An erase of 150000 bytes takes pieces of 65536, 65536 and 18928. A failure part way
        // leaves the earlier pieces erased.
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(length - done, kPiece));
        WriteAt(offset + done, std::span(erased).first(piece));
        done += piece;
    }
}

// Reads each piece, ANDs the new data into it and writes it back: stored 0xF0 programmed with 0x3C
// becomes 0x30. On a blank memory the read gives 0xFF, so the data land unchanged.
void FlashImage::Program(uint64_t offset, std::span<const uint8_t> data) {
    Check(offset, data.size(), "program");
    std::array<uint8_t, kPiece> stored;
    for (size_t done = 0; done < data.size();) {
        const size_t piece = std::min(data.size() - done, kPiece);
        const std::span<uint8_t> target = std::span(stored).first(piece);
        ReadAt(offset + done, target);
        // Word by word (programming only clears bits, so AND is the whole rule); a byte loop made
        // the simulated box the slowest part of a large download.
        const uint8_t* value = data.data() + done;
        size_t i = 0;
        for (; i + sizeof(uint64_t) <= piece; i += sizeof(uint64_t)) {
            uint64_t word;
            uint64_t with;
            // memcpy because the caller's data may start at any alignment.
            std::memcpy(&word, target.data() + i, sizeof word);
            std::memcpy(&with, value + i, sizeof with);
            word &= with;
            std::memcpy(target.data() + i, &word, sizeof word);
        }
        // The bytes left after the last whole word: a piece of 13 has one word and five of these.
        for (; i < piece; ++i) {
            target[i] &= value[i];
        }
        WriteAt(offset + done, target);
        done += piece;
    }
}

void FlashImage::Write(uint64_t offset, std::span<const uint8_t> data) {
    Check(offset, data.size(), "write");
    WriteAt(offset, data);
}

void FlashImage::Read(uint64_t offset, std::span<uint8_t> out) const {
    Check(offset, out.size(), "read");
    ReadAt(offset, out);
}

// Stops at the first piece holding another value. An empty range counts as erased, and a blank
// memory passes without its file being made.
bool FlashImage::IsErased(uint64_t offset, uint64_t length) const {
    Check(offset, length, "check");
    std::array<uint8_t, kPiece> stored;
    for (uint64_t done = 0; done < length;) {
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(length - done, kPiece));
        const std::span<uint8_t> bytes = std::span(stored).first(piece);
        ReadAt(offset + done, bytes);
        if (!std::all_of(bytes.begin(), bytes.end(), [](uint8_t byte) { return byte == 0xFF; })) {
            return false;
        }
        done += piece;
    }
    return true;
}

} // namespace sim
