/*
 * Appends one line per received command to a file that threads and processes share, and cuts the
 * file back when it outgrows its cap. Write takes the in-process mutex, opens whatever is not open
 * yet, takes the cross-process lock, appends, and from time to time has the real size checked,
 * which may lead to a cut under the same lock. The descriptors and byte counts are guarded by the
 * in-process mutex. The line builders and Read are static and take no lock; the builders' word
 * order is what Read splits apart again.
 */
#include "Sim/CommandLog.h"

#include "Platform/WholeFile.h"
#include "Sim/ProcessMutex.h"
#include "Sim/SimError.h"
#include "Sim/SimValueText.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {

namespace {

constexpr size_t kLockFileSize = 4096;
constexpr const char* kLockName = "commands.lock";

// Unlike Write, this goes on after a partial write, as the tail put back by a cut can be large.
// The caller's lock keeps other writers' lines from landing between the parts. A return of 0
// counts as failure, or the loop might never end.
void WriteAll(int fd, std::string_view text, const std::string& path) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            throw SimError("cannot write the command log " + path + ": " +
                           (written < 0 ? std::strerror(errno) : "short write"));
        }
        text.remove_prefix(static_cast<size_t>(written));
    }
}

} // namespace

// Held for one line (or one cut) of the log.
class CommandLog::LineLock {
public:
    // Needs m_lock, so Open must have succeeded before. When the wait runs out the constructor
    // throws, and the destructor then does not run, so a lock that was not obtained is not
    // released.
    explicit LineLock(CommandLog& log) : m_log(log) {
        if (!m_log.m_lock->Lock(kLockWait)) {
            throw SimError("the command log's lock (" + m_log.m_lockPath +
                           ") was held by another process for " + std::to_string(kLockWait.count()) +
                           " ms; giving up");
        }
    }
    ~LineLock() { m_log.m_lock->Unlock(); }
    LineLock(const LineLock&) = delete;
    LineLock& operator=(const LineLock&) = delete;

private:
    CommandLog& m_log;
};

// Opens nothing. The lower bound matters for tiny caps: maxBytes 8 gives 8 / 16 = 0, raised to 1,
// so each line leads to a look. The default 16 MiB gives exactly the upper bound of 1 MiB.
CommandLog::CommandLog(std::string folder, uint64_t maxBytes)
    : m_path(folder + "/" + kFileName), m_lockPath(folder + "/" + kLockName), m_maxBytes(maxBytes),
      m_betweenLooks(std::clamp<uint64_t>(maxBytes / 16, 1, kMostBetweenLooks)) {}

