#include "Links/CGangSourceFile.h"

#include "Links/FileIoCalls.h"
#include "Platform/PathBasics.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Four of the gang steps' 16 KiB pieces. A larger buffer comes from its own mapping, whose pages
// fault in afresh at every step (a 1 MiB one cost more in faults than its reads saved).
constexpr size_t kSourceReadAhead = 64 * 1024;

} // namespace

std::string CGangSourceFile::Normal(std::string_view path) {
    return platform::ToSlashPath(path);
}

bool CGangSourceFile::Exists(std::string_view path) {
    return platform::InputKindOf(Normal(path)) != platform::InputKind::Missing;
}

std::string CGangSourceFile::NamePart(std::string_view path) {
    const std::string normal = Normal(path);
    const size_t slash = normal.rfind('/');
    return slash == std::string::npos ? normal : normal.substr(slash + 1);
}

bool CGangSourceFile::Open(std::string_view path) {
    if (!m_file.Open(Normal(path))) {
        m_error = m_file.Error();
        return false;
    }
    m_error.clear();
    m_aheadAt = 0;
    m_aheadEnd = 0;
    return true;
}

bool CGangSourceFile::Read(void* buffer, size_t count, size_t& read) {
    // A read as large as the read-ahead (a whole firmware file) goes straight to the caller.
    if (m_aheadAt == m_aheadEnd && count >= std::min<uint64_t>(kSourceReadAhead, Size())) {
        return ReadDirect(buffer, count, read);
    }
    const unsigned char* piece = nullptr;
    if (!ReadPiece(count, piece, read)) {
        return false;
    }
    std::copy_n(piece, read, static_cast<unsigned char*>(buffer));
    return true;
}

bool CGangSourceFile::ReadPiece(size_t count, const unsigned char*& piece, size_t& read) {
    if (m_aheadEnd - m_aheadAt < count) {
        // What is left moves to the front and the rest comes in one read; no more read-ahead
        // than the file's length, so a small file keeps a small buffer.
        const size_t left = m_aheadEnd - m_aheadAt;
        const size_t size =
            std::max(count, static_cast<size_t>(std::min<uint64_t>(kSourceReadAhead, Size())));
        if (size > m_aheadSize) {
            auto larger = std::make_unique_for_overwrite<unsigned char[]>(size);
            std::copy_n(m_ahead.get() + m_aheadAt, left, larger.get());
            m_ahead = std::move(larger);
            m_aheadSize = size;
        } else {
            std::memmove(m_ahead.get(), m_ahead.get() + m_aheadAt, left);
        }
        m_aheadAt = 0;
        m_aheadEnd = left;
        size_t got = 0;
        if (!ReadDirect(m_ahead.get() + left, m_aheadSize - left, got)) {
            m_aheadEnd = 0;
            read = 0;
            return false;
        }
        m_aheadEnd += got;
    }
    read = std::min(count, m_aheadEnd - m_aheadAt);
    piece = m_ahead.get() + m_aheadAt;
    m_aheadAt += read;
    return true;
}

bool CGangSourceFile::ReadDirect(void* buffer, size_t count, size_t& read) {
    bool failed = false;
    read = links::ReadFull(m_file.Handle(), buffer, count, failed);
    if (failed) {
        m_error = "cannot read " + m_file.Path() + ": " + std::strerror(errno);
        return false;
    }
    return true;
}
