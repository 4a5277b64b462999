#include "Sim/FlashImage.h"

#include "Platform/SafeFileWriter.h"
#include "Sim/PrivateFile.h"
#include "Sim/SimError.h"

#include <algorithm>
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

std::string SystemText(const std::string& what, const std::string& path, int error) {
    return what + " " + path + ": " + std::strerror(error);
}

void CreateErased(const std::string& path, uint64_t size) {
    platform::SafeFileWriter writer(path, platform::SafeFileWriter::Links::Refuse);
    if (!writer.Open()) {
        throw SimError(writer.Error());
    }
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
    int fd = ::open(m_path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT) {
        CreateErased(m_path, size);
        fd = ::open(m_path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    }
    if (fd < 0) {
        throw SimError(SystemText("cannot open", m_path, errno));
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        const int error = errno;
        ::close(fd);
        throw SimError(SystemText("cannot examine", m_path, error));
    }
    if (static_cast<uint64_t>(status.st_size) != size) {
        ::close(fd);
        throw SimError(m_path + " holds " + std::to_string(status.st_size) +
                       " bytes, the description gives " + std::to_string(size));
    }
    m_device = status.st_dev;
    m_inode = status.st_ino;
    if (size != 0) {
        void* mapped = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (mapped == MAP_FAILED) {
            const int error = errno;
            ::close(fd);
            throw SimError(SystemText("cannot map", m_path, error));
        }
        m_data = static_cast<uint8_t*>(mapped);
    }
    ::close(fd);
}

FlashImage::~FlashImage() {
    if (m_data != nullptr) {
        ::munmap(m_data, static_cast<size_t>(m_size));
    }
}

bool FlashImage::IsCurrent() const {
    struct stat status {};
    return ::stat(m_path.c_str(), &status) == 0 && status.st_dev == m_device && status.st_ino == m_inode &&
           static_cast<uint64_t>(status.st_size) == m_size;
}

void FlashImage::Check(uint64_t offset, uint64_t length, const char* what) const {
    if (!Fits(offset, length)) {
        throw SimError(std::string(what) + " of " + std::to_string(length) + " bytes at " +
                       std::to_string(offset) + " is outside " + m_path + " (" + std::to_string(m_size) +
                       " bytes)");
    }
}

void FlashImage::Erase(uint64_t offset, uint64_t length) {
    Check(offset, length, "erase");
    if (length != 0) {
        std::memset(m_data + offset, 0xFF, static_cast<size_t>(length));
    }
}

void FlashImage::Program(uint64_t offset, std::span<const uint8_t> data) {
    Check(offset, data.size(), "program");
    uint8_t* target = m_data + offset;
    // Word by word (programming only clears bits, so AND is the whole rule); a byte loop made the
    // simulated box the slowest part of a large download.
    size_t i = 0;
    for (; i + sizeof(uint64_t) <= data.size(); i += sizeof(uint64_t)) {
        uint64_t word;
        uint64_t value;
        std::memcpy(&word, target + i, sizeof word);
        std::memcpy(&value, data.data() + i, sizeof value);
        word &= value;
        std::memcpy(target + i, &word, sizeof word);
    }
    for (; i < data.size(); ++i) {
        target[i] &= data[i];
    }
}

void FlashImage::Write(uint64_t offset, std::span<const uint8_t> data) {
    Check(offset, data.size(), "write");
    if (!data.empty()) {
        std::memcpy(m_data + offset, data.data(), data.size());
    }
}

void FlashImage::Read(uint64_t offset, std::span<uint8_t> out) const {
    Check(offset, out.size(), "read");
    if (!out.empty()) {
        std::memcpy(out.data(), m_data + offset, out.size());
    }
}

bool FlashImage::IsErased(uint64_t offset, uint64_t length) const {
    Check(offset, length, "check");
    const uint8_t* at = m_data + offset;
    return std::all_of(at, at + length, [](uint8_t byte) { return byte == 0xFF; });
}

} // namespace sim