CommandLog::~CommandLog() {
    // Goes first because it was built on the mapped area and the descriptor released below; left
    // to member destruction it would outlive both.
    m_lock.reset();
    if (m_lockArea != nullptr) {
        ::munmap(m_lockArea, kLockFileSize);
    }
    if (m_lockFd >= 0) {
        ::close(m_lockFd);
    }
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

// Runs on every Write. Each resource has its own test, so a call after a failure resumes at the
// step that threw and keeps what was already opened.
void CommandLog::Open() {
    // The lock first: a log without it could not be written in order.
    if (m_lockFd < 0) {
        m_lockFd = ::open(m_lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_lockFd < 0) {
            throw SimError("cannot open the command log's lock " + m_lockPath + ": " + std::strerror(errno));
        }
    }
    if (m_lockArea == nullptr) {
        // Growing the file is harmless when two processes do it at once.
        struct stat status {};
        // Touching a mapped page beyond the end of its file raises SIGBUS, so the file must have
        // its full size before it is mapped. A file already large enough is left as it is.
        if (::fstat(m_lockFd, &status) != 0 || (static_cast<size_t>(status.st_size) < kLockFileSize &&
                                                ::ftruncate(m_lockFd, kLockFileSize) != 0)) {
            throw SimError("cannot size the command log's lock " + m_lockPath + ": " + std::strerror(errno));
        }
        // MAP_SHARED lets the processes see the same lock bytes; with a private mapping each would
        // lock only its own copy.
        void* mapped = ::mmap(nullptr, kLockFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, m_lockFd, 0);
        if (mapped == MAP_FAILED) {
            throw SimError("cannot map the command log's lock " + m_lockPath + ": " + std::strerror(errno));
        }
        m_lockArea = mapped;
    }
    if (!m_lock) {
        m_lock = std::make_unique<ProcessMutex>(m_lockArea, m_lockFd, m_lockPath);
    }
    // O_APPEND puts each write at the current end, even just after another process cut the file.
    // Read access is needed because KeepLatest reads the tail through the same descriptor.
    if (m_fd < 0) {
        // Private like the state files: the log tells what was programmed, and the folder may be
        // readable by others.
        m_fd = ::open(m_path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd < 0) {
            throw SimError("cannot open the command log " + m_path + ": " + std::strerror(errno));
        }
        // A log an earlier run made open to others is closed to them now.
        struct stat status {};
        if (::fstat(m_fd, &status) != 0 || ((status.st_mode & 077) != 0 && ::fchmod(m_fd, 0600) != 0)) {
            // Saved first, since close may change errno. Setting m_fd back to -1 makes the next
            // Write open the file and check its mode again.
            const int cause = errno;
            ::close(m_fd);
            m_fd = -1;
            throw SimError("cannot make the command log " + m_path + " private (0600): " + std::strerror(cause));
        }
        m_sinceLook = m_betweenLooks; // the first line looks at the size the log has
    }
}

// m_mutex orders the threads of this process and guards the counters; LineLock orders the
// processes. The lock is declared later, so it is released before the mutex.
void CommandLog::Write(std::string_view line) {
    std::lock_guard guard(m_mutex);
    Open();
    std::string text(line);
    text.push_back('\n');
    // One append is one whole line among other writers' lines; the lock keeps a cut (another
    // writer's, below) from losing or reordering it.
    LineLock lock(*this);
    ssize_t written;
    while ((written = ::write(m_fd, text.data(), text.size())) < 0 && errno == EINTR) {
    }
    if (written != static_cast<ssize_t>(text.size())) {
        throw SimError("cannot write the command log " + m_path + ": " +
                       (written < 0 ? std::strerror(errno) : "short write"));
    }
    // A look at the size per line was a system call per command for a cut that comes once in
    // thousands of them.
    m_size += text.size();
    m_sinceLook += text.size();
    // With the default cap, a look comes after each 1 MiB of this writer's lines, or at once when
    // its count passes 16 MiB. Between looks m_size misses what other writers appended.
    if (m_size > m_maxBytes || m_sinceLook >= m_betweenLooks) {
        LookAtSize();
    }
}

// The caller holds both m_mutex and the LineLock. A log exactly at the cap is not cut.
void CommandLog::LookAtSize() {
    struct stat status {};
    if (::fstat(m_fd, &status) != 0) {
        throw SimError("cannot examine the command log " + m_path + ": " + std::strerror(errno));
    }
    m_size = static_cast<uint64_t>(status.st_size);
    m_sinceLook = 0;
    if (m_size > m_maxBytes) {
        KeepLatest();
    }
}

void CommandLog::KeepLatest() {
    // Cut in place rather than replace the file: the other processes' descriptors stay on it.
    const std::string error = "cannot cut the command log " + m_path + ": ";
    struct stat status {};
    if (::fstat(m_fd, &status) != 0) {
        throw SimError(error + std::strerror(errno));
    }
    const uint64_t size = static_cast<uint64_t>(status.st_size);
    // For a cap of 80 and a log of 100 bytes, keep is 40 and reading starts at offset 60. The tail
    // is complete in memory before the file is emptied, so a failed read leaves the log uncut.
    const uint64_t keep = std::min<uint64_t>(size, m_maxBytes / 2);
    std::string tail(keep, '\0');
    size_t got = 0;
    while (got < tail.size()) {
        const ssize_t read =
            ::pread(m_fd, tail.data() + got, tail.size() - got, static_cast<off_t>(size - keep + got));
        if (read < 0 && errno == EINTR) {
            continue;
        }
        // A return of 0 means the end came before the expected bytes did.
        if (read <= 0) {
            throw SimError(error + (read < 0 ? std::strerror(errno) : "the log shrank while cut"));
        }
        got += static_cast<size_t>(read);
    }
    // Whole lines only: the first, cut at its start, goes.
    const size_t end = tail.find('\n');
    std::string_view kept(tail);
    kept.remove_prefix(end == std::string::npos ? kept.size() : end + 1);
    if (::ftruncate(m_fd, 0) != 0) {
        throw SimError(error + std::strerror(errno));
    }
    WriteAll(m_fd, kept, m_path);
    m_size = kept.size();
}

std::string CommandLog::DiskLine(std::string_view box, std::string_view direction, uint64_t length,
                                 std::span<const uint8_t> block, std::string_view fault) {
    std::string line;
    line.reserve(box.size() + 80);
    line.append(box).append(" disk ").append(direction).append(" ").append(std::to_string(length));
    // The separator is written even for an empty block; Read splits on whitespace and is not
    // disturbed by it.
    line.append(" ").append(HexBytes(block));
    if (!fault.empty()) {
        line.append(" fault ").append(fault);
    }
    return line;
}

std::string CommandLog::HidLine(std::string_view box, std::string_view kind, uint64_t length,
                                std::span<const uint8_t> bytes, std::string_view fault) {
    std::string line;
    line.reserve(box.size() + 80);
    line.append(box).append(" hid ").append(kind).append(" ").append(std::to_string(length));
    if (!bytes.empty()) {
        line.append(" ").append(HexBytes(bytes));
    }
    if (!fault.empty()) {
        line.append(" fault ").append(fault);
    }
    return line;
}

std::string CommandLog::BulkLine(std::string_view box, std::string_view direction, uint64_t length,
                                 std::span<const uint8_t> head, std::string_view fault) {
    std::string line;
    line.reserve(box.size() + 80);
    line.append(box).append(" bulk ").append(direction).append(" ").append(std::to_string(length));
    if (!head.empty()) {
        line.append(" ").append(HexBytes(head));
    }
    if (!fault.empty()) {
        line.append(" fault ").append(fault);
    }
    return line;
}

// Line breaks in the text become spaces, as a second line could otherwise be read back as a
// command.
std::string CommandLog::NoteLine(std::string_view box, std::string_view text) {
    std::string line(box);
    line.append(" note ");
    for (char c : text) {
        line.push_back(c == '\n' || c == '\r' ? ' ' : c);
    }
    return line;
}

std::vector<LoggedCommand> CommandLog::Read(const std::string& folder) {
    std::string text;
    std::vector<LoggedCommand> commands;
    if (platform::ReadWholeFile(folder + "/" + kFileName, text) != platform::ReadStatus::Ok) {
        return commands;
    }
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        LoggedCommand command;
        std::string length;
        // Notes drop out here, as their second word is "note". A missing direction or a length
        // that is not a number skips the line too.
        if (!(words >> command.box >> command.face) ||
            (command.face != "disk" && command.face != "hid" && command.face != "bulk") ||
            !(words >> command.direction >> length) || !ParseNumber(length, command.length)) {
            continue;
        }
        std::string word;
        // Each byte must stand as its own word. The loop ends at "fault", at the end of the line,
        // or at the first word that is not one byte; in the last case the command is kept with the
        // bytes read so far and no fault.
        while (words >> word && word != "fault") {
            std::vector<uint8_t> byte;
            if (!ParseHexBytes(word, byte) || byte.size() != 1) {
                break;
            }
            command.block.push_back(byte[0]);
        }
        if (word == "fault") {
            words >> command.fault;
        }
        commands.push_back(std::move(command));
    }
    return commands;
}

} // namespace sim
