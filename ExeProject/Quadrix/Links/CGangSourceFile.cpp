#include "Links/CGangSourceFile.h"

#include "Links/FileIoCalls.h"
#include "Platform/PathBasics.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr size_t kReadAhead = 1 << 20;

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
    m_ahead.clear();
    m_aheadAt = 0;
    return true;
}

bool CGangSourceFile::Read(void* buffer, size_t count, size_t& read) {
    auto* out = static_cast<unsigned char*>(buffer);
    read = std::min(count, m_ahead.size() - m_aheadAt);
    std::copy_n(m_ahead.begin() + static_cast<std::ptrdiff_t>(m_aheadAt), read, out);
    m_aheadAt += read;
    if (read == count) {
        return true;
    }
    // No more read ahead than the file's length: a small file keeps a small buffer.
    const size_t ahead = static_cast<size_t>(std::min<uint64_t>(kReadAhead, Size()));
    size_t got = 0;
    if (count - read >= ahead) {
        const bool ok = ReadDirect(out + read, count - read, got);
        read += got;
        return ok;
    }
    m_ahead.resize(ahead);
    m_aheadAt = 0;
    const bool ok = ReadDirect(m_ahead.data(), ahead, got);
    m_ahead.resize(ok ? got : 0);
    if (!ok) {
        return false;
    }
    const size_t served = std::min(count - read, got);
    std::copy_n(m_ahead.begin(), served, out + read);
    m_aheadAt = served;
    read += served;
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
