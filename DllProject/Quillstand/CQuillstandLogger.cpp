/*
 * Keeps one log file open at a time and writes a line to it per AddEntry. Reset only closes the
 * file and sets a flag, which the next successful Open uses to choose between emptying the file
 * and appending. Open and AddEntry return 0 on failure and leave the reason in m_error.
 */
#include "CQuillstandLogger.h"

#include "Platform/ProtectedLinks.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

void CQuillstandLogger::Reset() {
    Close();
    m_truncate = true;
}

int32_t CQuillstandLogger::Open(const char* path) {
    Close();
    if (path == nullptr || *path == '\0') {
        m_error = "No program log file was named.";
        return 0;
    }
    // Through the program's one output open (close-on-exec: a tool the program starts never
    // inherits the log): no link, hard link, FIFO or file of another user's is written.
    std::string refusal;
    const int fd = platform::OpenOutput(path, O_WRONLY | O_CREAT | (m_truncate ? O_TRUNC : O_APPEND), 0666, refusal);
    if (fd >= 0) {
        m_file.reset(::fdopen(fd, m_truncate ? "wb" : "ab"));
        if (m_file == nullptr) {
            ::close(fd);
        }
    }
    // Covers both failures: OpenOutput gave no descriptor, or fdopen could not wrap it. A refusal
    // text wins over errno.
    if (m_file == nullptr) {
        m_error = std::string("Cannot open the program log \"") + path + "\": " +
                  (refusal.empty() ? std::string(std::strerror(errno)) : refusal);
        return 0;
    }
    // Cleared only after success, so a failed Open leaves the truncation pending for the next try.
    m_truncate = false;
    m_path = path;
    return 1;
}

int32_t CQuillstandLogger::AddEntry(const char* text) {
    if (m_file == nullptr) {
        m_error = "No program log file is open.";
        return 0;
    }
    const char* line = text != nullptr ? text : "";
    // Flushed per entry, so a write error shows up here and not at Close, which reports nothing.
    if (std::fprintf(m_file.get(), "%s\n", line) < 0 || std::fflush(m_file.get()) != 0) {
        m_error = "Cannot write the program log \"" + m_path + "\": " + std::strerror(errno);
        return 0;
    }
    return 1;
}

void CQuillstandLogger::Close() {
    m_file.reset();
}

void CQuillstandLogger::Release() {
    // Requires an object made with new, as CreateManageLogger does.
    delete this;
}

const char* CQuillstandLogger::GetErrorText() {
    return m_error.c_str();
}
