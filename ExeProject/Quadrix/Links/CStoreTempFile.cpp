#include "Links/CStoreTempFile.h"

#include "Common/FileIO/PathText.h"
#include "Common/Strings/C_CUString.h"
#include "Links/FileIoCalls.h"
#include "Platform/PathBasics.h"
#include "Platform/ProtectedLinks.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

// folder + "/" + name, with ".bin" added when the name has no extension of its own.
std::string CapturePath(const std::string& folder, std::string_view name) {
    std::string path = pathtext::Join(folder, platform::ToSlashPath(name));
    const size_t nameStart = path.find_last_of('/') + 1; // npos + 1 == 0
    if (path.find('.', nameStart) == std::string::npos) {
        path += ".bin";
    }
    return path;
}

} // namespace

CStoreTempFile::CStoreTempFile(std::string_view folder, std::string_view name, BYTE enabled)
    : m_strFolder(platform::ToSlashPath(folder)), m_strName(name), m_bEnabled(enabled) {
    if (m_bEnabled != 0) {
        CreateFile(m_strName);
    }
}

CStoreTempFile::~CStoreTempFile() {
    CloseFile();
}

BOOL CStoreTempFile::Write(const void* buffer, size_t length, std::string& text) {
    if (m_bEnabled == 0 || m_hFile < 0) {
        return 1;
    }
    bool failed = false;
    const size_t written = links::WriteFull(m_hFile, buffer, length, failed);
    if (written == length) {
        return 1;
    }
    C_CUString message;
    if (failed && written == 0) {
        message.Format("Write %s data to temp file fail", m_strName.c_str());
    } else {
        message.Format("Write %s data to temp file fail. (Need:0x%.8llX, Real:0x%.8llX)", m_strName.c_str(),
                       static_cast<unsigned long long>(length), static_cast<unsigned long long>(written));
    }
    text = message.str();
    return 0;
}

BOOL CStoreTempFile::Open(std::string_view name) {
    if (m_bEnabled != 0) {
        CloseFile();
        CreateFile(name);
    }
    return 1;
}

void CStoreTempFile::CreateFile(std::string_view name) {
    // Chip data: readable by its user only, and written under the output rules (no hard link, FIFO
    // or file of another user's is written in its place); a link planted in the folder is not
    // followed, whoever made it.
    std::string refusal;
    m_hFile = platform::OpenOutput(CapturePath(m_strFolder, name), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600,
                                   refusal);
    if (m_hFile < 0) {
        m_bEnabled = 0;
    }
}

void CStoreTempFile::CloseFile() {
    if (m_hFile >= 0) {
        ::close(m_hFile);
        m_hFile = -1;
    }
}
