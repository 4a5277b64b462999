#include "Links/CGangSourceFile.h"

#include "Links/FileIoCalls.h"
#include "Platform/PathBasics.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

CGangSourceFile::~CGangSourceFile() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

std::string CGangSourceFile::Normal(std::string_view path) {
    return platform::ToSlashPath(path);
}

bool CGangSourceFile::Exists(std::string_view path) {
    struct stat status {};
    return !path.empty() && ::stat(Normal(path).c_str(), &status) == 0;
}

std::string CGangSourceFile::NamePart(std::string_view path) {
    const std::string normal = Normal(path);
    const size_t slash = normal.rfind('/');
    return slash == std::string::npos ? normal : normal.substr(slash + 1);
}

bool CGangSourceFile::Open(std::string_view path) {
    m_path = Normal(path);
    m_fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0) {
        m_error = "cannot open " + m_path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

uint64_t CGangSourceFile::Size() const {
    struct stat status {};
    if (m_fd < 0 || ::fstat(m_fd, &status) != 0) {
        return 0;
    }
    return static_cast<uint64_t>(status.st_size);
}

bool CGangSourceFile::Read(void* buffer, size_t count, size_t& read) {
    bool failed = false;
    read = links::ReadFull(m_fd, buffer, count, failed);
    if (failed) {
        m_error = "cannot read " + m_path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}
