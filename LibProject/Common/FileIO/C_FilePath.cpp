/*
 * Split fills the member strings; the two short-form getters join them again and hand the result
 * to MakeShortPath, which does the disk work. Split has to come first, because unfilled parts join
 * to an empty path, which ends in an error box and an empty result.
 */
#include "Common/FileIO/C_FilePath.h"

#include "Common/FileIO/FileHelpers.h"
#include "Common/FileIO/PathHelpers.h"
#include "Common/FileIO/PathText.h"
#include "Platform/Prompt.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

void C_FilePath::Split(const char* path) {
    m_drive = "";
    if (path == nullptr || path[0] == '\0') {
        m_path = "";
        m_folder = "";
        m_name = "";
        m_extension = "";
        return;
    }
    m_path = path;
    SplitPathParts(path, &m_folder, &m_name, &m_extension);
}

signed char C_FilePath::GetDriveNumber() const {
    if (m_drive.IsEmpty()) {
        return '#' - 'A';
    }
    return static_cast<signed char>(std::toupper(static_cast<unsigned char>(m_drive.c_str()[0])) - 'A');
}

// After Split of "/data/set.ini" this makes the folder "/data/set", since the extension is left
// out of the join.
C_CUString C_FilePath::GetShortPath() {
    MakeShortPath((m_drive + m_folder + m_name).c_str(), m_result);
    return m_result;
}

C_CUString C_FilePath::GetShortFolder() {
    MakeShortPath((m_drive + m_folder).c_str(), m_result);
    return m_result;
}

int MakeShortPath(const char* path, C_CUString& out) {
    const std::string folder = pathtext::Slashed(path);
    // Cleared so that a number left by an earlier call is not reported as the reason for this
    // failure.
    errno = 0;
    if (!CreateFolderTreeLong(folder.c_str()) && errno != EEXIST) {
        // No error number left behind means a part of the path is a file.
        const std::string reason = std::strerror(errno != 0 ? errno : ENOTDIR);
        MessageBoxA(nullptr, reason.c_str(), "FilePath", MB_ICONERROR);
    }
    struct stat info {};
    // This check alone decides the result: after a failed creation the call still succeeds if the
    // path is there. stat is not called for an empty path, so errno would say nothing about it and
    // ENOENT is used.
    if (folder.empty() || ::stat(folder.c_str(), &info) != 0) {
        const std::string reason = std::strerror(folder.empty() ? ENOENT : errno);
        MessageBoxA(nullptr, reason.c_str(), "FilePath", MB_ICONERROR);
        out = "";
        return 0;
    }
    out = folder;
    return out.GetLength();
}
