#include "Links/CGangSourceFile.h"

#include "Links/FileIoCalls.h"
#include "Platform/PathBasics.h"

#include <cerrno>
#include <cstring>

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
    return true;
}

bool CGangSourceFile::Read(void* buffer, size_t count, size_t& read) {
    bool failed = false;
    read = links::ReadFull(m_file.Handle(), buffer, count, failed);
    if (failed) {
        m_error = "cannot read " + m_file.Path() + ": " + std::strerror(errno);
        return false;
    }
    return true;
}
